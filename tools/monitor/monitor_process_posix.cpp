/*
 * Stops the process by polling, not by a handler: prepare blocks the stop signals for the calling
 * thread and the threads it later starts, and stopRequested checks the pending set, where a
 * blocked signal stays once sent.
 */
#include <signal.h>
#include <unistd.h>

#include "monitor_process.h"

namespace rimglow::monitor::process {

namespace {

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

}  // namespace

void prepare() {
    sigset_t signals;
    sigemptyset(&signals);
    for (const int signal : kStopSignals) {
        sigaddset(&signals, signal);
    }
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
}

bool stopRequested() {
    sigset_t pending;
    sigpending(&pending);
    for (const int signal : kStopSignals) {
        if (sigismember(&pending, signal) == 1) {
            return true;
        }
    }
    return false;
}

void finish() {}

TerminalStyle outputStyle() {
    return terminalStyle(currentTerminal());
}

bool errorIsTerminal() {
    return ::isatty(STDERR_FILENO) == 1;
}

}  // namespace rimglow::monitor::process
