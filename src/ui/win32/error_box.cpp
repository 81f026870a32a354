#include "ui/win32/error_box.h"

#include <string_view>

#include "common/win32/wide_text.h"

namespace rimglow::ui::win32 {

namespace {

// The hook that puts the next box of this thread on top, while one is being opened.
thread_local HHOOK topHook = nullptr;

void unhookTop() {
    if (topHook != nullptr) {
        ::UnhookWindowsHookEx(topHook);
        topHook = nullptr;
    }
}

// A message box with an owner disables that window; one without lies below the setup window
// as soon as the user clicks the window. So the box, which has no owner, is put above every
// window that is not itself on top when it first becomes active. (MB_TOPMOST would say the
// same; Wine leaves it out.)
LRESULT CALLBACK putOnTop(int code, WPARAM wParam, LPARAM lParam) {
    const LRESULT result = ::CallNextHookEx(nullptr, code, wParam, lParam);
    if (code == HCBT_ACTIVATE) {
        const HWND box = reinterpret_cast<HWND>(wParam);
        wchar_t className[16] = {};
        ::GetClassNameW(box, className, 16);
        if (std::wstring_view(className) == L"#32770") {
            ::SetWindowPos(box, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
            unhookTop();
        }
    }
    return result;
}

}  // namespace

void ErrorBox::report(std::string_view text) {
    std::wstring wide = toWide(text).value_or(L"?");
    if (!active_.insert(wide).second) {
        return;  // its box is open or on its way
    }
    queued_.push_back(std::move(wide));
    ::PostMessageW(window_, kOpenMessage, 0, 0);
}

void ErrorBox::openQueued() {
    while (!queued_.empty()) {
        const std::wstring text = std::move(queued_.front());
        queued_.pop_front();
        // The box's message loop runs the window's timers and may open further boxes for other
        // texts, one above the other.
        unhookTop();
        topHook = ::SetWindowsHookExW(WH_CBT, putOnTop, nullptr, ::GetCurrentThreadId());
        ::MessageBoxW(nullptr, text.c_str(), kTitle,
                      MB_OK | MB_ICONERROR | MB_SETFOREGROUND | MB_TOPMOST);
        unhookTop();
        active_.erase(text);
    }
}

}  // namespace rimglow::ui::win32
