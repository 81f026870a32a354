#include "platform/posix/socket_connection.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <memory>
#include <vector>

#include "output/endpoint.h"
#include "output/socket_error.h"
#include "platform/posix/socket_errors.h"

namespace rimglow::platform {

namespace {

using Clock = std::chrono::steady_clock;

// The connected test reads at most this much per call, so that a server that talks without
// pause cannot hold the user-interface thread; the rest is read at the next test.
constexpr std::size_t kMaxDiscardPerTest = 1 << 20;

struct AddrInfoDeleter {
    void operator()(addrinfo* list) const { ::freeaddrinfo(list); }
};
using AddrInfoList = std::unique_ptr<addrinfo, AddrInfoDeleter>;

// The IPv4 addresses for host: a dotted address as it stands, any other text looked up.
std::vector<sockaddr_in> resolveIPv4(const std::string& host, std::uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    if (::inet_pton(AF_INET, host.c_str(), &address.sin_addr) == 1) {
        return {address};
    }
    // A C string would end at an embedded NUL and look up a different name.
    if (host.find('\0') != std::string::npos) {
        throw output::socketError(output::wsa::kHostNotFound);
    }
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    addrinfo* raw = nullptr;
    const int result = ::getaddrinfo(host.c_str(), nullptr, &hints, &raw);
    const int err = errno;
    AddrInfoList list(raw);
    if (result != 0) {
        throw addrInfoSocketError(result, err);
    }
    std::vector<sockaddr_in> addresses;
    for (const addrinfo* ai = list.get(); ai != nullptr; ai = ai->ai_next) {
        if (ai->ai_family == AF_INET && ai->ai_addrlen >= sizeof(sockaddr_in)) {
            sockaddr_in found{};
            std::memcpy(&found, ai->ai_addr, sizeof found);
            found.sin_port = htons(port);
            addresses.push_back(found);
        }
    }
    if (addresses.empty()) {
        throw output::socketError(output::wsa::kNoData);
    }
    return addresses;
}

// Connects the blocking socket; returns 0 or the errno of the failure.
int connectBlocking(int fd, const sockaddr_in& address) {
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
        return 0;
    }
    if (errno != EINTR) {
        return errno;
    }
    // An interrupted connect goes on in the background: wait for it to finish, without a
    // time limit, as a connect that was never interrupted would.
    pollfd p{fd, POLLOUT, 0};
    while (::poll(&p, 1, -1) < 0) {
        if (errno != EINTR) {
            return errno;
        }
    }
    int err = 0;
    socklen_t length = sizeof err;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &length) != 0) {
        return errno;
    }
    return err;
}

}  // namespace

SocketConnection::SocketConnection(std::chrono::milliseconds writeTimeout)
    : writeTimeout_(writeTimeout) {}

void SocketConnection::connect(const std::string& host, std::int32_t port) {
    output::requireValidEndpoint(host, port);
    socket_.reset();
    holding_ = false;
    const auto addresses = resolveIPv4(host, static_cast<std::uint16_t>(port));
    int err = 0;
    for (const auto& address : addresses) {
        UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP));
        if (!fd) {
            throw errnoSocketError(errno);
        }
        err = connectBlocking(fd.get(), address);
        if (err == 0) {
            // Every line is meant to reach the lamps at once; without this the kernel would
            // hold back small lines until the previous one is acknowledged.
            const int on = 1;
            ::setsockopt(fd.get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
            socket_ = std::move(fd);
            return;
        }
    }
    throw errnoSocketError(err);
}

bool SocketConnection::isConnected() {
    if (!socket_) {
        return false;
    }
    if (holding_) {
        // A frame that never got its last line (its sender stopped half-way) must not sit in
        // the network layer for good: switching "no delay" on again sends what waits.
        const int on = 1;
        ::setsockopt(socket_.get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        holding_ = false;
    }
    pollfd p{socket_.get(), POLLIN, 0};
    int ready;
    while ((ready = ::poll(&p, 1, 0)) < 0) {
        if (errno != EINTR) {
            fail(errno);
        }
    }
    if (ready == 0) {
        return true;
    }
    // Readable, closed or failed: read what has come (the server's bytes mean nothing to
    // us) until the socket would block, ends or reports its error.
    char discard[4096];
    std::size_t total = 0;
    while (total < kMaxDiscardPerTest) {
        const ssize_t n = ::recv(socket_.get(), discard, sizeof discard, MSG_DONTWAIT);
        if (n > 0) {
            total += static_cast<std::size_t>(n);
        } else if (n == 0) {
            socket_.reset();  // closed by the server in an orderly way: silently gone
            return false;
        } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
            return true;
        } else if (errno != EINTR) {
            fail(errno);
        }
    }
    return true;
}

void SocketConnection::writeLine(std::string_view line) {
    send(line, 0);
    holding_ = false;
}

void SocketConnection::writeLineMoreFollows(std::string_view line) {
    send(line, MSG_MORE);
    holding_ = true;
}

void SocketConnection::send(std::string_view line, int flags) {
    if (!socket_) {
        return;
    }
    pending_.assign(line);
    pending_ += "\r\n";
    // One deadline for the whole line: a server that takes a byte now and then must not
    // stretch the wait without end.
    const auto deadline = Clock::now() + writeTimeout_;
    std::size_t sent = 0;
    while (sent < pending_.size()) {
        const ssize_t n = ::send(socket_.get(), pending_.data() + sent, pending_.size() - sent,
                                 MSG_NOSIGNAL | MSG_DONTWAIT | flags);
        if (n >= 0) {
            sent += static_cast<std::size_t>(n);
        } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
            waitWritable(deadline);
        } else if (errno != EINTR) {
            fail(errno);
        }
    }
}

void SocketConnection::waitWritable(Clock::time_point deadline) {
    for (;;) {
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) {
            fail(ETIMEDOUT);
        }
        pollfd p{socket_.get(), POLLOUT, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(std::min<decltype(left)>(left, INT_MAX)));
        if (ready > 0) {
            return;  // writable, or an error that the next send reports
        }
        if (ready < 0 && errno != EINTR) {
            fail(errno);
        }
    }
}

void SocketConnection::fail(int err) {
    socket_.reset();
    throw errnoSocketError(err);
}

}  // namespace rimglow::platform
