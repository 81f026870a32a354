#include "platform/win32/winsock_connection.h"

// <winsock2.h> must come before <windows.h>, which would otherwise bring the old Winsock 1.
// clang-format off
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
// clang-format on

#include <algorithm>
#include <climits>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "common/win32/wide_text.h"
#include "output/background_call.h"
#include "output/endpoint.h"
#include "output/socket_error.h"

namespace rimglow::platform::win32 {

namespace {

using Clock = std::chrono::steady_clock;

static_assert(sizeof(SOCKET) == sizeof(std::uintptr_t));

// The connected test reads at most this much per call, so that a server that talks without
// pause cannot hold the user-interface thread; the rest is read at the next test.
constexpr std::size_t kMaxDiscardPerTest = 1 << 20;

constexpr std::uintptr_t kNoSocket = INVALID_SOCKET;

}  // namespace

std::string systemDescription(int code) {
    wchar_t* buffer = nullptr;
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::wstring text(buffer != nullptr ? std::wstring_view(buffer, length) : std::wstring_view());
    ::LocalFree(buffer);
    while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' ')) {
        text.pop_back();
    }
    if (text.empty()) {
        return "Error " + std::to_string(code) + ".";
    }
    return toUtf8(text);
}

namespace {

// One address to try, of either family, with the port set.
struct Endpoint {
    sockaddr_storage address{};
    int length = 0;
    int family = AF_UNSPEC;
};

// What GetAddrInfoW gave: its result (a Winsock error code itself, 11001 for an unknown name)
// and the list.
struct Lookup {
    int result = 0;
    std::shared_ptr<ADDRINFOW> list;
};

Lookup lookUp(const std::wstring& host, int flags) {
    ADDRINFOW hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    hints.ai_flags = flags;
    ADDRINFOW* raw = nullptr;
    Lookup lookup;
    lookup.result = ::GetAddrInfoW(host.c_str(), nullptr, &hints, &raw);
    lookup.list.reset(raw, &::FreeAddrInfoW);
    return lookup;
}

// The IPv4 and IPv6 addresses of a look-up, in its order (the system's order of preference).
std::vector<Endpoint> endpointsOf(const Lookup& lookup, std::uint16_t port) {
    if (lookup.result != 0) {
        throw winsockError(lookup.result);
    }
    std::vector<Endpoint> endpoints;
    for (const ADDRINFOW* ai = lookup.list.get(); ai != nullptr; ai = ai->ai_next) {
        Endpoint e;
        e.family = ai->ai_family;
        if (ai->ai_family == AF_INET && ai->ai_addrlen >= sizeof(sockaddr_in)) {
            e.length = sizeof(sockaddr_in);
            std::memcpy(&e.address, ai->ai_addr, sizeof(sockaddr_in));
            reinterpret_cast<sockaddr_in*>(&e.address)->sin_port = ::htons(port);
        } else if (ai->ai_family == AF_INET6 && ai->ai_addrlen >= sizeof(sockaddr_in6)) {
            e.length = sizeof(sockaddr_in6);
            std::memcpy(&e.address, ai->ai_addr, sizeof(sockaddr_in6));
            reinterpret_cast<sockaddr_in6*>(&e.address)->sin6_port = ::htons(port);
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
        ipv4.sin_port = ::htons(port);
        dotted.length = sizeof ipv4;
        dotted.family = AF_INET;
        return {dotted};
    }
    // A C string would end at an embedded NUL and look up a different name.
    if (host.find('\0') != std::string::npos) {
        throw output::socketError(output::wsa::kHostNotFound);
    }
    // The host text is UTF-8; the W look-up takes every name the user can type.
    const std::optional<std::wstring> wideHost = toWide(host);
    if (!wideHost) {
        throw output::socketError(output::wsa::kHostNotFound);
    }
    // An IPv6 address ("::1", "fe80::1%4") needs no name server.
    const Lookup numeric = lookUp(*wideHost, AI_NUMERICHOST);
    if (numeric.result == 0) {
        return endpointsOf(numeric, port);
    }
    auto named = output::callInBackground<Lookup>([name = *wideHost] { return lookUp(name, 0); },
                                                  deadline, abandoned);
    if (!named) {
        // The look-up is part of the connect, and the connect ran out of time.
        throw winsockError(WSAETIMEDOUT);
    }
    return endpointsOf(*named, port);
}

// Connects a non-blocking socket to e, waiting in short slices so that the abandon check is
// served; gives up with 10060 at the deadline. Returns 0 or the Winsock error code.
int connectTo(SOCKET s, const Endpoint& e, Clock::time_point deadline,
              const std::function<bool()>& abandoned) {
    if (::connect(s, reinterpret_cast<const sockaddr*>(&e.address), e.length) == 0) {
        return 0;
    }
    const int code = ::WSAGetLastError();
    if (code != WSAEWOULDBLOCK) {
        return code;
    }
    for (;;) {
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) {
            return WSAETIMEDOUT;
        }
        const auto wait = std::min<decltype(left)>(left, output::kWaitSlice.count());
        fd_set writable;
        FD_ZERO(&writable);
        FD_SET(s, &writable);
        fd_set failed = writable;
        timeval timeout{0, static_cast<long>(wait) * 1000};
        const int ready = ::select(0, nullptr, &writable, &failed, &timeout);
        if (ready == SOCKET_ERROR) {
            return ::WSAGetLastError();
        }
        if (ready > 0) {
            // A failed connect shows in the error set; Winsock keeps its code in SO_ERROR.
            int err = 0;
            int length = sizeof err;
            if (FD_ISSET(s, &failed) && ::getsockopt(s, SOL_SOCKET, SO_ERROR,
                                                     reinterpret_cast<char*>(&err), &length) == 0) {
                return err != 0 ? err : WSAECONNREFUSED;
            }
            return 0;
        }
        if (abandoned()) {
            throw output::ConnectAbandoned();
        }
    }
}

void closeSocket(std::uintptr_t socket) {
    if (socket != kNoSocket) {
        ::closesocket(static_cast<SOCKET>(socket));
    }
}

}  // namespace

