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
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "output/endpoint.h"
#include "output/socket_error.h"
#include "platform/win32/wide_text.h"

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

struct AddrInfoDeleter {
    void operator()(addrinfo* list) const { ::freeaddrinfo(list); }
};
using AddrInfoList = std::unique_ptr<addrinfo, AddrInfoDeleter>;

// The IPv4 addresses for host: a dotted address as it stands, any other text looked up.
std::vector<sockaddr_in> resolveIPv4(const std::string& host, std::uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = ::htons(port);
    if (::inet_pton(AF_INET, host.c_str(), &address.sin_addr) == 1) {
        return {address};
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
    ADDRINFOW hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    ADDRINFOW* raw = nullptr;
    // GetAddrInfoW returns a Winsock error code itself (11001 for an unknown name).
    const int result = ::GetAddrInfoW(wideHost->c_str(), nullptr, &hints, &raw);
    const std::unique_ptr<ADDRINFOW, decltype(&::FreeAddrInfoW)> list(raw, &::FreeAddrInfoW);
    if (result != 0) {
        throw winsockError(result);
    }
    std::vector<sockaddr_in> addresses;
    for (const ADDRINFOW* ai = list.get(); ai != nullptr; ai = ai->ai_next) {
        if (ai->ai_family == AF_INET && ai->ai_addrlen >= sizeof(sockaddr_in)) {
            sockaddr_in found{};
            std::memcpy(&found, ai->ai_addr, sizeof found);
            found.sin_port = ::htons(port);
            addresses.push_back(found);
        }
    }
    if (addresses.empty()) {
        throw output::socketError(output::wsa::kNoData);
    }
    return addresses;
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

WinsockConnection::WinsockConnection(std::chrono::milliseconds writeTimeout)
    : socket_(kNoSocket), writeTimeout_(writeTimeout) {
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
    const auto addresses = resolveIPv4(host, static_cast<std::uint16_t>(port));
    int code = 0;
    for (const auto& address : addresses) {
        // Not inherited by programs that this one might start.
        const SOCKET s = ::WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0,
                                      WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
        if (s == INVALID_SOCKET) {
            throw winsockError(::WSAGetLastError());
        }
        if (::connect(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
            code = ::WSAGetLastError();
            ::closesocket(s);
            continue;
        }
        // Every line is meant to reach the lamps at once; without this the system would
        // hold back small lines until the previous one is acknowledged.
        const BOOL on = TRUE;
        ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
        // From here on no call may wait: the connected test polls, and a write waits only
        // as long as the write time-out allows.
        u_long nonBlocking = 1;
        if (::ioctlsocket(s, FIONBIO, &nonBlocking) != 0) {
            code = ::WSAGetLastError();
            ::closesocket(s);
            throw winsockError(code);
        }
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
