#include "ui/qt/session_end.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <array>
#include <cerrno>
#include <stdexcept>

namespace rimglow::ui {

namespace {

constexpr std::array kSessionEndSignals = {SIGTERM, SIGHUP, SIGINT};

// The pipe from the signal handler to the message loop. Only the handler and SessionEnd use
// it; there is one SessionEnd per program.
int signalPipe[2] = {-1, -1};

extern "C" void onSessionEndSignal(int signal) {
    const int saved = errno;
    const auto number = static_cast<unsigned char>(signal);
    // A full pipe holds a signal already: nothing is lost when this write fails.
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &number, 1);
    errno = saved;
}

void setAction(void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : kSessionEndSignals) {
        ::sigaction(signal, &action, nullptr);
    }
}

}  // namespace

SessionEnd::SessionEnd() {
    if (signalPipe[0] >= 0) {
        throw std::logic_error("one SessionEnd per program");
    }
    if (::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        throw std::runtime_error("no pipe for the session's end");
    }
    setAction(onSessionEndSignal);
}

SessionEnd::~SessionEnd() {
    setAction(SIG_DFL);
    delete notifier_;
    ::close(signalPipe[0]);
    ::close(signalPipe[1]);
    signalPipe[0] = signalPipe[1] = -1;
}

void SessionEnd::onSignal(std::function<void(int)> action) {
    action_ = std::move(action);
    if (notifier_ == nullptr) {
        notifier_ = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, this);
        connect(notifier_, &QSocketNotifier::activated, this, [this] { take(); });
    }
}

bool SessionEnd::signalWaiting() {
    if (signalPipe[0] < 0) {
        return false;
    }
    pollfd p{signalPipe[0], POLLIN, 0};
    return ::poll(&p, 1, 0) > 0;
}

void SessionEnd::take() {
    if (deferrals_ > 0) {
        return;  // the byte stays in the pipe: the notifier fires again once the loop runs
    }
    unsigned char number = 0;
    if (::read(signalPipe[0], &number, 1) != 1 || taken_ || !action_) {
        return;
    }
    taken_ = true;
    setAction(SIG_DFL);
    action_(number);
}

}  // namespace rimglow::ui
