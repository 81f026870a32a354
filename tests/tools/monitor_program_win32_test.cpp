// Runs the real rimglow-monitor.exe, as a console program with its output in pipes, as
// "rimglow-monitor > file" or a pipe into another program leaves it: for the contract
// (monitor_program_contract_test.cpp), and in a console of its own.
// clang-format off
#include <winsock2.h>
#include <windows.h>
// clang-format on

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "common/win32/wide_text.h"
#include "monitor_program_driver.h"
#include "platform/win32/winsock_connection.h"
#include "windows_path.h"

namespace rimglow::monitor {
namespace {

using namespace std::chrono_literals;

struct HandleCloser {
    void operator()(HANDLE h) const {
        if (h != nullptr && h != INVALID_HANDLE_VALUE) {
            ::CloseHandle(h);
        }
    }
};
using UniqueHandle = std::unique_ptr<void, HandleCloser>;

// Everything that comes out of one pipe, read on a thread of its own.
class PipeReader {
  public:
    explicit PipeReader(UniqueHandle read) : read_(std::move(read)), thread_([this] { run(); }) {}
    ~PipeReader() { thread_.join(); }
    PipeReader(const PipeReader&) = delete;
    PipeReader& operator=(const PipeReader&) = delete;

    // Waits until the text has come; false when it did not within ten seconds.
    bool waitFor(const std::string& wanted) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, 10s,
                                 [&] { return text_.find(wanted) != std::string::npos; });
    }
    // Everything, once the pipe has ended (the program is gone).
    std::string all() {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, 10s, [&] { return ended_; });
        return text_;
    }
    std::string text() const {
        std::lock_guard lock(mutex_);
        return text_;
    }

  private:
    void run() {
        char buffer[4096];
        DWORD n = 0;
        while (::ReadFile(read_.get(), buffer, sizeof buffer, &n, nullptr) != 0 && n > 0) {
            std::lock_guard lock(mutex_);
            text_.append(buffer, n);
            changed_.notify_all();
        }
        std::lock_guard lock(mutex_);
        ended_ = true;
        changed_.notify_all();
    }

    UniqueHandle read_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::string text_;
    bool ended_ = false;
    std::thread thread_;
};

// Where the program's standard output and error go.
enum class Outlet {
    kPipes,           // a pipe each, both read by the test
    kStuckErrorPipe,  // a pipe each; the error pipe is full already and nobody reads it
    kConsole,         // the console the test shares with it, as in a console window
};

