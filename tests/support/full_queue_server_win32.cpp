/*
 * The Winsock side of the full-queue server: the constructor starts Winsock, binds a loopback
 * listener to a free port, learns that port and connects a filler that takes up the accept queue;
 * the destructor closes both sockets and ends Winsock.
 */
#include "full_queue_server.h"

// clang-format off
#include <winsock2.h>
#include <ws2tcpip.h>
// clang-format on

#include <stdexcept>
#include <string>

namespace rimglow::test {

FullQueueServer::FullQueueServer() {
    WSADATA data{};
    // Each object holds its own Winsock start, and every failure path below and the destructor
    // call WSACleanup once to match it.
    if (::WSAStartup(MAKEWORD(2, 2), &data) != 0) {
        throw std::runtime_error("WSAStartup failed");
    }
    const SOCKET listener = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = ::htonl(INADDR_LOOPBACK);
    int length = sizeof address;
    auto* raw = reinterpret_cast<sockaddr*>(&address);
    if (listener == INVALID_SOCKET || ::bind(listener, raw, length) != 0 ||
        ::listen(listener, 0) != 0 || ::getsockname(listener, raw, &length) != 0) {
        // The code is read before closesocket and WSACleanup, since either of them may set a
        // different last error.
        const int code = ::WSAGetLastError();
        if (listener != INVALID_SOCKET) {
            ::closesocket(listener);
        }
        ::WSACleanup();
        throw std::runtime_error("cannot listen on 127.0.0.1: " + std::to_string(code));
    }
    port_ = ::ntohs(address.sin_port);
    // The filler's own handshake completes at once, and it stays in the queue.
    const SOCKET filler = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (filler == INVALID_SOCKET || ::connect(filler, raw, length) != 0) {
        if (filler != INVALID_SOCKET) {
            ::closesocket(filler);
        }
        ::closesocket(listener);
        ::WSACleanup();
        throw std::runtime_error("cannot fill the accept queue");
    }
    // The members are set only here, after both sockets are ready, so the failure paths above
    // close the local sockets themselves.
    listener_ = static_cast<std::intptr_t>(listener);
    filler_ = static_cast<std::intptr_t>(filler);
}

FullQueueServer::~FullQueueServer() {
    ::closesocket(static_cast<SOCKET>(filler_));
    ::closesocket(static_cast<SOCKET>(listener_));
    ::WSACleanup();
}

}  // namespace rimglow::test
