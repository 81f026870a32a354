// The monitor's server on Winsock: the same behaviour and texts as the POSIX one, with WSAPoll
// in place of poll and a loopback datagram socket in place of the wake-up pipe.
#include "platform/socket_server.h"

// <winsock2.h> must come before <windows.h>, which would otherwise bring the old Winsock 1.
// clang-format off
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
// clang-format on

#include <algorithm>
#include <climits>
#include <utility>
#include <vector>

#include "output/socket_error.h"
#include "platform/win32/winsock_connection.h"

namespace rimglow::platform {

namespace {

using Clock = std::chrono::steady_clock;

// Bytes read from one client per round, so that one busy client cannot starve the others.
constexpr std::size_t kReadPerRound = 256 * 1024;
// How long accepting rests after the system ran out of sockets or memory; the listening
// socket would otherwise stay readable and spin the loop.
constexpr std::chrono::seconds kAcceptRest{1};

// The text for a Winsock error code: the same words as the POSIX server's (the program's own
// table, without its closing period), else the system's.
std::string systemText(int code) {
    std::string_view known = output::socketErrorDescription(code);
    if (known.empty()) {
        return win32::systemDescription(code);
    }
    if (known.ends_with('.')) {
        known.remove_suffix(1);
    }
    return std::string(known);
}

std::string peerText(const sockaddr_in& address) {
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &address.sin_addr, text, sizeof text);
    return std::string(text) + ":" + std::to_string(::ntohs(address.sin_port));
}

ListenFailure listenFailure(int code) {
    switch (code) {
        case WSAEADDRINUSE:
            return ListenFailure::kAddressInUse;
        case WSAEADDRNOTAVAIL:
            return ListenFailure::kAddressNotAvailable;
        default:
            // An access denied here is a port that the system keeps for itself or another
            // program holds exclusively, not a question of rights the user could take.
            return ListenFailure::kOther;
    }
}

// Owns one socket.
class UniqueSocket {
  public:
    UniqueSocket() = default;
    explicit UniqueSocket(SOCKET s) : socket_(s) {}
    ~UniqueSocket() { reset(); }
    UniqueSocket(UniqueSocket&& other) noexcept
        : socket_(std::exchange(other.socket_, INVALID_SOCKET)) {}
    UniqueSocket& operator=(UniqueSocket&& other) noexcept {
        if (this != &other) {
            reset(std::exchange(other.socket_, INVALID_SOCKET));
        }
        return *this;
    }
    UniqueSocket(const UniqueSocket&) = delete;
    UniqueSocket& operator=(const UniqueSocket&) = delete;

    SOCKET get() const { return socket_; }
    explicit operator bool() const { return socket_ != INVALID_SOCKET; }
    void reset(SOCKET s = INVALID_SOCKET) {
        if (socket_ != INVALID_SOCKET) {
            ::closesocket(socket_);
        }
        socket_ = s;
    }

  private:
    SOCKET socket_ = INVALID_SOCKET;
};

bool setNonBlocking(SOCKET s) {
    u_long on = 1;
    return ::ioctlsocket(s, FIONBIO, &on) == 0;
}

struct Client {
    int id;
    UniqueSocket socket;
};

}  // namespace

struct SocketServer::Impl {
    explicit Impl(SocketServerHandler& h) : handler(h) {}
    ~Impl() {
        clients.clear();
        listener.reset();
        wakeSocket.reset();
        if (started) {
            ::WSACleanup();
        }
    }
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;

    void listen(const std::string& where, int requestedPort);
    void acceptAll();
    // Reads what the client sent; false when the client is gone.
    bool readClient(const Client& client);
    void drainWake();

    SocketServerHandler& handler;
    bool started = false;
    std::string address;
    std::uint16_t port = 0;
    UniqueSocket listener;
    // A datagram socket on loopback that wake() sends to: a wait on sockets cannot also
    // wait on an event, so the wake-up comes as one of them.
    UniqueSocket wakeSocket;
    sockaddr_in wakeAddress{};
    std::vector<Client> clients;
    std::vector<WSAPOLLFD> fds;
    int nextId = 1;
    Clock::time_point acceptRestUntil{};
};

