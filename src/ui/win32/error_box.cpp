#include "ui/win32/error_box.h"

#include "platform/win32/wide_text.h"

namespace rimglow::ui::win32 {

void ErrorBox::report(std::string_view text) {
    std::wstring wide = platform::win32::toWide(text).value_or(L"?");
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
        ::MessageBoxW(nullptr, text.c_str(), kTitle, MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
        active_.erase(text);
    }
}

}  // namespace rimglow::ui::win32
