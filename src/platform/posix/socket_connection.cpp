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
#include <functional>
#include <memory>
#include <vector>

#include "output/background_call.h"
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

// One address to try, of either family, with the port set.
struct Endpoint {
    sockaddr_storage address{};
    socklen_t length = 0;
    int family = AF_UNSPEC;
};

// What getaddrinfo gave: its result, errno right after it (for EAI_SYSTEM), and the list.
struct Lookup {
    int result = 0;
    int err = 0;
    AddrInfoList list;
};

Lookup lookUp(const std::string& host, int flags) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    hints.ai_flags = flags;
    addrinfo* raw = nullptr;
    Lookup lookup;
    lookup.result = ::getaddrinfo(host.c_str(), nullptr, &hints, &raw);
    lookup.err = errno;
    lookup.list.reset(raw);
    return lookup;
}

// The IPv4 and IPv6 addresses of a look-up, in its order (the system's order of preference).
std::vector<Endpoint> endpointsOf(const Lookup& lookup, std::uint16_t port) {
    if (lookup.result != 0) {
        throw addrInfoSocketError(lookup.result, lookup.err);
    }
    std::vector<Endpoint> endpoints;
    for (const addrinfo* ai = lookup.list.get(); ai != nullptr; ai = ai->ai_next) {
        Endpoint e;
        e.family = ai->ai_family;
        if (ai->ai_family == AF_INET && ai->ai_addrlen >= sizeof(sockaddr_in)) {
            e.length = sizeof(sockaddr_in);
            std::memcpy(&e.address, ai->ai_addr, e.length);
            reinterpret_cast<sockaddr_in*>(&e.address)->sin_port = htons(port);
        } else if (ai->ai_family == AF_INET6 && ai->ai_addrlen >= sizeof(sockaddr_in6)) {
            e.length = sizeof(sockaddr_in6);
            std::memcpy(&e.address, ai->ai_addr, e.length);
            reinterpret_cast<sockaddr_in6*>(&e.address)->sin6_port = htons(port);
        } else {
            continue;
        }
        endpoints.push_back(e);
    }
    if (endpoints.empty()) {
        throw output::socketError(output::wsa::kNoData);
    }
    return endpoints;
}

// The addresses for host: a dotted IPv4 address or an IPv6 address as it stands, any other
// text looked up for both families. The look-up runs on a thread of its own, so that a name
// server that never answers holds the connect no longer than its deadline.
std::vector<Endpoint> resolve(const std::string& host, std::uint16_t port,
                              Clock::time_point deadline, const std::function<bool()>& abandoned) {
    Endpoint dotted;
    auto& ipv4 = reinterpret_cast<sockaddr_in&>(dotted.address);
    if (::inet_pton(AF_INET, host.c_str(), &ipv4.sin_addr) == 1) {
        ipv4.sin_family = AF_INET;
        ipv4.sin_port = htons(port);
        dotted.length = sizeof ipv4;
        dotted.family = AF_INET;
        return {dotted};
    }
    // A C string would end at an embedded NUL and look up a different name.
    if (host.find('\0') != std::string::npos) {
        throw output::socketError(output::wsa::kHostNotFound);
    }
    // An IPv6 address ("::1", "fe80::1%eth0") needs no name server.
    const Lookup numeric = lookUp(host, AI_NUMERICHOST);
    if (numeric.result == 0) {
        return endpointsOf(numeric, port);
    }
    auto named =
        output::callInBackground<Lookup>([host] { return lookUp(host, 0); }, deadline, abandoned);
    if (!named) {
        // The look-up is part of the connect, and the connect ran out of time.
        throw errnoSocketError(ETIMEDOUT);
    }
    return endpointsOf(*named, port);
}

// Connects a non-blocking socket to e, waiting in short slices so that the abandon check is
// served; gives up with ETIMEDOUT at the deadline. Returns 0 or the errno of the failure.
int connectTo(int fd, const Endpoint& e, Clock::time_point deadline,
              const std::function<bool()>& abandoned) {
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&e.address), e.length) == 0) {
        return 0;
    }
    if (errno != EINPROGRESS && errno != EINTR) {
        return errno;
    }
    for (;;) {
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) {
            return ETIMEDOUT;
        }
        pollfd p{fd, POLLOUT, 0};
        const int ready = ::poll(
            &p, 1, static_cast<int>(std::min<decltype(left)>(left, output::kWaitSlice.count())));
        if (ready > 0) {
            int err = 0;
            socklen_t length = sizeof err;
            if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &length) != 0) {
                return errno;
            }
            return err;
        }
        if (ready < 0 && errno != EINTR) {
            return errno;
        }
        if (abandoned()) {
            throw output::ConnectAbandoned();
        }
    }
}

}  // namespace

SocketConnection::SocketConnection(std::chrono::milliseconds writeTimeout,
                                   std::chrono::milliseconds connectTimeout)
    : writeTimeout_(writeTimeout), connectTimeout_(connectTimeout) {}

void SocketConnection::connect(const std::string& host, std::int32_t port) {
    output::requireValidEndpoint(host, port);
    socket_.reset();
    holding_ = false;
    const auto deadline = Clock::now() + connectTimeout_;
    const std::function<bool()> abandon = [this] { return abandoned(); };
    const auto endpoints = resolve(host, static_cast<std::uint16_t>(port), deadline, abandon);
    // The addresses in the look-up's order; the first that answers wins. The error of the
    // last one tried is the one reported.
    int err = 0;
    for (const Endpoint& e : endpoints) {
        // Non-blocking from the start: the connect waits in slices, and from then on the
        // connected test and the writes never wait longer than they mean to.
        UniqueFd fd(::socket(e.family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, IPPROTO_TCP));
        if (!fd) {
            err = errno;  // for instance a family that this system does not offer
            continue;
        }
        err = connectTo(fd.get(), e, deadline, abandon);
        if (err == 0) {
            // Every line is meant to reach the lamps at once; without this the kernel would
            // hold back small lines until the previous one is acknowledged.
            const int on = 1;
            ::setsockopt(fd.get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
            socket_ = std::move(fd);
            return;
        }
        if (err == ETIMEDOUT) {
            break;  // the time is up for every address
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
