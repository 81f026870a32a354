#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/error.h"
#include "output/connection.h"

namespace rimglow::platform::win32 {

// The socket error the user reads for a Winsock error code: the program's own text for the
// code where it has one (the same on every platform), else the system's description.
Error winsockError(int code);

// The system's description of an error code, in UTF-8, without the line end it comes with;
// "Error <code>." when the system has none.
std::string systemDescription(int code);

// The lighting-server connection over a Winsock TCP socket, IPv4 or IPv6. The socket is
// non-blocking: a connect (host look-up included) waits in short slices, serving the abandon
// check, and fails as "Connection timed out." (10060) at the connect time-out; the connected
// test never waits, and a line that the network layer has not taken within the write
// time-out fails the same way. After any failure of a write or of the connected test the
// socket is closed: the failure is raised once, later calls find no connection.
class WinsockConnection final : public output::Connection {
  public:
    static constexpr std::chrono::milliseconds kDefaultWriteTimeout{5000};

    // Starts Winsock for the life of the object; throws rimglow::Error when it cannot.
    explicit WinsockConnection(std::chrono::milliseconds writeTimeout = kDefaultWriteTimeout,
                               std::chrono::milliseconds connectTimeout = kDefaultConnectTimeout);
    ~WinsockConnection() override;
    WinsockConnection(const WinsockConnection&) = delete;
    WinsockConnection& operator=(const WinsockConnection&) = delete;

    // Closes a connection that stands, then connects anew.
    void connect(const std::string& host, std::int32_t port) override;
    bool isConnected() override;
    // Sends nothing, silently, when there is no connection.
    void writeLine(std::string_view line) override;

  private:
    void close();
    // Closes the socket and raises the socket error for code.
    [[noreturn]] void fail(int code);
    // Waits until the socket can take bytes again; fails with 10060 at the deadline.
    void waitWritable(std::chrono::steady_clock::time_point deadline);

    // A Winsock SOCKET (an unsigned pointer-sized integer), kept without <winsock2.h>.
    std::uintptr_t socket_;
    std::chrono::milliseconds writeTimeout_;
    std::chrono::milliseconds connectTimeout_;
    std::string pending_;  // the line being written, kept to spare an allocation per line
};

}  // namespace rimglow::platform::win32
