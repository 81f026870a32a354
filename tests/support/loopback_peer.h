#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

namespace rimglow::test {

// The other end of one client connection, for tests of the connection itself: listens on
// 127.0.0.1 or ::1 and a free port, accepts one client, and reads from it or floods it, with
// bounded waits. One declaration for every platform: loopback_peer_posix.cpp or
// loopback_peer_win32.cpp holds the sockets.
class LoopbackPeer {
  public:
    enum class Family { kIPv4, kIPv6 };

    // Throws std::runtime_error when it cannot listen (for IPv6: a machine without ::1).
    explicit LoopbackPeer(Family family = Family::kIPv4);
    ~LoopbackPeer();
    LoopbackPeer(const LoopbackPeer&) = delete;
    LoopbackPeer& operator=(const LoopbackPeer&) = delete;

    std::uint16_t port() const { return port_; }

    // Accepts the first client that comes within patience; false when none came.
    bool accept(std::chrono::milliseconds patience);
    // Waits until `bytes` more bytes have come from the client, at most patience, and returns
    // what came.
    std::string receive(std::size_t bytes, std::chrono::milliseconds patience);
    // Sends the client `bytes` bytes, blocking while its buffers are full, then closes the
    // connection; ends early when the client is gone. Counts what went out in sent.
    void talk(std::size_t bytes, std::atomic<std::size_t>& sent);

    // The accepted client's socket (a descriptor, or a SOCKET on Windows), for a platform's
    // own look at it.
    std::intptr_t client() const { return client_; }
    // The listening socket, for a server that accepts clients of its own.
    std::intptr_t listener() const { return listener_; }

  private:
    std::intptr_t listener_ = -1;
    std::intptr_t client_ = -1;
    std::uint16_t port_ = 0;
};

}  // namespace rimglow::test
