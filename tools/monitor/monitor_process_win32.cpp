#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "monitor_process.h"

namespace rimglow::monitor::process {

namespace {

std::atomic<bool> stopAsked{false};
// Set once the program has put the console back; a close of the console window waits for it.
HANDLE finished = nullptr;
// How long a close of the console window waits for the program to end by itself; Windows
// ends the process a few seconds after the handler returns in any case.
constexpr DWORD kCloseWait = 2000;

DWORD savedOutputMode = 0;
bool outputModeChanged = false;
UINT savedCodePage = 0;

// Runs on a thread of its own that the system starts.
BOOL WINAPI onConsoleEvent(DWORD event) {
    stopAsked = true;
    if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT) {
        // The process ends as soon as this returns: give the program its time to end first.
        if (finished != nullptr) {
            ::WaitForSingleObject(finished, kCloseWait);
        }
    }
    return TRUE;
}

// Whether the console really acts on escape sequences: some take the mode and then show the
// sequences as text (Wine's console does). A reset of the colours, which moves the cursor only
// where it shows as text; then it is taken away again.
bool escapesTakeEffect(HANDLE out) {
    CONSOLE_SCREEN_BUFFER_INFO before{};
    if (::GetConsoleScreenBufferInfo(out, &before) == 0) {
        return false;
    }
    constexpr wchar_t kProbe[] = L"\x1b[0m";
    constexpr DWORD kProbeLength = 4;
    DWORD written = 0;
    ::WriteConsoleW(out, kProbe, kProbeLength, &written, nullptr);
    CONSOLE_SCREEN_BUFFER_INFO after{};
    ::GetConsoleScreenBufferInfo(out, &after);
    if (after.dwCursorPosition.X == before.dwCursorPosition.X &&
        after.dwCursorPosition.Y == before.dwCursorPosition.Y) {
        return true;
    }
    DWORD cleared = 0;
    ::FillConsoleOutputCharacterW(out, L' ', written, before.dwCursorPosition, &cleared);
    ::SetConsoleCursorPosition(out, before.dwCursorPosition);
    return false;
}

bool nonEmptyVariable(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0';
}

}  // namespace

void prepare() {
    // The bytes as the view made them: no CR put before each LF, the same as on POSIX
    // systems (a console that takes escape sequences starts a new line at an LF alone).
    ::_setmode(::_fileno(stdout), _O_BINARY);
    ::_setmode(::_fileno(stderr), _O_BINARY);
    finished = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ::SetConsoleCtrlHandler(onConsoleEvent, TRUE);
    // The texts are UTF-8 (the swatches' blocks, a client's bytes shown as \xNN are ASCII).
    savedCodePage = ::GetConsoleOutputCP();
    if (savedCodePage != 0) {
        ::SetConsoleOutputCP(CP_UTF8);
    }
    const HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD mode = 0;
    if (out != nullptr && out != INVALID_HANDLE_VALUE && ::GetConsoleMode(out, &mode) != 0) {
        savedOutputMode = mode;
        // Cursor movement and colours by escape sequences, as in a terminal; consoles before
        // Windows 10 refuse the mode, and then get plain lines, as does one that takes the
        // mode but shows the sequences.
        outputModeChanged = ::SetConsoleMode(out, mode | ENABLE_PROCESSED_OUTPUT |
                                                      ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
        if (outputModeChanged && !escapesTakeEffect(out)) {
            ::SetConsoleMode(out, mode);
            outputModeChanged = false;
        }
    }
}

bool stopRequested() {
    return stopAsked;
}

void finish() {
    if (outputModeChanged) {
        ::SetConsoleMode(::GetStdHandle(STD_OUTPUT_HANDLE), savedOutputMode);
    }
    if (savedCodePage != 0) {
        ::SetConsoleOutputCP(savedCodePage);
    }
    if (finished != nullptr) {
        ::SetEvent(finished);
    }
}

TerminalStyle outputStyle() {
    TerminalStyle style;
    // A pipe or a file (GetConsoleMode fails on them) gets plain lines; so does a console
    // that takes no escape sequences, and one whose user asked for a dumb terminal.
    const char* term = std::getenv("TERM");
    style.live = outputModeChanged && (term == nullptr || std::string(term) != "dumb");
    if (style.live && !nonEmptyVariable("NO_COLOR")) {
        // Every console that takes escape sequences takes 24-bit colours.
        style.colours = Colours::kDirect;
    }
    return style;
}

bool errorIsTerminal() {
    DWORD mode = 0;
    return ::GetConsoleMode(::GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

}  // namespace rimglow::monitor::process
