#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/posix/unique_fd.h"
#include "output/connection.h"

namespace rimglow::platform {

// The lighting-server connection over a TCP socket, IPv4 or IPv6. A connect (host look-up
// included) that has not succeeded within the connect time-out, or a line that the network
// layer has not taken within the write time-out, fails as "Connection timed out." (10060). After
// any failure of a write or of the connected test the socket is closed: the failure is raised once,
// later calls find no connection.
class SocketConnection final : public output::Connection {
  public:
    static constexpr std::chrono::milliseconds kDefaultWriteTimeout{5000};

    explicit SocketConnection(std::chrono::milliseconds writeTimeout = kDefaultWriteTimeout,
                              std::chrono::milliseconds connectTimeout = kDefaultConnectTimeout);

    // Closes a connection that stands, then connects anew.
    void connect(const std::string& host, std::int32_t port) override;
    bool isConnected() override;
    // Sends nothing, silently, when there is no connection.
    void writeLine(std::string_view line) override;
    // The line's bytes are handed to the network layer marked as followed by more (MSG_MORE),
    // so that it waits for the next line and sends them together.
    void writeLineMoreFollows(std::string_view line) override;

  private:
    // Closes the socket and raises the socket error for err.
    [[noreturn]] void fail(int err);
    // Waits until the socket can take bytes again; fails with ETIMEDOUT at the deadline.
    void waitWritable(std::chrono::steady_clock::time_point deadline);
    // The line and CR LF, with these send flags on top of the usual ones.
    void send(std::string_view line, int flags);

    UniqueFd socket_;
    std::chrono::milliseconds writeTimeout_;
    std::chrono::milliseconds connectTimeout_;
    std::string pending_;   // the line being written, kept to spare an allocation per line
    bool holding_ = false;  // bytes marked as followed by more may wait in the network layer
};

}  // namespace rimglow::platform
