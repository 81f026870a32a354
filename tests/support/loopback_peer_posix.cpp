/*
 * The POSIX sockets behind LoopbackPeer: the constructor listens on a loopback port that the
 * kernel picks, accept takes one client with poll as its timer, and receive and talk then work on
 * that client until talk closes it.
 */
#include "loopback_peer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>

namespace rimglow::test {

LoopbackPeer::LoopbackPeer(Family family) {
    const int domain = family == Family::kIPv6 ? AF_INET6 : AF_INET;
    const int listener = ::socket(domain, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_storage address{};
    socklen_t length = 0;
    if (domain == AF_INET6) {
        auto& v6 = reinterpret_cast<sockaddr_in6&>(address);
        v6.sin6_family = AF_INET6;
        v6.sin6_addr = in6addr_loopback;
        length = sizeof v6;
    } else {
        auto& v4 = reinterpret_cast<sockaddr_in&>(address);
        v4.sin_family = AF_INET;
        v4.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        length = sizeof v4;
    }
    auto* raw = reinterpret_cast<sockaddr*>(&address);
    // The zeroed address leaves the port at zero, so bind picks a free one and getsockname writes
    // it back into address for port_.
    if (listener < 0 || ::bind(listener, raw, length) != 0 || ::listen(listener, 8) != 0 ||
        ::getsockname(listener, raw, &length) != 0) {
        if (listener >= 0) {
            ::close(listener);
        }
        throw std::runtime_error("cannot listen on loopback");
    }
    listener_ = listener;
    port_ = domain == AF_INET6 ? ntohs(reinterpret_cast<sockaddr_in6&>(address).sin6_port)
                               : ntohs(reinterpret_cast<sockaddr_in&>(address).sin_port);
}

LoopbackPeer::~LoopbackPeer() {
    // client_ is still -1 when no accept succeeded, and talk resets it to -1 after closing.
    if (client_ >= 0) {
        ::close(static_cast<int>(client_));
    }
    ::close(static_cast<int>(listener_));
}

bool LoopbackPeer::accept(std::chrono::milliseconds patience) {
    pollfd p{static_cast<int>(listener_), POLLIN, 0};
    // A timeout and a poll error both count as no client.
    if (::poll(&p, 1, static_cast<int>(patience.count())) != 1) {
        return false;
    }
    client_ = ::accept4(static_cast<int>(listener_), nullptr, nullptr, SOCK_CLOEXEC);
    return client_ >= 0;
}

std::string LoopbackPeer::receive(std::size_t bytes, std::chrono::milliseconds patience) {
    std::string text;
    char chunk[4096];
    const auto deadline = std::chrono::steady_clock::now() + patience;
    // Polls in 100 ms steps so the deadline is rechecked often; each recv takes up to 4096 bytes,
    // so the result can exceed bytes: asking for 10 when 30 arrived at once returns all 30.
    while (text.size() < bytes && std::chrono::steady_clock::now() < deadline) {
        pollfd p{static_cast<int>(client_), POLLIN, 0};
        if (::poll(&p, 1, 100) > 0) {
            const ssize_t n = ::recv(static_cast<int>(client_), chunk, sizeof chunk, 0);
            // Zero means the client closed; in either case what came so far is returned.
            if (n <= 0) {
                break;
            }
            text.append(chunk, static_cast<std::size_t>(n));
        }
    }
    return text;
}

void LoopbackPeer::talk(std::size_t bytes, std::atomic<std::size_t>& sent) {
    const std::string chunk(64 * 1024, 'x');
    while (sent < bytes) {
        // Chunks of 64 KiB, the last one trimmed: 100000 bytes go out as 65536 then 34464.
        // MSG_NOSIGNAL turns a vanished client into a failed send here instead of SIGPIPE.
        const ssize_t n = ::send(static_cast<int>(client_), chunk.data(),
                                 std::min(chunk.size(), bytes - sent), MSG_NOSIGNAL);
        if (n <= 0) {
            break;
        }
        // sent is atomic, so another thread can read the progress while this one blocks in send.
        sent += static_cast<std::size_t>(n);
    }
    ::close(static_cast<int>(client_));
    client_ = -1;
}

}  // namespace rimglow::test
