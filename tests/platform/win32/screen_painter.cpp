/*
 * Paints a known picture over the whole primary screen in a topmost popup window, so tests can
 * read it back from the screen. fill and pattern add shapes to a list, and the changes appear only
 * when show() repaints. show() then waits until the bottom-right marker pixel on the screen has
 * the colour for the current generation. The window procedure finds the painter through
 * GWLP_USERDATA, which WM_NCCREATE stores from the this passed to CreateWindowExW.
 */
#include "screen_painter.h"

#include <windows.h>

#include <chrono>
#include <stdexcept>
#include <thread>

namespace rimglow::test {

namespace {

constexpr wchar_t kClassName[] = L"RimglowTestScreenPainter";

// The marker in the bottom-right pixel: a colour that changes with every show(), so that
// seeing it on the screen means the whole painting of that show() has arrived.
std::uint32_t markerColour(std::uint32_t generation) {
    // For generation 1 this gives red 37, green 254. For generation 2 it gives red 74, green 253.
    // Green differs between any two generations fewer than 256 apart.
    return ScreenPainter::bgrx(static_cast<int>(generation * 37 % 256),
                               static_cast<int>(255 - generation % 256), 0x5A);
}

COLORREF toColorRef(std::uint32_t bgrxWord) {
    // Takes red from bits 16–23, green from 8–15 and blue from 0–7, and RGB rebuilds them in
    // COLORREF order.
    return RGB((bgrxWord >> 16) & 0xFF, (bgrxWord >> 8) & 0xFF, bgrxWord & 0xFF);
}

std::uint32_t screenPixel(int x, int y) {
    const HDC screen = ::GetDC(nullptr);
    const COLORREF c = ::GetPixel(screen, x, y);
    ::ReleaseDC(nullptr, screen);
    return ScreenPainter::bgrx(GetRValue(c), GetGValue(c), GetBValue(c));
}

void pump() {
    MSG message;
    while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
    }
}

}  // namespace

std::uint32_t ScreenPainter::patternPixel(std::int64_t x, std::int64_t y) {
    // The colour depends only on absolute screen coordinates, so any pixel read back can be
    // compared with patternPixel at the same place. For example, (3, 1) gives red 22, green 6,
    // blue 2.
    return bgrx(static_cast<int>((x * 7 + y) & 0xFF), static_cast<int>((y * 5 + x / 3) & 0xFF),
                static_cast<int>((x ^ y) & 0xFF));
}

ScreenPainter::ScreenPainter() {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = &ScreenPainter::windowProc;
    windowClass.hInstance = ::GetModuleHandleW(nullptr);
    windowClass.lpszClassName = kClassName;
    ::RegisterClassExW(&windowClass);  // fails harmlessly when a painter made it before
    size_ = {::GetSystemMetrics(SM_CXSCREEN), ::GetSystemMetrics(SM_CYSCREEN)};
    // WS_EX_TOOLWINDOW keeps the window off the taskbar. Passing this as the creation parameter
    // lets windowProc find the painter.
    window_ =
        ::CreateWindowExW(WS_EX_TOPMOST | WS_EX_TOOLWINDOW, kClassName, L"painter", WS_POPUP, 0, 0,
                          size_.width, size_.height, nullptr, nullptr, windowClass.hInstance, this);
    if (window_ == nullptr) {
        throw std::runtime_error("cannot make the painter window");
    }
    ::ShowWindow(window_, SW_SHOWNOACTIVATE);
    // The first show() makes the screen black apart from the marker before any test uses it.
    show();
}

ScreenPainter::~ScreenPainter() {
    ::DestroyWindow(window_);
    // Pumping dispatches the messages that DestroyWindow leaves queued for this thread.
    pump();
}

void ScreenPainter::fill(const engine::Rect& rect, int red, int green, int blue) {
    shapes_.push_back({rect, false, bgrx(red, green, blue)});
}

void ScreenPainter::pattern(const engine::Rect& rect) {
    shapes_.push_back({rect, true, 0});
}