// The program as a child process on the test's console, its standard output and error in
// pipes or in that console.
class MonitorProcess {
  public:
    explicit MonitorProcess(const std::vector<std::string>& args, Outlet outlet = Outlet::kPipes) {
        SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
        HANDLE outRead = nullptr;
        HANDLE outWrite = nullptr;
        HANDLE errRead = nullptr;
        HANDLE errWrite = nullptr;
        if (outlet == Outlet::kConsole) {
            outWrite = ::CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE, &inherited, OPEN_EXISTING,
                                     0, nullptr);
            errWrite = ::CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE, &inherited, OPEN_EXISTING,
                                     0, nullptr);
            if (outWrite == INVALID_HANDLE_VALUE || errWrite == INVALID_HANDLE_VALUE) {
                throw std::runtime_error("CONOUT$");
            }
        } else if (::CreatePipe(&outRead, &outWrite, &inherited, 0) == 0 ||
                   ::CreatePipe(&errRead, &errWrite, &inherited, 0) == 0) {
            throw std::runtime_error("CreatePipe");
        }
        const UniqueHandle outWriteOwner(outWrite);
        const UniqueHandle errWriteOwner(errWrite);
        if (outlet == Outlet::kStuckErrorPipe) {
            fillPipe(errWrite);
        }
        // Only the write ends go to the program; the read ends stay here.
        if (outRead != nullptr) {
            ::SetHandleInformation(outRead, HANDLE_FLAG_INHERIT, 0);
            ::SetHandleInformation(errRead, HANDLE_FLAG_INHERIT, 0);
        }
        std::wstring commandLine = L"\"" + test::windowsPath(RIMGLOW_MONITOR_PATH) + L"\"";
        for (const auto& arg : args) {
            commandLine += L" " + toWide(arg).value_or(L"");
        }
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
        startup.hStdOutput = outWrite;
        startup.hStdError = errWrite;
        if (::CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr,
                             nullptr, &startup, &process_) == 0) {
            throw std::runtime_error("cannot start " RIMGLOW_MONITOR_PATH ": error " +
                                     std::to_string(::GetLastError()));
        }
        if (outRead != nullptr) {
            out_ = std::make_unique<PipeReader>(UniqueHandle(outRead));
        }
        if (outlet == Outlet::kStuckErrorPipe) {
            stuckErrors_.reset(errRead);  // kept open, never read
        } else if (errRead != nullptr) {
            err_ = std::make_unique<PipeReader>(UniqueHandle(errRead));
        }
    }
    ~MonitorProcess() {
        if (process_.hProcess != nullptr) {
            ::TerminateProcess(process_.hProcess, 99);
            ::WaitForSingleObject(process_.hProcess, 10000);
            ::CloseHandle(process_.hProcess);
            ::CloseHandle(process_.hThread);
        }
    }
    MonitorProcess(const MonitorProcess&) = delete;
    MonitorProcess& operator=(const MonitorProcess&) = delete;

    bool waitForOutput(const std::string& text) { return out_->waitFor(text); }
    bool waitForError(const std::string& text) { return err_->waitFor(text); }
    std::string outText() const { return out_->text(); }
    std::string errText() const { return err_ ? err_->text() : std::string(); }

    // Presses Ctrl+C in the console it shares with the test, which takes no notice itself.
    static bool pressCtrlC() { return ::GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0) != 0; }

    // The exit code once it has ended by itself, or -1 when it did not within ten seconds.
    int exitCode() {
        if (::WaitForSingleObject(process_.hProcess, 10000) != WAIT_OBJECT_0) {
            return -1;
        }
        DWORD code = 0;
        ::GetExitCodeProcess(process_.hProcess, &code);
        ::CloseHandle(process_.hProcess);
        ::CloseHandle(process_.hThread);
        process_ = {};
        if (out_) {
            out_->all();
        }
        if (err_) {
            err_->all();
        }
        return static_cast<int>(code);
    }

  private:
    // Writes into a pipe until it takes no more, as a reader that hung would leave it.
    static void fillPipe(HANDLE pipe) {
        DWORD noWait = PIPE_READMODE_BYTE | PIPE_NOWAIT;
        ::SetNamedPipeHandleState(pipe, &noWait, nullptr, nullptr);
        const std::string block(4096, '.');
        DWORD written = 0;
        while (::WriteFile(pipe, block.data(), static_cast<DWORD>(block.size()), &written,
                           nullptr) != 0 &&
               written > 0) {
        }
        DWORD wait = PIPE_READMODE_BYTE | PIPE_WAIT;
        ::SetNamedPipeHandleState(pipe, &wait, nullptr, nullptr);
    }

    PROCESS_INFORMATION process_{};
    std::unique_ptr<PipeReader> out_;
    std::unique_ptr<PipeReader> err_;
    UniqueHandle stuckErrors_;
};

// A console of the test's own, which the program shares: Ctrl+C reaches a program only
// through its console. Its own, so that the Ctrl+C reaches nobody else on the console the test
// was started from (Wine gives a program started without a terminal a console that takes no
// Ctrl+C at all).
class TestConsole : public ::testing::Environment {
  public:
    static BOOL WINAPI ignore(DWORD) { return TRUE; }
    void SetUp() override {
        ::FreeConsole();
        ASSERT_NE(::AllocConsole(), 0);
        // A handler that takes Ctrl+C, not the flag that ignores it: programs started later
        // would inherit the flag.
        ::SetConsoleCtrlHandler(ignore, TRUE);
    }
};
const auto* const console = ::testing::AddGlobalTestEnvironment(new TestConsole);

// The test's console as a user sees it: its rows of text, and the colour attributes of each
// cell.
class ConsoleScreen {
  public:
    ConsoleScreen()
        : handle_(::CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                                nullptr)) {}

    // Empties it and puts the cursor at the top.
    void clear() {
        const COORD size = this->size();
        const DWORD cells = static_cast<DWORD>(size.X) * static_cast<DWORD>(size.Y);
        DWORD done = 0;
        ::FillConsoleOutputCharacterW(handle_.get(), L' ', cells, {0, 0}, &done);
        ::FillConsoleOutputAttribute(handle_.get(),
                                     FOREGROUND_RED | FOREGROUND_GREEN | FOREGROUND_BLUE, cells,
                                     {0, 0}, &done);
        ::SetConsoleCursorPosition(handle_.get(), {0, 0});
    }

    // Every row, as UTF-8, without the spaces at its end.
    std::vector<std::string> rows() const {
        const COORD size = this->size();
        std::vector<std::string> rows;
        std::wstring row(static_cast<std::size_t>(size.X), L' ');
        for (SHORT y = 0; y < size.Y; ++y) {
            DWORD read = 0;
            ::ReadConsoleOutputCharacterW(handle_.get(), row.data(), static_cast<DWORD>(size.X),
                                          {0, y}, &read);
            std::wstring text = row.substr(0, read);
            text.erase(text.find_last_not_of(L' ') + 1);
            rows.push_back(toUtf8(text));
        }
        return rows;
    }

    // The row that holds the text, or -1 when none does within ten seconds.
    int waitFor(const std::string& wanted) const {
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (std::chrono::steady_clock::now() < deadline) {
            const auto all = rows();
            for (std::size_t y = 0; y < all.size(); ++y) {
                if (all[y].find(wanted) != std::string::npos) {
                    return static_cast<int>(y);
                }
            }
            std::this_thread::sleep_for(50ms);
        }
        return -1;
    }

    WORD attribute(int x, int y) const {
        WORD value = 0;
        DWORD read = 0;
        ::ReadConsoleOutputAttribute(handle_.get(), &value, 1,
                                     {static_cast<SHORT>(x), static_cast<SHORT>(y)}, &read);
        return value;
    }

    std::string text() const {
        std::string all;
        for (const auto& row : rows()) {
            all += row + "\n";
        }
        return all;
    }

  private:
    COORD size() const {
        CONSOLE_SCREEN_BUFFER_INFO info{};
        ::GetConsoleScreenBufferInfo(handle_.get(), &info);
        return info.dwSize;
    }

    UniqueHandle handle_;
};

