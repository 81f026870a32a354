/*
 * The Winsock sockets behind LoopbackPeer: each object starts Winsock and ends it in its
 * destructor, the constructor listens on a free loopback port, accept waits with select, and
 * receive and talk then serve the one client until talk closes it.
 */
#include "loopback_peer.h"

// clang-format off
#include <winsock2.h>
#include <ws2tcpip.h>
// clang-format on

#include <algorithm>
#include <stdexcept>

namespace rimglow::test {

namespace {

// The members are kept as intptr_t, so every Winsock call goes through this cast back to SOCKET.
SOCKET toSocket(std::intptr_t s) {
    return static_cast<SOCKET>(s);
}

}  // namespace

LoopbackPeer::LoopbackPeer(Family family) {
    WSADATA data{};
    if (::WSAStartup(MAKEWORD(2, 2), &data) != 0) {
        throw std::runtime_error("WSAStartup failed");
    }
    // The same steps as on POSIX: the port left at zero lets bind choose one, and getsockname
    // reports it.
    const int domain = family == Family::kIPv6 ? AF_INET6 : AF_INET;
    const SOCKET listener = ::socket(domain, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_storage address{};
    int length = 0;
    if (domain == AF_INET6) {
        auto& v6 = reinterpret_cast<sockaddr_in6&>(address);
        v6.sin6_family = AF_INET6;
        v6.sin6_addr = in6addr_loopback;
        length = sizeof v6;
    } else {
        auto& v4 = reinterpret_cast<sockaddr_in&>(address);
        v4.sin_family = AF_INET;
        v4.sin_addr.s_addr = ::htonl(INADDR_LOOPBACK);
        length = sizeof v4;
    }
    auto* raw = reinterpret_cast<sockaddr*>(&address);
    if (listener == INVALID_SOCKET || ::bind(listener, raw, length) != 0 ||
        ::listen(listener, 8) != 0 || ::getsockname(listener, raw, &length) != 0) {
        // WSACleanup here balances the WSAStartup above, since a constructor that throws runs no
        // destructor.
        if (listener != INVALID_SOCKET) {
            ::closesocket(listener);
        }
        ::WSACleanup();
        throw std::runtime_error("cannot listen on loopback");
    }
    listener_ = static_cast<std::intptr_t>(listener);
    port_ = domain == AF_INET6 ? ::ntohs(reinterpret_cast<sockaddr_in6&>(address).sin6_port)
                               : ::ntohs(reinterpret_cast<sockaddr_in&>(address).sin_port);
}

LoopbackPeer::~LoopbackPeer() {
    // -1 stored as intptr_t marks no client, both before any accept and after talk.
    if (client_ != -1) {
        ::closesocket(toSocket(client_));
    }
    ::closesocket(toSocket(listener_));
    ::WSACleanup();
}

bool LoopbackPeer::accept(std::chrono::milliseconds patience) {
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(toSocket(listener_), &readable);
    // The wait is split into seconds and microseconds: 2500 ms becomes {2, 500000}.
    timeval timeout{static_cast<long>(patience.count() / 1000),
                    static_cast<long>(patience.count() % 1000 * 1000)};
    // Winsock ignores select's first argument; 1 means the one listener is readable, while 0 is a
    // timeout and SOCKET_ERROR a failure.
    if (::select(0, &readable, nullptr, nullptr, &timeout) != 1) {
        return false;
    }
    const SOCKET client = ::accept(toSocket(listener_), nullptr, nullptr);
    if (client == INVALID_SOCKET) {
        return false;
    }
    client_ = static_cast<std::intptr_t>(client);
    return true;
}

std::string LoopbackPeer::receive(std::size_t bytes, std::chrono::milliseconds patience) {
    std::string text;
    char chunk[4096];
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (text.size() < bytes && std::chrono::steady_clock::now() < deadline) {
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(toSocket(client_), &readable);
        // 100 ms per wait so the loop rechecks the deadline; as on POSIX, a single recv of up to
        // 4096 bytes can overshoot bytes.
        timeval timeout{0, 100000};
        if (::select(0, &readable, nullptr, nullptr, &timeout) > 0) {
            const int n = ::recv(toSocket(client_), chunk, sizeof chunk, 0);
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
        // Winsock's send takes an int length, which a 64 KiB chunk always fits; Windows raises no
        // SIGPIPE, so a vanished client only makes send fail.
        const int n = ::send(toSocket(client_), chunk.data(),
                             static_cast<int>(std::min(chunk.size(), bytes - sent)), 0);
        if (n <= 0) {
            break;
        }
        sent += static_cast<std::size_t>(n);
    }
    ::closesocket(toSocket(client_));
    client_ = -1;
}

}  // namespace rimglow::test
