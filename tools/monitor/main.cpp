// rimglow-monitor: a stand-in lighting server that shows what Rimglow sends.
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "common/error.h"
#include "monitor_core.h"
#include "monitor_options.h"
#include "monitor_view.h"
#include "platform/posix/socket_server.h"

namespace {

using namespace rimglow;
using Clock = std::chrono::steady_clock;

// Redraws at most this often; Rimglow may send a hundred frames a second.
constexpr std::chrono::milliseconds kRedrawInterval{50};

class ViewReport final : public monitor::MonitorReport {
  public:
    explicit ViewReport(monitor::TerminalView& view) : view_(view) {}
    void problem(const std::string& text) override { view_.message(text); }
    void note(const std::string& text) override { view_.message(text); }

  private:
    monitor::TerminalView& view_;
};

// The stop signals are blocked and looked for between rounds of the loop: the program then
// ends through its normal path and leaves the terminal as it found it.
sigset_t blockStopSignals() {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    return signals;
}

bool stopRequested(const sigset_t& stopSignals) {
    sigset_t pending;
    sigpending(&pending);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        if (sigismember(&stopSignals, signal) == 1 && sigismember(&pending, signal) == 1) {
            return true;
        }
    }
    return false;
}

monitor::Status statusOf(const platform::SocketServer& server, const monitor::Monitor& m) {
    return {server.address(), server.port(), m.clientCount(), m.lineCount(), m.problemCount()};
}

int run(const monitor::Options& options) {
    const sigset_t stopSignals = blockStopSignals();
    const bool live = ::isatty(STDOUT_FILENO) == 1;
    monitor::TerminalView view(stdout, stderr, live, live && ::isatty(STDERR_FILENO) == 1);
    ViewReport report(view);
    monitor::Monitor monitor(report);
    std::optional<platform::SocketServer> server;
    try {
        server.emplace(options.listen, options.port, monitor);
    } catch (const Error& e) {
        std::fprintf(stderr, "rimglow-monitor: %s\n", e.what());
        return 1;
    }

    view.begin(statusOf(*server, monitor));
    std::optional<monitor::Status> drawnStatus;
    std::uint64_t drawnUpdates = 0;
    auto lastDraw = Clock::now() - kRedrawInterval;
    while (!stopRequested(stopSignals)) {
        server->runOnce(kRedrawInterval);
        const auto now = Clock::now();
        const monitor::Status status = statusOf(*server, monitor);
        const bool news = monitor.levels().updates() != drawnUpdates ||
                          (live && (!drawnStatus || drawnStatus->clients != status.clients ||
                                    drawnStatus->lines != status.lines ||
                                    drawnStatus->problems != status.problems));
        if ((news && now - lastDraw >= kRedrawInterval) || view.wantsDraw()) {
            view.draw(monitor.levels(), options.start, status);
            drawnStatus = status;
            drawnUpdates = monitor.levels().updates();
            lastDraw = now;
        }
    }
    view.end();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    monitor::Options options;
    try {
        options = monitor::parseOptions(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const Error& e) {
        std::fprintf(stderr, "rimglow-monitor: %s\nTry 'rimglow-monitor --help'.\n", e.what());
        return 2;
    }
    if (options.help) {
        std::fputs(monitor::usage().c_str(), stdout);
        return 0;
    }
    return run(options);
}
