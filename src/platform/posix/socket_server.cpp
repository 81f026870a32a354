/*
 * Runs a single-threaded IPv4 TCP server that the caller drives by calling runOnce again and
 * again. Each round polls a wake pipe, the listening socket and every client socket, then hands
 * received bytes, new clients and closed clients to the SocketServerHandler. The constructor binds
 * and listens at once, so the real port is known as soon as it returns. wake only writes a byte to
 * the pipe, which ends a waiting runOnce early. closeClients ends every connection, either with a
 * reset or with an orderly shutdown.
 */
#include "platform/socket_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <vector>

#include "common/error.h"
#include "common/posix/unique_fd.h"

namespace rimglow::platform {

namespace {

using Clock = std::chrono::steady_clock;

// Bytes read from one client per round, so that one busy client cannot starve the others.
constexpr std::size_t kReadPerRound = 256 * 1024;
// How long accepting rests after the process ran out of descriptors or memory; the
// listening socket would otherwise stay readable and spin the loop.
constexpr std::chrono::seconds kAcceptRest{1};

// The system's text for err, or "error N" when none comes back; with the GNU strerror_r the text
// may or may not live in buffer.
std::string systemText(int err) {
    char buffer[256] = {};
    const char* text = ::strerror_r(err, buffer, sizeof buffer);
    return text != nullptr ? std::string(text) : "error " + std::to_string(err);
}

std::string peerText(const sockaddr_in& address) {
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &address.sin_addr, text, sizeof text);
    return std::string(text) + ":" + std::to_string(ntohs(address.sin_port));
}

// Only these three causes are told apart for the caller; every other errno becomes kOther.
ListenFailure listenFailure(int err) {
    switch (err) {
        case EADDRINUSE:
            return ListenFailure::kAddressInUse;
        case EACCES:
            return ListenFailure::kAccessDenied;
        case EADDRNOTAVAIL:
            return ListenFailure::kAddressNotAvailable;
        default:
            return ListenFailure::kOther;
    }
}

// An accepted client: the id passed to every handler call for it, and the socket it owns.
struct Client {
    int id;
    UniqueFd fd;
};

}  // namespace

// fds is rebuilt on each runOnce: the wake pipe at index 0, the listener at 1, then one entry per
// client in the order of clients.
struct SocketServer::Impl {
    explicit Impl(SocketServerHandler& h) : handler(h) {}

    void listen(const std::string& where, int requestedPort);
    void acceptAll();
    // Reads what the client sent; false when the client is gone.
    bool readClient(const Client& client);
    void drainWake();

    SocketServerHandler& handler;
    std::string address;
    std::uint16_t port = 0;
    UniqueFd listener;
    UniqueFd wakeRead;
    UniqueFd wakeWrite;
    std::vector<Client> clients;
    std::vector<pollfd> fds;
    int nextId = 1;
    // The default time point is the clock's epoch, so accepting is on from the start.
    Clock::time_point acceptRestUntil{};
};

