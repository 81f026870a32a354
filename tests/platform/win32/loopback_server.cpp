/*
 * Runs a TCP server on a loopback address with its own thread, for tests that need a peer to talk
 * to. The constructor takes the listening socket and port from a LoopbackPeer and starts loop(),
 * which polls every 10 ms. Each pass accepts new clients, appends whatever they send to one shared
 * string, and drops clients that close or fail. Test-thread calls read or change the shared fields
 * under mutex_ and wait on changed_, which the loop notifies after each accept, read or close.
 * closeClients and the destructor hand their work to the loop thread through flags rather than
 * touching the sockets themselves.
 */
#include "loopback_server.h"

// clang-format off
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
// clang-format on

#include <stdexcept>
#include <utility>

#include "support/test_helpers.h"

namespace rimglow::test {

WinsockSession::WinsockSession() {
    WSADATA data{};
    if (::WSAStartup(MAKEWORD(2, 2), &data) != 0) {
        throw std::runtime_error("WSAStartup failed");
    }
}

WinsockSession::~WinsockSession() {
    ::WSACleanup();
}

namespace {

SOCKET toSocket(std::uintptr_t s) {
    return static_cast<SOCKET>(s);
}

}  // namespace

LoopbackServer::LoopbackServer(Family family)
    : listening_(family == Family::IPv6 ? LoopbackPeer::Family::kIPv6
                                        : LoopbackPeer::Family::kIPv4),
      listener_(static_cast<std::uintptr_t>(listening_.listener())),
      port_(listening_.port()) {
    // The thread starts only after listening_, listener_ and port_ are set, because loop() uses
    // listener_ on its first pass.
    thread_ = std::thread([this] { loop(); });
}

LoopbackServer::~LoopbackServer() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    // Joining first means the loop no longer touches clients_ when the remaining sockets are
    // closed here.
    thread_.join();
    for (const std::uintptr_t client : clients_) {
        ::closesocket(toSocket(client));
    }
}

void LoopbackServer::loop() {
    // Each recv takes at most 64 KiB, so a larger burst arrives over several passes.
    char buffer[65536];
    for (;;) {
        bool paused = false;
        {
            std::lock_guard lock(mutex_);
            if (stopping_) {
                return;
            }
            // The close is done here on the loop thread, and notify_all wakes closeClients, which
            // waits for closeRequested_ to fall back to false.
            if (closeRequested_) {
                for (const std::uintptr_t client : clients_) {
                    if (closeMode_ == CloseMode::Reset) {
                        // No lingering: the close sends a reset instead of a FIN.
                        const linger abort{1, 0};
                        ::setsockopt(toSocket(client), SOL_SOCKET, SO_LINGER,
                                     reinterpret_cast<const char*>(&abort), sizeof abort);
                    }
                    ::closesocket(toSocket(client));
                }
                clients_.clear();
                closeRequested_ = false;
                changed_.notify_all();
            }
            // Copying paused_ under the lock keeps the rest of this pass on one value even if
            // pause or resume runs meanwhile.
            paused = paused_;
        }
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(toSocket(listener_), &readable);
        if (!paused) {
            // clients_ is changed only on this thread, and by the destructor after the join, so
            // reading it here without the lock matches that rule.
            for (const std::uintptr_t client : clients_) {
                FD_SET(toSocket(client), &readable);
            }
        }
        // The timeout is 10,000 µs, which is 10 ms. It bounds how long a stop, close or pause
        // request waits before the loop sees it.
        timeval timeout{0, 10000};
        // Winsock ignores select's first argument. A timeout (0) and an error (SOCKET_ERROR) both
        // just start the next pass.
        if (::select(0, &readable, nullptr, nullptr, &timeout) <= 0) {
            continue;
        }
        // The listener stays in the set while paused, so new connections are still accepted and
        // counted.
        if (FD_ISSET(toSocket(listener_), &readable)) {
            const SOCKET client = ::accept(toSocket(listener_), nullptr, nullptr);
            if (client != INVALID_SOCKET) {
                std::lock_guard lock(mutex_);
                clients_.push_back(static_cast<std::uintptr_t>(client));
                ++accepted_;
                changed_.notify_all();
            }
        }
        if (paused) {
            continue;
        }
        for (auto it = clients_.begin(); it != clients_.end();) {
            if (!FD_ISSET(toSocket(*it), &readable)) {
                ++it;
                continue;
            }
            // recv runs outside the lock, so getters and waiters are not held up during the call.
            const int n = ::recv(toSocket(*it), buffer, sizeof buffer, 0);
            std::lock_guard lock(mutex_);
            // Zero means the peer closed in an orderly way, and a negative value means an error.
            // Either way the socket is closed and erased, and erase returns the next iterator.
            if (n > 0) {
                received_.append(buffer, static_cast<std::size_t>(n));
                changed_.notify_all();
                ++it;
            } else {
                ::closesocket(toSocket(*it));
                it = clients_.erase(it);
            }
        }
    }
}

std::string LoopbackServer::received() const {
    std::lock_guard lock(mutex_);
    return received_;
}

std::size_t LoopbackServer::receivedCount() const {
    std::lock_guard lock(mutex_);
    return received_.size();
}

std::size_t LoopbackServer::acceptedCount() const {
    std::lock_guard lock(mutex_);
    return accepted_;
}

// Splits the text at CR LF and leaves out a trailing piece with no CR LF. For example,
// "a\r\n\r\nb" gives {"a", ""}.
std::vector<std::string> LoopbackServer::lines() const {
    const std::string text = received();
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
        lines.push_back(text.substr(start, end - start));
    }
    return lines;
}

// Unlike the other waits, this does not use changed_. It hands the condition to eventually with a
// 2 ms step, so it can test any state.
bool LoopbackServer::waitFor(const std::function<bool()>& condition, Duration timeout) const {
    return eventually(condition, timeout, std::chrono::milliseconds(2));
}

// wait_for with a predicate returns the predicate's final value, so reaching the count exactly at
// the timeout still gives true. A count of 0 returns true at once.
bool LoopbackServer::waitForBytes(std::size_t count, Duration timeout) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return received_.size() >= count; });
}

bool LoopbackServer::waitForAccepted(std::size_t count, Duration timeout) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return accepted_ >= count; });
}

void LoopbackServer::pause() {
    std::lock_guard lock(mutex_);
    paused_ = true;
}

void LoopbackServer::resume() {
    std::lock_guard lock(mutex_);
    paused_ = false;
}

void LoopbackServer::closeClients(CloseMode mode) {
    std::unique_lock lock(mutex_);
    closeMode_ = mode;
    closeRequested_ = true;
    changed_.wait(lock, [&] { return !closeRequested_; });
}

}  // namespace rimglow::test
