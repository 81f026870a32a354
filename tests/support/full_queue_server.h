#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <stdexcept>

namespace rimglow::test {

// A lighting server on 127.0.0.1 whose handshake never completes: its accept queue (of one,
// with a backlog of 0) is filled by a first client that it never accepts, so the kernel drops
// every further SYN, as a firewall that swallows packets would. A connect to it waits until
// the client gives up.
class FullQueueServer {
  public:
    FullQueueServer() {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        auto* raw = reinterpret_cast<sockaddr*>(&address);
        if (listener_ < 0 || ::bind(listener_, raw, length) != 0 || ::listen(listener_, 0) != 0 ||
            ::getsockname(listener_, raw, &length) != 0) {
            throw std::runtime_error("cannot listen on 127.0.0.1");
        }
        port_ = ntohs(address.sin_port);
        // The filler's own handshake completes at once, and it stays in the queue.
        filler_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (filler_ < 0 || ::connect(filler_, raw, length) != 0) {
            throw std::runtime_error("cannot fill the accept queue");
        }
    }
    ~FullQueueServer() {
        ::close(filler_);
        ::close(listener_);
    }
    FullQueueServer(const FullQueueServer&) = delete;
    FullQueueServer& operator=(const FullQueueServer&) = delete;

    std::uint16_t port() const { return port_; }

  private:
    int listener_ = -1;
    int filler_ = -1;
    std::uint16_t port_ = 0;
};

}  // namespace rimglow::test
