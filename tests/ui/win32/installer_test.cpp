// The installer run silently, as a software distribution tool runs it: the program lands in
// Program Files with a Start-menu entry and its uninstall entry, the installed program starts
// and closes, and the silent uninstaller takes all of it away again but the user's setup.
#include <shlobj.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "program_driver.h"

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

std::wstring uninstallValue(const wchar_t* name) {
    wchar_t data[1024] = {};
    DWORD size = sizeof data;
    if (::RegGetValueW(HKEY_LOCAL_MACHINE, kUninstallKey, name, RRF_RT_REG_SZ, nullptr, data,
                       &size) != ERROR_SUCCESS) {
        return L"(none)";
    }
    return data;
}

bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        std::this_thread::sleep_for(100ms);
    }
    return true;
}

TEST(Installer, SilentInstallStartCloseAndSilentUninstallKeepingTheUsersSetup) {
    ProgramDriver::forgetUserSetup();
    const fs::path folder = knownFolder(CSIDL_PROGRAM_FILES) / L"Rimglow";
    const fs::path program = folder / L"rimglow.exe";
    const fs::path shortcut = knownFolder(CSIDL_COMMON_PROGRAMS) / L"VELDRIX Rimglow.lnk";

    ASSERT_EQ(run(ProgramDriver::windowsPath(RIMGLOW_INSTALLER), L"/S"), 0u);
    EXPECT_TRUE(fs::exists(program)) << program.string();
    EXPECT_TRUE(fs::exists(folder / L"uninstall.exe"));
    EXPECT_TRUE(fs::exists(shortcut)) << shortcut.string();
    EXPECT_EQ(uninstallValue(L"DisplayName"), L"VELDRIX Rimglow");
    EXPECT_EQ(uninstallValue(L"UninstallString"),
              L"\"" + (folder / L"uninstall.exe").wstring() + L"\"");
    EXPECT_EQ(uninstallValue(L"QuietUninstallString"),
              L"\"" + (folder / L"uninstall.exe").wstring() + L"\" /S");

    {
        ProgramDriver installed(program.string());
        ASSERT_TRUE(installed.waitForWindow());
        installed.close();
        ASSERT_TRUE(installed.waitForExit(10s));
        EXPECT_EQ(installed.exitCode(), 0u);
    }
    const auto stored = ProgramDriver::userSetup();
    EXPECT_EQ(stored.size(), 18u) << "closing the installed program stored the setup";

    // The uninstaller copies itself away and returns at once; the files go shortly after.
    EXPECT_EQ(run((folder / L"uninstall.exe").wstring(), L"/S"), 0u);
    EXPECT_TRUE(waitUntil([&] { return !fs::exists(folder); }, 60s)) << "the folder stays";
    EXPECT_FALSE(fs::exists(shortcut));
    EXPECT_EQ(uninstallValue(L"DisplayName"), L"(none)");
    EXPECT_EQ(ProgramDriver::userSetup(), stored) << "the user's setup is left alone";
}

}  // namespace
}  // namespace rimglow::test
