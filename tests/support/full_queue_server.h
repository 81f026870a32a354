#pragma once

#include <cstdint>

namespace rimglow::test {

// A lighting server on 127.0.0.1 whose handshake never completes: its accept queue (of one,
// with a backlog of 0) is filled by a first client that it never accepts, so every further
// SYN is dropped, as a firewall that swallows packets would. A connect to it waits until the
// client gives up. One declaration for every platform: full_queue_server_posix.cpp or
// full_queue_server_win32.cpp holds the sockets.
class FullQueueServer {
  public:
    // Throws std::runtime_error when it cannot listen.
    FullQueueServer();
    ~FullQueueServer();
    FullQueueServer(const FullQueueServer&) = delete;
    FullQueueServer& operator=(const FullQueueServer&) = delete;

    std::uint16_t port() const { return port_; }

  private:
    // A descriptor, or a SOCKET on Windows.
    std::intptr_t listener_ = -1;
    std::intptr_t filler_ = -1;
    std::uint16_t port_ = 0;
};

}  // namespace rimglow::test