// The port is checked before anything is opened. Only dotted IPv4 text is taken; an embedded NUL
// is refused because c_str would cut the name short there.
void SocketServer::Impl::listen(const std::string& where, int requestedPort) {
    const std::string endpoint = where + ":" + std::to_string(requestedPort);
    if (requestedPort < 0 || requestedPort > 65535) {
        throw ListenError("cannot listen on " + endpoint + ": the port must lie in 0 to 65535",
                          ListenFailure::kOther);
    }
    sockaddr_in bound{};
    bound.sin_family = AF_INET;
    bound.sin_port = htons(static_cast<std::uint16_t>(requestedPort));
    if (where.find('\0') != std::string::npos ||
        ::inet_pton(AF_INET, where.c_str(), &bound.sin_addr) != 1) {
        throw ListenError(
            "cannot listen on " + endpoint + ": '" + where + "' is not an IPv4 address (a.b.c.d)",
            ListenFailure::kOther);
    }
    // errno is read first, before the string building can change it.
    const auto failed = [&](const char* step) {
        const int err = errno;
        return ListenError("cannot listen on " + endpoint + ": " + step + ": " + systemText(err),
                           listenFailure(err));
    };
    listener.reset(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!listener) {
        throw failed("socket");
    }
    // A restarted server must not wait for the old connections' TIME_WAIT to pass.
    const int on = 1;
    ::setsockopt(listener.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (::bind(listener.get(), reinterpret_cast<const sockaddr*>(&bound), sizeof bound) != 0) {
        throw failed("bind");
    }
    if (::listen(listener.get(), SOMAXCONN) != 0) {
        throw failed("listen");
    }
    sockaddr_in actual{};
    socklen_t length = sizeof actual;
    if (::getsockname(listener.get(), reinterpret_cast<sockaddr*>(&actual), &length) != 0) {
        throw failed("getsockname");
    }
    address = where;
    // Read back from the socket, so a request for port 0 yields the port that the system chose.
    port = ntohs(actual.sin_port);

    // Both ends are non-blocking: a write from wake never blocks, and drainWake stops once the
    // pipe is empty.
    int pipeFds[2];
    if (::pipe2(pipeFds, O_NONBLOCK | O_CLOEXEC) != 0) {
        throw failed("pipe");
    }
    wakeRead.reset(pipeFds[0]);
    wakeWrite.reset(pipeFds[1]);
}

// Accepts until the non-blocking listener reports EAGAIN. Each client is added to clients before
// handler.accepted runs, so clientCount already includes it.
void SocketServer::Impl::acceptAll() {
    for (;;) {
        sockaddr_in peer{};
        socklen_t length = sizeof peer;
        UniqueFd fd(::accept4(listener.get(), reinterpret_cast<sockaddr*>(&peer), &length,
                              SOCK_NONBLOCK | SOCK_CLOEXEC));
        if (fd) {
            const int id = nextId++;
            clients.push_back(Client{id, std::move(fd)});
            handler.accepted(id, peerText(peer));
            continue;
        }
        const int err = errno;
        if (err == EAGAIN || err == EWOULDBLOCK) {
            return;
        }
        if (err == EINTR || err == ECONNABORTED || err == EPROTO) {
            continue;  // that client gave up before we took it; the next may be waiting
        }
        handler.trouble("cannot accept a client: " + systemText(err));
        // Until acceptRestUntil passes, runOnce leaves the listener out of poll.
        if (err == EMFILE || err == ENFILE || err == ENOBUFS || err == ENOMEM) {
            acceptRestUntil = Clock::now() + kAcceptRest;
        }
        return;
    }
}

// Reads at most 64 KiB per recv and stops after kReadPerRound (four full reads) even if more
// waits; poll reports the rest in the next round. This method reports the close itself, with an
// empty reason for an orderly end, and the caller drops the client.
bool SocketServer::Impl::readClient(const Client& client) {
    char buffer[64 * 1024];
    std::size_t total = 0;
    while (total < kReadPerRound) {
        const ssize_t n = ::recv(client.fd.get(), buffer, sizeof buffer, 0);
        if (n > 0) {
            total += static_cast<std::size_t>(n);
            handler.received(client.id, std::string_view(buffer, static_cast<std::size_t>(n)));
        } else if (n == 0) {
            handler.closed(client.id, {});
            return false;
        } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
            return true;
        } else if (errno != EINTR) {
            handler.closed(client.id, systemText(errno));
            return false;
        }
    }
    return true;
}

// Empties the pipe, so that a pile of wake-ups cannot keep poll ready round after round.
void SocketServer::Impl::drainWake() {
    char buffer[64];
    while (::read(wakeRead.get(), buffer, sizeof buffer) > 0) {
    }
}

// A failed listen raises ListenError, so no server exists without a bound socket.
SocketServer::SocketServer(const std::string& address, int port, SocketServerHandler& handler)
    : impl_(std::make_unique<Impl>(handler)) {
    impl_->listen(address, port);
}

