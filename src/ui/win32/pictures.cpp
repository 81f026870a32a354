#include "ui/win32/pictures.h"

#include <initializer_list>

#include "ui/win32/resource_ids.h"

namespace rimglow::ui::win32 {

namespace {

HBITMAP loadBitmap(int id) {
    // A DIB section keeps the 32-bit pixels with their alpha channel as they are stored.
    return static_cast<HBITMAP>(::LoadImageW(::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(id),
                                             IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
}

HICON loadIcon(int size) {
    return static_cast<HICON>(::LoadImageW(::GetModuleHandleW(nullptr),
                                           MAKEINTRESOURCEW(RIMGLOW_ICON_BULB), IMAGE_ICON, size,
                                           size, LR_DEFAULTCOLOR));
}

}  // namespace

int scaled(int logical, UINT dpi) {
    return ::MulDiv(logical, static_cast<int>(dpi), 96);
}

UINT windowDpi(HWND window) {
    // GetDpiForWindow exists from Windows 10 (1607) on; before it, every monitor has the
    // system's DPI.
    using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
    static const auto getDpiForWindow = reinterpret_cast<GetDpiForWindowFn>(reinterpret_cast<void*>(
        ::GetProcAddress(::GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
    if (getDpiForWindow != nullptr && window != nullptr) {
        if (const UINT dpi = getDpiForWindow(window); dpi != 0) {
            return dpi;
        }
    }
    const HDC screen = ::GetDC(nullptr);
    const int dpi = ::GetDeviceCaps(screen, LOGPIXELSY);
    ::ReleaseDC(nullptr, screen);
    return dpi > 0 ? static_cast<UINT>(dpi) : 96;
}

PictureSet::PictureSet()
    : banner_(loadBitmap(RIMGLOW_BITMAP_BANNER)),
      splash_(loadBitmap(RIMGLOW_BITMAP_SPLASH)),
      monitor_(loadBitmap(RIMGLOW_BITMAP_MONITOR)),
      bigIcon_(loadIcon(::GetSystemMetrics(SM_CXICON))),
      smallIcon_(loadIcon(::GetSystemMetrics(SM_CXSMICON))) {}

PictureSet::~PictureSet() {
    for (const HBITMAP b : {banner_, splash_, monitor_}) {
        if (b != nullptr) {
            ::DeleteObject(b);
        }
    }
    for (const HICON i : {bigIcon_, smallIcon_}) {
        if (i != nullptr) {
            ::DestroyIcon(i);
        }
    }
}

HBITMAP PictureSet::bitmap(Picture picture) const {
    switch (picture) {
        case Picture::Banner:
            return banner_;
        case Picture::Splash:
            return splash_;
        case Picture::Monitor:
            return monitor_;
    }
    return nullptr;
}

void PictureSet::draw(HDC dc, Picture picture, int x, int y, UINT dpi) const {
    const HBITMAP source = bitmap(picture);
    BITMAP info{};
    if (source == nullptr || ::GetObjectW(source, sizeof info, &info) == 0) {
        return;
    }
    const HDC memory = ::CreateCompatibleDC(dc);
    const HGDIOBJ old = ::SelectObject(memory, source);
    // The pixels carry premultiplied alpha: the monitor's screen is see-through, the banner
    // and the splash picture are opaque.
    const BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    ::AlphaBlend(dc, x, y, scaled(info.bmWidth, dpi), scaled(info.bmHeight, dpi), memory, 0, 0,
                 info.bmWidth, info.bmHeight, blend);
    ::SelectObject(memory, old);
    ::DeleteDC(memory);
}

}  // namespace rimglow::ui::win32
