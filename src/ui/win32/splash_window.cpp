/*
 * Creates and paints a borderless splash window. The constructor registers the window class, sizes
 * the window for the primary monitor's DPI, centres it there and creates it with `this` as the
 * creation parameter. It then shows and paints the window at once. The window procedure keeps that
 * pointer in the window's user data and paints the shared PictureSet's splash picture. The
 * destructor destroys the window.
 */
#include "ui/win32/splash_window.h"

#include <stdexcept>

#include "ui/win32/win32_setup_window.h"

namespace rimglow::ui::win32 {

namespace {

// Client size in logical pixels, scaled by the DPI: at 192 DPI it becomes 898 x 578 device pixels.
constexpr int kClientWidth = 449;
constexpr int kClientHeight = 289;

}  // namespace

SplashWindow::SplashWindow(const PictureSet& pictures) : pictures_(pictures) {
    const HINSTANCE instance = ::GetModuleHandleW(nullptr);
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = &SplashWindow::windowProc;
    windowClass.hInstance = instance;
    windowClass.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    windowClass.lpszClassName = kSplashWindowClass;
    ::RegisterClassExW(&windowClass);  // fails harmlessly once the class exists

    // Centred on the primary monitor, sized for its DPI.
    const POINT origin{0, 0};
    const HMONITOR monitor = ::MonitorFromPoint(origin, MONITOR_DEFAULTTOPRIMARY);
    MONITORINFO info{};
    info.cbSize = sizeof info;
    ::GetMonitorInfoW(monitor, &info);
    const UINT dpi = windowDpi(nullptr);
    const int width = scaled(kClientWidth, dpi);
    const int height = scaled(kClientHeight, dpi);
    const RECT& area = info.rcMonitor;
    // The leftover monitor width is split evenly: on a 1920-pixel-wide monitor at 96 DPI, x =
    // (1920 - 449) / 2 = 735.
    const int x = area.left + (area.right - area.left - width) / 2;
    const int y = area.top + (area.bottom - area.top - height) / 2;
    window_ = ::CreateWindowExW(WS_EX_TOOLWINDOW, kSplashWindowClass, L"splashscreenform", WS_POPUP,
                                x, y, width, height, nullptr, nullptr, instance, this);
    if (window_ == nullptr) {
        throw std::runtime_error("the splash window cannot be created");
    }
    ::ShowWindow(window_, SW_SHOWNOACTIVATE);
    // Painted now: the message loop does not run yet.
    ::UpdateWindow(window_);
}

SplashWindow::~SplashWindow() {
    if (window_ != nullptr) {
        ::DestroyWindow(window_);
    }
}

LRESULT CALLBACK SplashWindow::windowProc(HWND window, UINT message, WPARAM w, LPARAM l) {
    // WM_NCCREATE arrives during CreateWindowExW, before any WM_PAINT, so the pointer is stored
    // before painting needs it. Messages before it find null user data and go to DefWindowProcW.
    if (message == WM_NCCREATE) {
        const auto* create = reinterpret_cast<const CREATESTRUCTW*>(l);
        ::SetWindowLongPtrW(window, GWLP_USERDATA,
                            reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    const auto* splash =
        reinterpret_cast<const SplashWindow*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
    if (message == WM_PAINT && splash != nullptr) {
        PAINTSTRUCT paint;
        const HDC dc = ::BeginPaint(window, &paint);
        // The picture is drawn at its natural size for this window's DPI. Whatever lies past the
        // client area is clipped.
        splash->pictures_.draw(dc, PictureSet::Picture::Splash, 0, 0, windowDpi(window));
        ::EndPaint(window, &paint);
        return 0;
    }
    return ::DefWindowProcW(window, message, w, l);
}

}  // namespace rimglow::ui::win32
