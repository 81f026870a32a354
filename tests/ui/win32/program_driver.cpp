/*
 * Drives the program's process from outside. The constructor starts it, and waitForWindow polls
 * its visible top-level windows until the setup window shows with no splash, keeping that window
 * in window_. control, text, setText, checked, click and close then all work through window_, so
 * waitForWindow has to succeed before any of them. The destructor asks a still-running program to
 * close and terminates it if it stays. The static functions read, test and delete the user's
 * stored setup in the current user's registry and need no process.
 */
#include "program_driver.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <thread>

#include "common/win32/wide_text.h"
#include "registry_values.h"
#include "ui/win32/win32_setup_window.h"
#include "windows_path.h"

namespace rimglow::test {

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr char kUserSetupKey[] = "Software\\Orvanta\\VELDRIX\\Rimglow";

// SMTO_ABORTIFHUNG returns at once for a hung window, and the 10000 ms cap stops a stuck program
// from blocking the test forever.
LRESULT send(HWND window, UINT message, WPARAM w, LPARAM l) {
    DWORD_PTR result = 0;
    ::SendMessageTimeoutW(window, message, w, l, SMTO_ABORTIFHUNG, 10000, &result);
    return static_cast<LRESULT>(result);
}

}  // namespace

ProgramDriver::ProgramDriver(const std::string& path) {
    // Quoted so that a path with spaces, as under Program Files, stays one argument;
    // CreateProcessW may write into the command line, hence a modifiable string.
    std::wstring commandLine = L"\"" + windowsPath(path) + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    if (!::CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                          &startup, &process_)) {
        throw std::runtime_error("cannot start " + path + ": error " +
                                 std::to_string(::GetLastError()));
    }
}

ProgramDriver::~ProgramDriver() {
    if (process_.hProcess == nullptr) {
        return;
    }
    // A zero-timeout wait gives WAIT_TIMEOUT only while the process runs. close posts nothing if
    // window_ was never found, so such a program waits out the 10 s and is then terminated with
    // code 1.
    if (::WaitForSingleObject(process_.hProcess, 0) == WAIT_TIMEOUT) {
        close();
        if (!waitForExit(10s)) {
            ::TerminateProcess(process_.hProcess, 1);
            ::WaitForSingleObject(process_.hProcess, 5000);
        }
    }
    ::CloseHandle(process_.hThread);
    ::CloseHandle(process_.hProcess);
}

bool ProgramDriver::waitForWindow(std::chrono::milliseconds timeout) {
    const auto end = Clock::now() + timeout;
    while (Clock::now() < end) {
        // window_ is overwritten on each pass, so a false result can still leave the setup window
        // in it when the splash outlived the timeout.
        window_ = visibleWindow(ui::win32::kSetupWindowClass);
        if (window_ != nullptr && visibleWindow(ui::win32::kSplashWindowClass) == nullptr) {
            return true;
        }
        // An ended process returns false at once instead of waiting out the timeout.
        if (::WaitForSingleObject(process_.hProcess, 0) != WAIT_TIMEOUT) {
            return false;  // ended before its window came
        }
        std::this_thread::sleep_for(20ms);
    }
    return false;
}

HWND ProgramDriver::control(std::string_view name) const {
    // GetDlgItem searches only the direct children of window_, so a null window_ makes every name
    // throw.
    const HWND c = ::GetDlgItem(window_, ui::win32::controlId(name));
    if (c == nullptr) {
        throw std::runtime_error("the program's window has no control " + std::string(name));
    }
    return c;
}

