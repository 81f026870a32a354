#pragma once

#include <windows.h>

#include <deque>
#include <set>
#include <string>
#include <string_view>

namespace rimglow::ui::win32 {

// The application's error report on Windows: a message box with the error icon, one OK button
// and the application title. A report opens after the handler that failed has returned (it
// is queued, and opened when the window's message loop comes to it), so no handler ever runs
// inside another. While a box with a text is open or waiting, the same text opens no second
// box. The box has no owner: the setup window stays usable while it is open, so that a value
// that fails at every tick can be corrected, and the window closed, with the box still up.
// Timers keep running meanwhile (the box's own message loop delivers their ticks).
class ErrorBox {
  public:
    // The message the owner window hands to openQueued().
    static constexpr UINT kOpenMessage = WM_APP + 1;
    static constexpr wchar_t kTitle[] = L"VELDRIX Rimglow";

    // window: receives kOpenMessage; set before the first report.
    void attach(HWND window) { window_ = window; }

    // Queues a text that is ready to show (UTF-8; a CR LF breaks the line).
    void report(std::string_view text);
    // Opens a box for each queued text, one after the other.
    void openQueued();
    // Whether a box is open or waiting to open.
    bool pending() const { return !active_.empty(); }

  private:
    HWND window_ = nullptr;
    std::deque<std::wstring> queued_;
    std::set<std::wstring> active_;  // open or waiting
};

}  // namespace rimglow::ui::win32