SocketServer::~SocketServer() = default;

const std::string& SocketServer::address() const {
    return impl_->address;
}
std::uint16_t SocketServer::port() const {
    return impl_->port;
}
std::size_t SocketServer::clientCount() const {
    return impl_->clients.size();
}

// While accepting rests, the wait is cut to the end of the rest: with a 5000 ms timeout and 300 ms
// of rest left, poll waits at most 300 ms.
void SocketServer::runOnce(std::chrono::milliseconds timeout) {
    Impl& s = *impl_;
    const auto now = Clock::now();
    const bool accepting = now >= s.acceptRestUntil;
    if (!accepting) {
        timeout = std::min(timeout,
                           std::chrono::ceil<std::chrono::milliseconds>(s.acceptRestUntil - now));
    }
    s.fds.clear();
    s.fds.push_back({s.wakeRead.get(), POLLIN, 0});
    // A negative descriptor is left out by poll: the listener rests while accepting does.
    s.fds.push_back({accepting ? s.listener.get() : -1, POLLIN, 0});
    for (const auto& client : s.clients) {
        s.fds.push_back({client.fd.get(), POLLIN, 0});
    }
    constexpr std::size_t kFirstClient = 2;
    // A negative timeout becomes 0, so poll returns at once instead of waiting without end; values
    // above INT_MAX are clamped.
    const auto waitMs = std::clamp<std::chrono::milliseconds::rep>(timeout.count(), 0, INT_MAX);
    const int ready = ::poll(s.fds.data(), s.fds.size(), static_cast<int>(waitMs));
    if (ready <= 0) {
        return;  // nothing came, or a signal: the caller simply runs again
    }
    if (s.fds[0].revents != 0) {
        s.drainWake();
    }
    // Clients first: the indexes of fds match the clients as they were before accepting.
    std::vector<int> gone;
    // The ids of clients that are gone are collected and erased after the loop, so that client i
    // still matches fds entry i throughout.
    for (std::size_t i = 0; i < s.clients.size(); ++i) {
        if (s.fds[kFirstClient + i].revents != 0 && !s.readClient(s.clients[i])) {
            gone.push_back(s.clients[i].id);
        }
    }
    std::erase_if(s.clients, [&](const Client& c) {
        return std::find(gone.begin(), gone.end(), c.id) != gone.end();
    });
    // A left-out listener (descriptor -1) always has revents 0, so no accept happens while
    // resting.
    if (s.fds[1].revents != 0) {
        s.acceptAll();
    }
}

// A byte waiting in the pipe makes the current or next poll return.
void SocketServer::wake() {
    const char byte = 1;
    // A full pipe already holds a wake-up; nothing is lost when this write fails.
    [[maybe_unused]] const ssize_t written = ::write(impl_->wakeWrite.get(), &byte, 1);
}

// kReset sets a zero linger so that close sends a reset and drops unsent bytes. Otherwise pending
// input is read, the write half is shut down, and then the socket is closed. A client that
// readClient finds gone has already been reported, so it is not reported a second time.
void SocketServer::closeClients(CloseMode mode) {
    Impl& s = *impl_;
    for (auto& client : s.clients) {
        bool open = true;
        if (mode == CloseMode::kReset) {
            const linger abortive{1, 0};
            ::setsockopt(client.fd.get(), SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
        } else {
            // Closing a socket with unread bytes would send a reset; read them first.
            open = s.readClient(client);
            if (open) {
                ::shutdown(client.fd.get(), SHUT_WR);
            }
        }
        client.fd.reset();
        if (open) {
            s.handler.closed(client.id, mode == CloseMode::kReset ? "reset by this server"
                                                                  : "closed by this server");
        }
    }
    // Only the clients go; the listener and the wake pipe stay open for further rounds.
    s.clients.clear();
}

}  // namespace rimglow::platform