void ScreenPainter::clear() {
    shapes_.clear();
}

void ScreenPainter::show() {
    ++generation_;
    ::InvalidateRect(window_, nullptr, FALSE);
    ::UpdateWindow(window_);
    const int x = size_.width - 1;
    const int y = size_.height - 1;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The loop pumps messages so that painting can proceed, and polls every 5 ms. It gives up
    // after 10 seconds with an exception.
    while (screenPixel(x, y) != markerColour(generation_)) {
        if (std::chrono::steady_clock::now() > deadline) {
            throw std::runtime_error("the painting did not reach the screen");
        }
        pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// Paints a black background, then the shapes in the order they were added, so later shapes cover
// earlier ones. The marker is drawn last and overwrites any shape pixel in that corner.
void ScreenPainter::paint(HDC dc) const {
    const RECT all{0, 0, size_.width, size_.height};
    ::FillRect(dc, &all, static_cast<HBRUSH>(::GetStockObject(BLACK_BRUSH)));
    for (const Shape& shape : shapes_) {
        const RECT r{static_cast<LONG>(shape.rect.x), static_cast<LONG>(shape.rect.y),
                     static_cast<LONG>(shape.rect.x + shape.rect.w),
                     static_cast<LONG>(shape.rect.y + shape.rect.h)};
        if (!shape.isPattern) {
            const HBRUSH brush = ::CreateSolidBrush(toColorRef(shape.colour));
            ::FillRect(dc, &r, brush);
            ::DeleteObject(brush);
            continue;
        }
        // The pattern is built pixel by pixel for the rectangle alone, w × h words in row order.
        std::vector<std::uint32_t> pixels(static_cast<std::size_t>(shape.rect.w * shape.rect.h));
        for (std::int64_t py = 0; py < shape.rect.h; ++py) {
            for (std::int64_t px = 0; px < shape.rect.w; ++px) {
                pixels[static_cast<std::size_t>(py * shape.rect.w + px)] =
                    patternPixel(shape.rect.x + px, shape.rect.y + py);
            }
        }
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof info.bmiHeader;
        info.bmiHeader.biWidth = static_cast<LONG>(shape.rect.w);
        // A negative height makes the DIB top-down, so row 0 of pixels lands on the rectangle's
        // top edge. With 32 bits and BI_RGB, each word holds blue in its low byte, which matches
        // the bgrx layout.
        info.bmiHeader.biHeight = -static_cast<LONG>(shape.rect.h);
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        ::SetDIBitsToDevice(dc, r.left, r.top, static_cast<DWORD>(shape.rect.w),
                            static_cast<DWORD>(shape.rect.h), 0, 0, 0,
                            static_cast<UINT>(shape.rect.h), pixels.data(), &info, DIB_RGB_COLORS);
    }
    ::SetPixel(dc, size_.width - 1, size_.height - 1, toColorRef(markerColour(generation_)));
}

LRESULT CALLBACK ScreenPainter::windowProc(HWND window, UINT message, WPARAM w, LPARAM l) {
    // Messages that arrive before WM_NCCREATE find no painter and go to DefWindowProcW.
    if (message == WM_NCCREATE) {
        const auto* create = reinterpret_cast<const CREATESTRUCTW*>(l);
        ::SetWindowLongPtrW(window, GWLP_USERDATA,
                            reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    const auto* painter =
        reinterpret_cast<const ScreenPainter*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
    if (message == WM_PAINT && painter != nullptr) {
        PAINTSTRUCT ps;
        const HDC dc = ::BeginPaint(window, &ps);
        painter->paint(dc);
        ::EndPaint(window, &ps);
        return 0;
    }
    // Reporting the background as erased avoids a separate erase, since paint fills every pixel
    // itself.
    if (message == WM_ERASEBKGND) {
        return 1;
    }
    return ::DefWindowProcW(window, message, w, l);
}

}  // namespace rimglow::test
