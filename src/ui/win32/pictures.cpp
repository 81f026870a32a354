/*
 * Loads the bitmaps and the bulb icon from the executable's resources and draws the bitmaps scaled
 * to a window's DPI. PictureSet loads all of them once, in its constructor. draw looks a bitmap
 * up, scales its size from 96 dpi with scaled(), and alpha-blends it in through a temporary memory
 * device context.
 */
#include "ui/win32/pictures.h"

#include "ui/win32/resource_ids.h"

namespace rimglow::ui::win32 {

namespace {

GdiBitmap loadBitmap(int id) {
    // A DIB section keeps the 32-bit pixels with their alpha channel as they are stored.
    return GdiBitmap(
        static_cast<HBITMAP>(::LoadImageW(::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(id),
                                          IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION)));
}

Icon loadIcon(int size) {
    return Icon(static_cast<HICON>(::LoadImageW(::GetModuleHandleW(nullptr),
                                                MAKEINTRESOURCEW(RIMGLOW_ICON_BULB), IMAGE_ICON,
                                                size, size, LR_DEFAULTCOLOR)));
}

}  // namespace

// Rounds to the nearest pixel: 801 logical pixels at 120 dpi give 801 × 120 / 96 = 1001.25, so the
// result is 1001.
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
    // Fallback: the screen's vertical DPI, or 96 when the device reports none.
    const WindowDc screen(nullptr);
    const int dpi = ::GetDeviceCaps(screen.get(), LOGPIXELSY);
    return dpi > 0 ? static_cast<UINT>(dpi) : 96;
}

// The icons are loaded at the system's large and small icon widths, so the window gets sizes it
// can show unscaled.
PictureSet::PictureSet()
    : banner_(loadBitmap(RIMGLOW_BITMAP_BANNER)),
      splash_(loadBitmap(RIMGLOW_BITMAP_SPLASH)),
      monitor_(loadBitmap(RIMGLOW_BITMAP_MONITOR)),
      bigIcon_(loadIcon(::GetSystemMetrics(SM_CXICON))),
      smallIcon_(loadIcon(::GetSystemMetrics(SM_CXSMICON))) {}

HBITMAP PictureSet::bitmap(Picture picture) const {
    switch (picture) {
        case Picture::Banner:
            return banner_.get();
        case Picture::Splash:
            return splash_.get();
        case Picture::Monitor:
            return monitor_.get();
    }
    return nullptr;
}

void PictureSet::draw(HDC dc, Picture picture, int x, int y, UINT dpi) const {
    const HBITMAP source = bitmap(picture);
    BITMAP info{};
    // A bitmap that failed to load, or an unknown picture, draws nothing.
    if (source == nullptr || ::GetObjectW(source, sizeof info, &info) == 0) {
        return;
    }
    const MemoryDc memory(::CreateCompatibleDC(dc));
    // Declared after memory, so it is destroyed first and the old object is selected back before
    // the memory DC is deleted.
    const Selection selected(memory.get(), source);
    // The pixels carry premultiplied alpha: the monitor's screen is see-through, the banner
    // and the splash picture are opaque.
    const BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    ::AlphaBlend(dc, x, y, scaled(info.bmWidth, dpi), scaled(info.bmHeight, dpi), memory.get(), 0,
                 0, info.bmWidth, info.bmHeight, blend);
}

}  // namespace rimglow::ui::win32