// A console that acts on escape sequences (Windows 10 and later) shows the live panel with
// coloured swatches; one that would show them as text (Wine's) gets the plain lines. Either
// way nothing of an escape sequence is left in view.
TEST(MonitorProgram, InAConsoleThePanelIsLiveWhereTheConsoleTakesEscapes) {
    ConsoleScreen screen;
    screen.clear();
    MonitorProcess monitor({"--port", "0"}, Outlet::kConsole);
    const std::string liveHeading = "rimglow-monitor on 127.0.0.1:";
    const std::string plainHeading = "rimglow-monitor listening on 127.0.0.1:";
    const int top = screen.waitFor("127.0.0.1:");
    ASSERT_GE(top, 0) << screen.text();
    const std::string headingRow = screen.rows()[static_cast<std::size_t>(top)];
    const bool live = headingRow.find(liveHeading) != std::string::npos;
    ASSERT_TRUE(live || headingRow.find(plainHeading) != std::string::npos) << headingRow;
    const std::string& heading = live ? liveHeading : plainHeading;
    const auto port = static_cast<std::uint16_t>(
        std::stoi(headingRow.substr(headingRow.find(heading) + heading.size())));
    const auto client = monitorClient();
    client->connect("127.0.0.1", port);
    client->writeLine("SC 1 255;SC 2 0;SC 3 0");
    const int centre =
        screen.waitFor(live ? "R 255  G   0  B   0  #FF0000" : "centre 255 0 0 | left 0 0 0");
    ASSERT_GE(centre, 0) << screen.text();
    if (live) {
        // Drawn in place: the heading stays where it was, the centre below it, its swatch
        // (after "  centre ") red.
        EXPECT_EQ(centre, top + 1) << screen.text();
        const WORD swatch = screen.attribute(10, centre);
        EXPECT_TRUE((swatch & BACKGROUND_RED) != 0 && (swatch & BACKGROUND_GREEN) == 0)
            << std::hex << swatch << "\n"
            << screen.text();
    }
    EXPECT_EQ(screen.text().find('\x1b'), std::string::npos) << screen.text();
    EXPECT_EQ(screen.text().find("[0m"), std::string::npos) << screen.text();
    ASSERT_TRUE(MonitorProcess::pressCtrlC());
    EXPECT_EQ(monitor.exitCode(), 0);
}

// The program for the contract: pipes for its output and error, Ctrl+C to end it.
class ConsoleProgramRun final : public MonitorRun {
  public:
    ConsoleProgramRun(const std::vector<std::string>& args, Outlet outlet)
        : process_(args, outlet) {}

    bool waitForOutput(const std::string& text) override { return process_.waitForOutput(text); }
    bool waitForError(const std::string& text) override { return process_.waitForError(text); }
    std::string outText() override { return process_.outText(); }
    std::string errText() override { return process_.errText(); }
    int exitCode() override { return process_.exitCode(); }
    int stop() override { return MonitorProcess::pressCtrlC() ? process_.exitCode() : -1; }

  private:
    MonitorProcess process_;
};

}  // namespace

std::unique_ptr<MonitorRun> startMonitor(const std::vector<std::string>& args, ErrorPipe errors) {
    return std::make_unique<ConsoleProgramRun>(
        args, errors == ErrorPipe::kStuck ? Outlet::kStuckErrorPipe : Outlet::kPipes);
}

std::unique_ptr<output::Connection> monitorClient() {
    return std::make_unique<platform::win32::WinsockConnection>();
}

// The port of a running server: Windows would let a second one share it, were it not taken for
// exclusive use.
const char* const kPortTakenFault = "bind: Address already in use";

}  // namespace rimglow::monitor
