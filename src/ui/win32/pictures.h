#pragma once

#include <windows.h>

#include "ui/win32/gdi_handle.h"

namespace rimglow::ui::win32 {

// The program's pictures from its resources (made at build time by the program's own drawing
// code): the banner, the splash picture, the monitor picture with its see-through screen and
// the bulb icon. A picture whose resource is missing draws nothing.
class PictureSet {
  public:
    enum class Picture { Banner, Splash, Monitor };

    PictureSet();
    PictureSet(const PictureSet&) = delete;
    PictureSet& operator=(const PictureSet&) = delete;

    // Draws the picture with its top-left corner at (x, y) of dc, at its natural size in
    // logical pixels (scaled by dpi / 96), blended by its alpha channel over what is there.
    void draw(HDC dc, Picture picture, int x, int y, UINT dpi) const;

    HICON bigIcon() const { return bigIcon_.get(); }
    HICON smallIcon() const { return smallIcon_.get(); }

  private:
    HBITMAP bitmap(Picture picture) const;

    GdiBitmap banner_;
    GdiBitmap splash_;
    GdiBitmap monitor_;
    Icon bigIcon_;
    Icon smallIcon_;
};

// logical * dpi / 96, rounded: a length in logical pixels on a monitor of that DPI.
int scaled(int logical, UINT dpi);

// The DPI of the monitor that shows the window (96 where Windows cannot tell).
UINT windowDpi(HWND window);

}  // namespace rimglow::ui::win32
