#pragma once

#include <windows.h>

#include "ui/win32/pictures.h"

namespace rimglow::ui::win32 {

// The splash window (designed class Tsplashscreenform): no border and no caption bar, a
// 449 x 289 client area centred on the screen in the button-face colour, and the splash
// picture at its natural size from the top-left corner, cut off by the window. It is shown and
// painted at once when it is made, before any message loop runs, and goes when it is
// destroyed.
class SplashWindow {
  public:
    explicit SplashWindow(const PictureSet& pictures);
    ~SplashWindow();
    SplashWindow(const SplashWindow&) = delete;
    SplashWindow& operator=(const SplashWindow&) = delete;

    HWND window() const { return window_; }

  private:
    static LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM w, LPARAM l);

    const PictureSet& pictures_;
    HWND window_ = nullptr;
};

}  // namespace rimglow::ui::win32
