#pragma once

#include <windows.h>

#include <memory>
#include <type_traits>

namespace rimglow::ui::win32 {

// Owners of GDI handles: each handle is given back the way it was obtained, once, also when
// the code between throws.

struct DeleteGdiObject {
    void operator()(HGDIOBJ object) const { ::DeleteObject(object); }
};
// A bitmap or a font made by the program (CreateDIBSection, CreateFont, LoadImage).
template <typename Handle>
using GdiObject = std::unique_ptr<std::remove_pointer_t<Handle>, DeleteGdiObject>;
using GdiBitmap = GdiObject<HBITMAP>;
using GdiFont = GdiObject<HFONT>;

struct DestroyIconHandle {
    void operator()(HICON icon) const { ::DestroyIcon(icon); }
};
// An icon loaded from the resources at a size of our choice (LoadImage).
using Icon = std::unique_ptr<std::remove_pointer_t<HICON>, DestroyIconHandle>;

struct DeleteDc {
    void operator()(HDC dc) const { ::DeleteDC(dc); }
};
// A memory device context (CreateCompatibleDC).
using MemoryDc = std::unique_ptr<std::remove_pointer_t<HDC>, DeleteDc>;

// A window's device context (GetDC), released to that window; nullptr: the screen's.
class WindowDc {
  public:
    explicit WindowDc(HWND window) : window_(window), dc_(::GetDC(window)) {}
    ~WindowDc() {
        if (dc_ != nullptr) {
            ::ReleaseDC(window_, dc_);
        }
    }
    WindowDc(const WindowDc&) = delete;
    WindowDc& operator=(const WindowDc&) = delete;

    HDC get() const { return dc_; }

  private:
    HWND window_;
    HDC dc_;
};

// An object selected into a device context while this lives; then the one before it again
// (a device context must not be deleted with one of ours selected).
class Selection {
  public:
    Selection(HDC dc, HGDIOBJ object) : dc_(dc), old_(::SelectObject(dc, object)) {}
    ~Selection() { ::SelectObject(dc_, old_); }
    Selection(const Selection&) = delete;
    Selection& operator=(const Selection&) = delete;

  private:
    HDC dc_;
    HGDIOBJ old_;
};

}  // namespace rimglow::ui::win32
