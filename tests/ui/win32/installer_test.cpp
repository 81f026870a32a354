// The installer run silently, as a software distribution tool runs it: the program lands in
// Program Files with a Start-menu entry and its uninstall entry, the installed program starts
// and closes, and the silent uninstaller takes all of it away again but the user's setup,
// also while the program runs. And the installer's pages as a user clicks through them, up
// to the finish page, which starts the program.
#include <shlobj.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "common/win32/wide_text.h"
#include "program_driver.h"
#include "support/test_helpers.h"
#include "ui/win32/win32_setup_window.h"
#include "windows_path.h"

namespace rimglow::test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr wchar_t kUninstallKey[] =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Rimglow";

fs::path knownFolder(int csidl) {
    wchar_t path[MAX_PATH] = {};
    if (::SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, path) != S_OK) {
        return {};
    }
    return path;
}

// Runs a program with its arguments and waits for it; its exit code.
DWORD run(const std::wstring& program, const std::wstring& arguments) {
    std::wstring commandLine = L"\"" + program + L"\" " + arguments;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!::CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                          &startup, &process)) {
        return ::GetLastError() | 0x80000000u;
    }
    ::WaitForSingleObject(process.hProcess, 120000);
    DWORD code = STILL_ACTIVE;
    ::GetExitCodeProcess(process.hProcess, &code);
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
    return code;
}

// Starts a program with its arguments without waiting for it.
PROCESS_INFORMATION start(const std::wstring& program, const std::wstring& arguments) {
    std::wstring commandLine = L"\"" + program + L"\" " + arguments;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    ::CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                     &startup, &process);
    return process;
}

DWORD uninstallNumber(const wchar_t* name) {
    DWORD data = 0;
    DWORD size = sizeof data;
    if (::RegGetValueW(HKEY_LOCAL_MACHINE, kUninstallKey, name, RRF_RT_REG_DWORD, nullptr, &data,
                       &size) != ERROR_SUCCESS) {
        return 0xFFFFFFFF;
    }
    return data;
}

std::uintmax_t folderSize(const fs::path& folder) {
    std::uintmax_t size = 0;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (entry.is_regular_file()) {
            size += entry.file_size();
        }
    }
    return size;
}

std::wstring uninstallValue(const wchar_t* name) {
    wchar_t data[1024] = {};
    DWORD size = sizeof data;
    if (::RegGetValueW(HKEY_LOCAL_MACHINE, kUninstallKey, name, RRF_RT_REG_SZ, nullptr, data,
                       &size) != ERROR_SUCCESS) {
        return L"(none)";
    }
    return data;
}

// How often a wait looks again: the walk through the installer's pages presses at most one
// button a look.
constexpr std::chrono::milliseconds kLook = 100ms;

struct Installed {
    fs::path folder = knownFolder(CSIDL_PROGRAM_FILES) / L"Rimglow";
    fs::path program = folder / L"rimglow.exe";
    fs::path uninstaller = folder / L"uninstall.exe";
    fs::path shortcut = knownFolder(CSIDL_COMMON_PROGRAMS) / L"VELDRIX Rimglow.lnk";
    fs::path monitor = folder / L"rimglow-monitor.exe";
    fs::path monitorShortcut =
        knownFolder(CSIDL_COMMON_PROGRAMS) / L"Rimglow-Monitor (ohne Lampen ausprobieren).lnk";
};