void SocketServer::Impl::listen(const std::string& where, int requestedPort) {
    const std::string endpoint = where + ":" + std::to_string(requestedPort);
    if (requestedPort < 0 || requestedPort > 65535) {
        throw ListenError("cannot listen on " + endpoint + ": the port must lie in 0 to 65535",
                          ListenFailure::kOther);
    }
    sockaddr_in bound{};
    bound.sin_family = AF_INET;
    bound.sin_port = ::htons(static_cast<std::uint16_t>(requestedPort));
    if (where.find('\0') != std::string::npos ||
        ::inet_pton(AF_INET, where.c_str(), &bound.sin_addr) != 1) {
        throw ListenError(
            "cannot listen on " + endpoint + ": '" + where + "' is not an IPv4 address (a.b.c.d)",
            ListenFailure::kOther);
    }
    const auto failed = [&](const char* step, int code) {
        return ListenError("cannot listen on " + endpoint + ": " + step + ": " + systemText(code),
                           listenFailure(code));
    };
    WSADATA data{};
    if (const int result = ::WSAStartup(MAKEWORD(2, 2), &data); result != 0) {
        throw failed("WSAStartup", result);
    }
    started = true;
    // Not inherited by programs that this one might start.
    const auto newSocket = [](int type, int protocol) {
        return UniqueSocket(::WSASocketW(AF_INET, type, protocol, nullptr, 0,
                                         WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT));
    };
    listener = newSocket(SOCK_STREAM, IPPROTO_TCP);
    if (!listener) {
        throw failed("socket", ::WSAGetLastError());
    }
    // Unlike on POSIX systems, SO_REUSEADDR here would let a second server take a port that is
    // in use; exclusive use makes a taken port fail as it does there.
    const BOOL on = TRUE;
    ::setsockopt(listener.get(), SOL_SOCKET, SO_EXCLUSIVEADDRUSE,
                 reinterpret_cast<const char*>(&on), sizeof on);
    if (::bind(listener.get(), reinterpret_cast<const sockaddr*>(&bound), sizeof bound) != 0) {
        throw failed("bind", ::WSAGetLastError());
    }
    if (::listen(listener.get(), SOMAXCONN) != 0) {
        throw failed("listen", ::WSAGetLastError());
    }
    if (!setNonBlocking(listener.get())) {
        throw failed("ioctlsocket", ::WSAGetLastError());
    }
    sockaddr_in actual{};
    int length = sizeof actual;
    if (::getsockname(listener.get(), reinterpret_cast<sockaddr*>(&actual), &length) != 0) {
        throw failed("getsockname", ::WSAGetLastError());
    }
    address = where;
    port = ::ntohs(actual.sin_port);

    wakeSocket = newSocket(SOCK_DGRAM, IPPROTO_UDP);
    sockaddr_in loopback{};
    loopback.sin_family = AF_INET;
    loopback.sin_addr.s_addr = ::htonl(INADDR_LOOPBACK);
    int wakeLength = sizeof wakeAddress;
    if (!wakeSocket ||
        ::bind(wakeSocket.get(), reinterpret_cast<const sockaddr*>(&loopback), sizeof loopback) !=
            0 ||
        ::getsockname(wakeSocket.get(), reinterpret_cast<sockaddr*>(&wakeAddress), &wakeLength) !=
            0 ||
        !setNonBlocking(wakeSocket.get())) {
        throw failed("wake-up socket", ::WSAGetLastError());
    }
}

void SocketServer::Impl::acceptAll() {
    for (;;) {
        sockaddr_in peer{};
        int length = sizeof peer;
        UniqueSocket s(::accept(listener.get(), reinterpret_cast<sockaddr*>(&peer), &length));
        if (s) {
            // An accepted socket takes the listener's mode; set it all the same, as the wait
            // relies on it.
            setNonBlocking(s.get());
            ::SetHandleInformation(reinterpret_cast<HANDLE>(s.get()), HANDLE_FLAG_INHERIT, 0);
            const int id = nextId++;
            clients.push_back(Client{id, std::move(s)});
            handler.accepted(id, peerText(peer));
            continue;
        }
        const int code = ::WSAGetLastError();
        if (code == WSAEWOULDBLOCK) {
            return;
        }
        if (code == WSAEINTR || code == WSAECONNRESET || code == WSAECONNABORTED) {
            continue;  // that client gave up before we took it; the next may be waiting
        }
        handler.trouble("cannot accept a client: " + systemText(code));
        if (code == WSAEMFILE || code == WSAENOBUFS) {
            acceptRestUntil = Clock::now() + kAcceptRest;
        }
        return;
    }
}

