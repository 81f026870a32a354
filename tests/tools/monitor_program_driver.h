#pragma once

#include <memory>
#include <string>
#include <vector>

#include "output/connection.h"

// The real rimglow-monitor program, as the contract (monitor_program_contract_test.cpp) drives
// it on every platform: monitor_program_test.cpp starts it with POSIX calls,
// monitor_program_win32_test.cpp as a Windows console program.
namespace rimglow::monitor {

// One run of the program, its standard output and error each in a pipe of its own.
class MonitorRun {
  public:
    virtual ~MonitorRun() = default;

    // Waits until the output or the error output holds the text; false when it never came.
    virtual bool waitForOutput(const std::string& text) = 0;
    virtual bool waitForError(const std::string& text) = 0;
    virtual std::string outText() = 0;
    virtual std::string errText() = 0;
    // The exit code once it has ended by itself; -1 when it did not within ten seconds.
    virtual int exitCode() = 0;
    // Ends it as a user at its console does (SIGTERM, Ctrl+C) without reading any more of its
    // output, and returns its exit code; -1 when it did not end within a few seconds.
    virtual int stop() = 0;
};

enum class ErrorPipe {
    kRead,   // the test reads it
    kStuck,  // full already, and nobody reads it, as a reader that hung leaves it
};

std::unique_ptr<MonitorRun> startMonitor(const std::vector<std::string>& args,
                                         ErrorPipe errors = ErrorPipe::kRead);

// The platform's own connection to the lighting server, as Rimglow sends with it.
std::unique_ptr<output::Connection> monitorClient();

// What the program says on its error output when its port is taken: the system's words.
extern const char* const kPortTakenFault;

}  // namespace rimglow::monitor