void ProgramDriver::setText(std::string_view name, const std::wstring& text) {
    send(control(name), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
}

std::string ProgramDriver::text(std::string_view name) const {
    wchar_t buffer[512] = {};
    DWORD_PTR length = 0;
    ::SendMessageTimeoutW(control(name), WM_GETTEXT, 512, reinterpret_cast<LPARAM>(buffer),
                          SMTO_ABORTIFHUNG, 10000, &length);
    return toUtf8(std::wstring(buffer, length));
}

bool ProgramDriver::checked(std::string_view name) const {
    return send(control(name), BM_GETCHECK, 0, 0) == BST_CHECKED;
}

void ProgramDriver::click(std::string_view name) {
    const HWND c = control(name);
    RECT r;
    ::GetClientRect(c, &r);
    // Client coordinates of the centre, e.g. a 120×30 button gives x 60 and y 15. Both messages
    // are sent, so the click has been handled when click returns, unless a send timed out.
    const LPARAM centre = MAKELPARAM(r.right / 2, r.bottom / 2);
    send(c, WM_LBUTTONDOWN, MK_LBUTTON, centre);
    send(c, WM_LBUTTONUP, 0, centre);
}

void ProgramDriver::close() {
    // Posted rather than sent: close returns before the program reacts, and waitForExit tells when
    // it has ended.
    if (window_ != nullptr) {
        ::PostMessageW(window_, WM_CLOSE, 0, 0);
    }
}

bool ProgramDriver::waitForExit(std::chrono::milliseconds timeout) {
    return ::WaitForSingleObject(process_.hProcess, static_cast<DWORD>(timeout.count())) ==
           WAIT_OBJECT_0;
}

HWND ProgramDriver::visibleWindow(const wchar_t* windowClass, const wchar_t* title) const {
    struct Search {
        DWORD process;
        const wchar_t* windowClass;
        const wchar_t* title;
        HWND found;
    } search{process_.dwProcessId, windowClass, title, nullptr};
    ::EnumWindows(
        [](HWND window, LPARAM data) -> BOOL {
            // Returning FALSE stops the enumeration at the first match. Class and title are read
            // into 64-character buffers, so a longer one is cut and never compares equal.
            auto& s = *reinterpret_cast<Search*>(data);
            DWORD process = 0;
            ::GetWindowThreadProcessId(window, &process);
            wchar_t name[64] = {};
            wchar_t text[64] = {};
            ::GetClassNameW(window, name, 64);
            ::GetWindowTextW(window, text, 64);
            if (process == s.process && ::IsWindowVisible(window) &&
                std::wstring(name) == s.windowClass &&
                (s.title == nullptr || std::wstring(text) == s.title)) {
                s.found = window;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

DWORD ProgramDriver::exitCode() const {
    // Stays STILL_ACTIVE if the query fails, and is also what it reports while the process runs.
    DWORD code = STILL_ACTIVE;
    ::GetExitCodeProcess(process_.hProcess, &code);
    return code;
}

ProgramDriver::StoredValues ProgramDriver::userSetup() {
    StoredValues values;
    // A missing key becomes an empty map, so the result is empty rather than an error.
    for (const auto& [name, value] : registryValues(HKEY_CURRENT_USER, kUserSetupKey)
                                         .value_or(std::map<std::string, setup::StoredValue>{})) {
        std::string text;
        if (value.type == REG_DWORD && value.data.size() == 4) {
            std::int32_t number = 0;
            // The four bytes are read as signed, e.g. 0xFFFFFFFF gives "-1".
            std::memcpy(&number, value.data.data(), 4);
            text = std::to_string(number);
        } else {
            text.assign(value.data.begin(), value.data.end());
            // Cut at the first zero byte; without one, find gives npos and min keeps the whole
            // text.
            text.resize(std::min(text.find('\0'), text.size()));
        }
        values[name] = {value.type, text};
    }
    return values;
}

bool ProgramDriver::userSetupExists() {
    HKEY key = nullptr;
    if (::RegOpenKeyExA(HKEY_CURRENT_USER, kUserSetupKey, 0, KEY_READ, &key) != ERROR_SUCCESS) {
        return false;
    }
    ::RegCloseKey(key);
    return true;
}

void ProgramDriver::forgetUserSetup() {
    ::RegDeleteTreeA(HKEY_CURRENT_USER, "Software\\Orvanta");
}

}  // namespace rimglow::test