TEST(Installer, SilentInstallStartCloseAndSilentUninstallKeepingTheUsersSetup) {
    ProgramDriver::forgetUserSetup();
    const Installed installed;
    const fs::path& folder = installed.folder;

    ASSERT_EQ(run(test::windowsPath(RIMGLOW_INSTALLER), L"/S"), 0u);
    EXPECT_TRUE(fs::exists(installed.program)) << installed.program.string();
    EXPECT_TRUE(fs::exists(installed.uninstaller));
    EXPECT_TRUE(fs::exists(installed.shortcut)) << installed.shortcut.string();
    EXPECT_TRUE(fs::exists(folder / L"Anleitung.html"));
    EXPECT_TRUE(fs::exists(folder / L"docs" / L"screenshot.png"));
    EXPECT_TRUE(fs::exists(folder / L"LICENSE.txt"));
    // The monitor, for trying without lamps, next to the program; it runs from there.
    EXPECT_TRUE(fs::exists(installed.monitorShortcut)) << installed.monitorShortcut.string();
    EXPECT_EQ(run(installed.monitor.wstring(), L"--version"), 0u);
    // The uninstall entry, complete: what the list of installed programs shows.
    const struct {
        const wchar_t* name;
        std::wstring value;
    } texts[] = {
        {L"DisplayName", L"VELDRIX Rimglow"},
        {L"DisplayVersion", RIMGLOW_VERSION_WIDE},
        {L"Publisher", L"Rimglow developers"},
        {L"DisplayIcon", L"\"" + installed.program.wstring() + L"\",0"},
        {L"InstallLocation", folder.wstring()},
        {L"UninstallString", L"\"" + installed.uninstaller.wstring() + L"\""},
        {L"QuietUninstallString", L"\"" + installed.uninstaller.wstring() + L"\" /S"},
    };
    for (const auto& t : texts) {
        EXPECT_EQ(uninstallValue(t.name), t.value) << toUtf8(t.name);
    }
    EXPECT_EQ(uninstallNumber(L"NoModify"), 1u);
    EXPECT_EQ(uninstallNumber(L"NoRepair"), 1u);
    // In KiB, as the folder holds it (rounded down).
    EXPECT_EQ(uninstallNumber(L"EstimatedSize"), folderSize(folder) / 1024);

    {
        ProgramDriver program(installed.program.string());
        ASSERT_TRUE(program.waitForWindow());
        // The about text names the guide the installer put next to the program.
        EXPECT_NE(program.text("Memo2").find(toUtf8((folder / L"Anleitung.html").wstring())),
                  std::string::npos)
            << program.text("Memo2");
        program.close();
        ASSERT_TRUE(program.waitForExit(10s));
        EXPECT_EQ(program.exitCode(), 0u);
    }
    const auto stored = ProgramDriver::userSetup();
    EXPECT_EQ(stored.size(), 18u) << "closing the installed program stored the setup";

    // The uninstaller copies itself away and returns at once; the files go shortly after.
    EXPECT_EQ(run(installed.uninstaller.wstring(), L"/S"), 0u);
    EXPECT_TRUE(eventually([&] { return !fs::exists(folder); }, 60s, kLook)) << "the folder stays";
    EXPECT_FALSE(fs::exists(installed.shortcut));
    EXPECT_FALSE(fs::exists(installed.monitorShortcut));
    EXPECT_EQ(uninstallValue(L"DisplayName"), L"(none)");
    EXPECT_EQ(ProgramDriver::userSetup(), stored) << "the user's setup is left alone";
}

TEST(Installer, TheSilentUninstallClosesTheRunningProgramFirst) {
    ProgramDriver::forgetUserSetup();
    const Installed installed;
    ASSERT_EQ(run(test::windowsPath(RIMGLOW_INSTALLER), L"/S"), 0u);
    ProgramDriver program(installed.program.string());
    ASSERT_TRUE(program.waitForWindow());

    EXPECT_EQ(run(installed.uninstaller.wstring(), L"/S"), 0u);
    EXPECT_TRUE(eventually([&] { return !fs::exists(installed.folder); }, 60s, kLook))
        << "the folder stays";
    // Asked to close as by its close button: it stored the setup and ended well.
    ASSERT_TRUE(program.waitForExit(10s));
    EXPECT_EQ(program.exitCode(), 0u);
    EXPECT_EQ(ProgramDriver::userSetup().size(), 18u);
    EXPECT_EQ(uninstallValue(L"DisplayName"), L"(none)");
}

// The windows of a process, and all their children, with their texts.
struct Shown {
    HWND window;
    std::wstring text;
};

