// rimglow-monitor: a stand-in lighting server that shows what Rimglow sends.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "common/error.h"
#include "monitor_core.h"
#include "monitor_options.h"
#include "monitor_process.h"
#include "monitor_view.h"
#include "output.h"
#include "platform/socket_server.h"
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

monitor::Status statusOf(const platform::SocketServer& server, const monitor::Monitor& m,
                         const monitor::TerminalView& view) {
    return {server.address(), server.port(),    m.clientCount(),
            m.lineCount(),    m.problemCount(), view.unshown()};
}

int run(const monitor::Options& options) {
    const monitor::TerminalStyle style = monitor::process::outputStyle();
    monitor::QueuedOutput output(STDOUT_FILENO, STDERR_FILENO);
    monitor::TerminalView view(output, style.live,
                               style.live && monitor::process::errorIsTerminal(), style.colours);
    ViewReport report(view);
    monitor::Monitor monitor(report);
    std::optional<platform::SocketServer> server;
    try {
        server.emplace(options.listen, options.port, monitor);
    } catch (const platform::ListenError& e) {
        std::fprintf(stderr, "rimglow-monitor: %s\n", e.what());
        const std::string advice = monitor::portAdvice(e.failure(), options.port);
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
    while (!monitor::process::stopRequested()) {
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

int start(int argc, char** argv) {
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

}  // namespace

int main(int argc, char** argv) {
    // Before any thread starts (the output's inherit the blocked stop signals), and before
    // anything is printed (on Windows the bytes then go out as they are, LF and UTF-8).
    monitor::process::prepare();
    const int code = start(argc, argv);
    monitor::process::finish();
    return code;
}