Error winsockError(int code) {
    const std::string_view known = output::socketErrorDescription(code);
    if (!known.empty()) {
        return output::socketError(code, known);
    }
    return output::socketError(code, systemDescription(code));
}

WinsockConnection::WinsockConnection(std::chrono::milliseconds writeTimeout,
                                     std::chrono::milliseconds connectTimeout)
    : socket_(kNoSocket), writeTimeout_(writeTimeout), connectTimeout_(connectTimeout) {
    WSADATA data{};
    const int result = ::WSAStartup(MAKEWORD(2, 2), &data);
    if (result != 0) {
        throw winsockError(result);
    }
}

WinsockConnection::~WinsockConnection() {
    close();
    ::WSACleanup();
}

void WinsockConnection::close() {
    closeSocket(std::exchange(socket_, kNoSocket));
}

void WinsockConnection::connect(const std::string& host, std::int32_t port) {
    output::requireValidEndpoint(host, port);
    close();
    const auto deadline = Clock::now() + connectTimeout_;
    const std::function<bool()> abandon = [this] { return abandoned(); };
    const auto endpoints = resolve(host, static_cast<std::uint16_t>(port), deadline, abandon);
    // The addresses in the look-up's order; the first that answers wins. The error of the
    // last one tried is the one reported.
    int code = 0;
    for (const Endpoint& e : endpoints) {
        // Not inherited by programs that this one might start.
        const SOCKET s = ::WSASocketW(e.family, SOCK_STREAM, IPPROTO_TCP, nullptr, 0,
                                      WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
        if (s == INVALID_SOCKET) {
            code = ::WSAGetLastError();  // for instance a family that this system does not offer
            continue;
        }
        // Non-blocking from the start: the connect waits in slices, and from then on the
        // connected test never waits and a write waits only as long as its time-out allows.
        u_long nonBlocking = 1;
        if (::ioctlsocket(s, FIONBIO, &nonBlocking) != 0) {
            code = ::WSAGetLastError();
            ::closesocket(s);
            throw winsockError(code);
        }
        try {
            code = connectTo(s, e, deadline, abandon);
        } catch (...) {
            ::closesocket(s);
            throw;
        }
        if (code != 0) {
            ::closesocket(s);
            if (code == WSAETIMEDOUT) {
                break;  // the time is up for every address
            }
            continue;
        }
        // Every line is meant to reach the lamps at once; without this the system would
        // hold back small lines until the previous one is acknowledged.
        const BOOL on = TRUE;
        ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
        socket_ = static_cast<std::uintptr_t>(s);
        return;
    }
    throw winsockError(code);
}

bool WinsockConnection::isConnected() {
    if (socket_ == kNoSocket) {
        return false;
    }
    // Read what has come (the server's bytes mean nothing to us) until the socket would
    // block, ends or reports its error.
    char discard[4096];
    std::size_t total = 0;
    while (total < kMaxDiscardPerTest) {
        const int n = ::recv(static_cast<SOCKET>(socket_), discard, sizeof discard, 0);
        if (n > 0) {
            total += static_cast<std::size_t>(n);
        } else if (n == 0) {
            close();  // closed by the server in an orderly way: silently gone
            return false;
        } else {
            const int code = ::WSAGetLastError();
            if (code == WSAEWOULDBLOCK) {
                return true;
            }
            fail(code);
        }
    }
    return true;
}

void WinsockConnection::writeLine(std::string_view line) {
    if (socket_ == kNoSocket) {
        return;
    }
    pending_.assign(line);
    pending_ += "\r\n";
    // One deadline for the whole line: a server that takes a byte now and then must not
    // stretch the wait without end.
    const auto deadline = Clock::now() + writeTimeout_;
    std::size_t sent = 0;
    while (sent < pending_.size()) {
        const int chunk = static_cast<int>(std::min<std::size_t>(pending_.size() - sent, INT_MAX));
        const int n = ::send(static_cast<SOCKET>(socket_), pending_.data() + sent, chunk, 0);
        if (n >= 0) {
            sent += static_cast<std::size_t>(n);
            continue;
        }
        const int code = ::WSAGetLastError();
        if (code != WSAEWOULDBLOCK) {
            fail(code);
        }
        waitWritable(deadline);
    }
}

void WinsockConnection::waitWritable(Clock::time_point deadline) {
    for (;;) {
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) {
            fail(WSAETIMEDOUT);
        }
        fd_set writable;
        FD_ZERO(&writable);
        FD_SET(static_cast<SOCKET>(socket_), &writable);
        fd_set failed = writable;
        const auto wait = std::min<decltype(left)>(left, INT_MAX / 1000);
        timeval timeout{static_cast<long>(wait / 1000), static_cast<long>(wait % 1000) * 1000};
        const int ready = ::select(0, nullptr, &writable, &failed, &timeout);
        if (ready > 0) {
            return;  // writable, or an error that the next send reports
        }
        if (ready == SOCKET_ERROR) {
            fail(::WSAGetLastError());
        }
    }
}

void WinsockConnection::fail(int code) {
    close();
    throw winsockError(code);
}

}  // namespace rimglow::platform::win32