std::vector<Shown> windowsOf(DWORD process) {
    std::vector<Shown> found;
    const auto add = [](HWND window, LPARAM list) -> BOOL {
        wchar_t text[512] = {};
        ::GetWindowTextW(window, text, 512);
        reinterpret_cast<std::vector<Shown>*>(list)->push_back({window, text});
        return TRUE;
    };
    struct Search {
        DWORD process;
        std::vector<HWND> tops;
    } search{process, {}};
    ::EnumWindows(
        [](HWND window, LPARAM data) -> BOOL {
            auto* s = reinterpret_cast<Search*>(data);
            DWORD owner = 0;
            ::GetWindowThreadProcessId(window, &owner);
            if (owner == s->process && ::IsWindowVisible(window)) {
                s->tops.push_back(window);
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    for (const HWND top : search.tops) {
        add(top, reinterpret_cast<LPARAM>(&found));
        ::EnumChildWindows(top, add, reinterpret_cast<LPARAM>(&found));
    }
    return found;
}

const Shown* withText(const std::vector<Shown>& shown, const std::wstring& text) {
    for (const auto& s : shown) {
        if (s.text == text && ::IsWindowVisible(s.window)) {
            return &s;
        }
    }
    return nullptr;
}

TEST(Installer, ThePagesLeadToAFinishPageThatStartsTheProgram) {
    ProgramDriver::forgetUserSetup();
    const Installed installed;
    PROCESS_INFORMATION setup = start(test::windowsPath(RIMGLOW_INSTALLER), L"");
    ASSERT_NE(setup.hProcess, nullptr);
    const std::wstring runText = L"VELDRIX Rimglow ausführen";
    std::vector<std::wstring> pages;  // the headings seen, in order
    std::vector<Shown> shown;
    const bool finished = eventually(
        [&] {
            shown = windowsOf(setup.dwProcessId);
            if (withText(shown, runText) != nullptr) {
                return true;
            }
            // "Weiter >" and "Installieren" are the button of id 1 of the main dialog.
            for (const auto& s : shown) {
                if (::GetDlgCtrlID(s.window) == 1 && ::IsWindowEnabled(s.window) &&
                    ::IsWindowVisible(s.window) &&
                    (s.text == L"&Weiter >" || s.text == L"&Installieren")) {
                    pages.push_back(s.text);
                    ::PostMessageW(::GetParent(s.window), WM_COMMAND, MAKEWPARAM(1, BN_CLICKED),
                                   reinterpret_cast<LPARAM>(s.window));
                    std::this_thread::sleep_for(1s);  // the next page comes
                    break;
                }
            }
            return false;
        },
        60s, kLook);
    ASSERT_TRUE(finished) << "no finish page; pressed " << pages.size() << " buttons";
    EXPECT_EQ(pages, (std::vector<std::wstring>{L"&Weiter >", L"&Installieren"}));
    // Nothing in view names the installer's maker.
    for (const auto& s : shown) {
        EXPECT_EQ(s.text.find(L"Nullsoft"), std::wstring::npos) << toUtf8(s.text);
    }
    const Shown* runBox = withText(shown, runText);
    ASSERT_NE(runBox, nullptr);
    EXPECT_EQ(::SendMessageW(runBox->window, BM_GETCHECK, 0, 0), BST_CHECKED);
    const Shown* finish = withText(shown, L"&Fertigstellen");
    ASSERT_NE(finish, nullptr);
    ::PostMessageW(::GetParent(finish->window), WM_COMMAND, MAKEWPARAM(1, BN_CLICKED),
                   reinterpret_cast<LPARAM>(finish->window));
    EXPECT_EQ(::WaitForSingleObject(setup.hProcess, 30000), WAIT_OBJECT_0);
    ::CloseHandle(setup.hThread);
    ::CloseHandle(setup.hProcess);

    // The finish page started the installed program.
    HWND window = nullptr;
    EXPECT_TRUE(eventually(
        [&] { return (window = ::FindWindowW(ui::win32::kSetupWindowClass, nullptr)) != nullptr; },
        30s, kLook));
    if (window != nullptr) {
        DWORD id = 0;
        ::GetWindowThreadProcessId(window, &id);
        const HANDLE program = ::OpenProcess(SYNCHRONIZE, FALSE, id);
        ::PostMessageW(window, WM_CLOSE, 0, 0);
        EXPECT_EQ(::WaitForSingleObject(program, 10000), WAIT_OBJECT_0);
        ::CloseHandle(program);
    }
    EXPECT_EQ(run(installed.uninstaller.wstring(), L"/S"), 0u);
    EXPECT_TRUE(eventually([&] { return !fs::exists(installed.folder); }, 60s, kLook)) << [&] {
        std::string left;
        for (const auto& entry : fs::recursive_directory_iterator(installed.folder)) {
            left += entry.path().string() + "\n";
        }
        return left;
    }();
}

}  // namespace
}  // namespace rimglow::test
