/*
 * The POSIX side of the full-queue server: the constructor binds a loopback listener to a free
 * port and learns that port, then connects a filler socket that takes up the accept queue; the
 * destructor closes both.
 */
#include "full_queue_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace rimglow::test {

FullQueueServer::FullQueueServer() {
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    listener_ = listener;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    auto* raw = reinterpret_cast<sockaddr*>(&address);
    // The zeroed address leaves the port at zero, so bind picks a free one, and getsockname writes
    // it back into address, which the filler then connects to.
    if (listener < 0 || ::bind(listener, raw, length) != 0 || ::listen(listener, 0) != 0 ||
        ::getsockname(listener, raw, &length) != 0) {
        if (listener >= 0) {
            ::close(listener);
        }
        throw std::runtime_error("cannot listen on 127.0.0.1");
    }
    port_ = ntohs(address.sin_port);
    // The filler's own handshake completes at once, and it stays in the queue.
    const int filler = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    filler_ = filler;
    // This blocking connect returns once the kernel completes the handshake, with no accept on the
    // server side.
    if (filler < 0 || ::connect(filler, raw, length) != 0) {
        if (filler >= 0) {
            ::close(filler);
        }
        ::close(listener);
        throw std::runtime_error("cannot fill the accept queue");
    }
}

FullQueueServer::~FullQueueServer() {
    ::close(static_cast<int>(filler_));
    ::close(static_cast<int>(listener_));
}

}  // namespace rimglow::test