bool SocketServer::Impl::readClient(const Client& client) {
    char buffer[64 * 1024];
    std::size_t total = 0;
    while (total < kReadPerRound) {
        const int n = ::recv(client.socket.get(), buffer, sizeof buffer, 0);
        if (n > 0) {
            total += static_cast<std::size_t>(n);
            handler.received(client.id, std::string_view(buffer, static_cast<std::size_t>(n)));
            continue;
        }
        if (n == 0) {
            handler.closed(client.id, {});
            return false;
        }
        const int code = ::WSAGetLastError();
        if (code == WSAEWOULDBLOCK) {
            return true;
        }
        if (code != WSAEINTR) {
            handler.closed(client.id, systemText(code));
            return false;
        }
    }
    return true;
}

void SocketServer::Impl::drainWake() {
    char buffer[64];
    while (::recv(wakeSocket.get(), buffer, sizeof buffer, 0) > 0) {
    }
}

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

void SocketServer::runOnce(std::chrono::milliseconds timeout) {
    Impl& s = *impl_;
    const auto now = Clock::now();
    const bool accepting = now >= s.acceptRestUntil;
    if (!accepting) {
        timeout = std::min(timeout,
                           std::chrono::ceil<std::chrono::milliseconds>(s.acceptRestUntil - now));
    }
    s.fds.clear();
    s.fds.push_back({s.wakeSocket.get(), POLLRDNORM, 0});
    for (const auto& client : s.clients) {
        s.fds.push_back({client.socket.get(), POLLRDNORM, 0});
    }
    // The listener last, and only while accepting: it rests otherwise.
    if (accepting) {
        s.fds.push_back({s.listener.get(), POLLRDNORM, 0});
    }
    constexpr std::size_t kFirstClient = 1;
    const std::size_t listenerAt = kFirstClient + s.clients.size();
    const auto waitMs = std::clamp<std::chrono::milliseconds::rep>(timeout.count(), 0, INT_MAX);
    const int ready =
        ::WSAPoll(s.fds.data(), static_cast<ULONG>(s.fds.size()), static_cast<INT>(waitMs));
    if (ready <= 0) {
        return;  // nothing came, or a failure of the wait: the caller simply runs again
    }
    if (s.fds[0].revents != 0) {
        s.drainWake();
    }
    // Clients first: the indexes of fds match the clients as they were before accepting.
    std::vector<int> gone;
    for (std::size_t i = 0; i < s.clients.size(); ++i) {
        if (s.fds[kFirstClient + i].revents != 0 && !s.readClient(s.clients[i])) {
            gone.push_back(s.clients[i].id);
        }
    }
    std::erase_if(s.clients, [&](const Client& c) {
        return std::find(gone.begin(), gone.end(), c.id) != gone.end();
    });
    if (accepting && s.fds[listenerAt].revents != 0) {
        s.acceptAll();
    }
}

void SocketServer::wake() {
    const char byte = 1;
    // A full buffer already holds a wake-up; nothing is lost when this send fails.
    ::sendto(impl_->wakeSocket.get(), &byte, 1, 0,
             reinterpret_cast<const sockaddr*>(&impl_->wakeAddress), sizeof impl_->wakeAddress);
}

void SocketServer::closeClients(CloseMode mode) {
    Impl& s = *impl_;
    for (auto& client : s.clients) {
        bool open = true;
        if (mode == CloseMode::kReset) {
            const linger abortive{1, 0};
            ::setsockopt(client.socket.get(), SOL_SOCKET, SO_LINGER,
                         reinterpret_cast<const char*>(&abortive), sizeof abortive);
        } else {
            // Closing a socket with unread bytes would send a reset; read them first.
            open = s.readClient(client);
            if (open) {
                ::shutdown(client.socket.get(), SD_SEND);
            }
        }
        client.socket.reset();
        if (open) {
            s.handler.closed(client.id, mode == CloseMode::kReset ? "reset by this server"
                                                                  : "closed by this server");
        }
    }
    s.clients.clear();
}

}  // namespace rimglow::platform
