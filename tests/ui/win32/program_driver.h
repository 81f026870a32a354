#pragma once

#include <windows.h>

#include <chrono>
#include <map>
#include <string>
#include <string_view>

namespace rimglow::test {

// The Windows program started as a process of its own and driven from outside by window
// messages: its controls found by their control ids, text set as typing would, buttons and
// check boxes clicked with the left mouse button, the window closed as by its close button.
class ProgramDriver {
  public:
    // Starts the program. path: the .exe, as a Windows path or as a path of the build machine
    // (under Wine, "/x/y" is "Z:\x\y").
    explicit ProgramDriver(const std::string& path);
    // Ends the program if it still runs: closes it, and kills it after a while.
    ~ProgramDriver();
    ProgramDriver(const ProgramDriver&) = delete;
    ProgramDriver& operator=(const ProgramDriver&) = delete;

    // Waits until the setup window is on the screen and the splash window has gone.
    bool waitForWindow(std::chrono::milliseconds timeout = std::chrono::seconds(30));
    HWND window() const { return window_; }
    // A visible top-level window of the program's process of the class (and the title, unless
    // null), or nullptr.
    HWND visibleWindow(const wchar_t* windowClass, const wchar_t* title = nullptr) const;
    HWND control(std::string_view name) const;

    void setText(std::string_view control, const std::wstring& text);
    std::string text(std::string_view control) const;
    bool checked(std::string_view checkBox) const;
    // A left click: the button pressed and released over the control's centre.
    void click(std::string_view control);
    // The close button of the window's frame.
    void close();

    bool waitForExit(std::chrono::milliseconds timeout);
    DWORD exitCode() const;

    // The user's stored setup (HKEY_CURRENT_USER\Software\Orvanta\VELDRIX\Rimglow), value by
    // value: the type and the data as text (a DWORD as its signed decimal number).
    struct StoredValue {
        DWORD type = 0;
        std::string data;
        friend bool operator==(const StoredValue&, const StoredValue&) = default;
    };
    using StoredValues = std::map<std::string, StoredValue>;
    static StoredValues userSetup();
    // Whether the user's setup key exists.
    static bool userSetupExists();
    // Deletes the user's stored setup, as before a first run.
    static void forgetUserSetup();

  private:
    PROCESS_INFORMATION process_{};
    HWND window_ = nullptr;
};

}  // namespace rimglow::test
