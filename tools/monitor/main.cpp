// rimglow-monitor: a stand-in lighting server that shows what Rimglow sends.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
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
#include "output.h"
#include "platform/posix/socket_server.h"
#include "platform/posix/unique_fd.h"
#include "terminal.h"

namespace {

using namespace rimglow;
using Clock = std::chrono::steady_clock;

// Redraws at most this often; Rimglow may send a hundred frames a second.
constexpr std::chrono::milliseconds kRedrawInterval{50};
// How long the last output may take at the end before the program ends without it (a reader
// that stopped reading never takes it).
constexpr std::chrono::milliseconds kLastOutputWait{500};

class ViewReport final : public monitor::MonitorReport {
  public:
    explicit ViewReport(monitor::TerminalView& view) : view_(view) {}
    void problem(const std::string& text) override { view_.message(text, Clock::now()); }
    void note(const std::string& text) override { view_.message(text, Clock::now()); }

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

monitor::Status statusOf(const platform::SocketServer& server, const monitor::Monitor& m,
                         const monitor::TerminalView& view) {
    return {server.address(), server.port(),    m.clientCount(),
            m.lineCount(),    m.problemCount(), view.unshown()};
}

// Why the server could not listen, found by trying once more as it does: the errno of the
// failing step, 0 when this try succeeds.
int listenError(const std::string& address, int port) {
    sockaddr_in bound{};
    bound.sin_family = AF_INET;
    bound.sin_port = htons(static_cast<std::uint16_t>(port));
    const platform::UniqueFd probe(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!probe || ::inet_pton(AF_INET, address.c_str(), &bound.sin_addr) != 1) {
        return 0;
    }
    const int on = 1;
    ::setsockopt(probe.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (::bind(probe.get(), reinterpret_cast<const sockaddr*>(&bound), sizeof bound) != 0 ||
        ::listen(probe.get(), 1) != 0) {
        return errno;
    }
    return 0;
}

int run(const monitor::Options& options) {
    // Blocked before the output's thread starts, so that it inherits the mask too.
    const sigset_t stopSignals = blockStopSignals();
    const monitor::TerminalStyle style = monitor::terminalStyle(monitor::currentTerminal());
    monitor::QueuedOutput output(STDOUT_FILENO, STDERR_FILENO);
    monitor::TerminalView view(output, style.live, style.live && ::isatty(STDERR_FILENO) == 1,
                               style.colours);
    ViewReport report(view);
    monitor::Monitor monitor(report);
    std::optional<platform::SocketServer> server;
    try {
        server.emplace(options.listen, options.port, monitor);
    } catch (const Error& e) {
        std::fprintf(stderr, "rimglow-monitor: %s\n", e.what());
        const std::string advice =
            monitor::portAdvice(listenError(options.listen, options.port), options.port);
        if (!advice.empty()) {
            std::fprintf(stderr, "%s\n", advice.c_str());
        }
        return 1;
    }

    view.begin(statusOf(*server, monitor, view));
    std::optional<monitor::Status> drawnStatus;
    std::uint64_t drawnUpdates = 0;
    auto lastDraw = Clock::now() - kRedrawInterval;
    // Nothing in this loop waits for a reader of the output: the view only hands text to the
    // output's own thread, or leaves it out.
    while (!stopRequested(stopSignals)) {
        server->runOnce(kRedrawInterval);
        const auto now = Clock::now();
        view.catchUp(now);
        const monitor::Status status = statusOf(*server, monitor, view);
        const bool news = monitor.levels().updates() != drawnUpdates ||
                          (style.live && (!drawnStatus || drawnStatus->clients != status.clients ||
                                          drawnStatus->lines != status.lines ||
                                          drawnStatus->problems != status.problems ||
                                          drawnStatus->unshown != status.unshown));
        if (((news && now - lastDraw >= kRedrawInterval) || view.wantsDraw()) &&
            view.draw(monitor.levels(), options.start, status)) {
            drawnStatus = status;
            drawnUpdates = monitor.levels().updates();
            lastDraw = now;
        }
    }
    view.end();
    output.finish(kLastOutputWait);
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
    if (options.version) {
        std::fputs(monitor::versionText().c_str(), stdout);
        return 0;
    }
    return run(options);
}
