#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace rimglow::output {

// One TCP client connection to the lighting server. Blocking, on the user-interface thread.
// Failures are raised as rimglow::Error with the socket error text
// "Socket Error # <code>\r\n<description>".
class Connection {
  public:
    virtual ~Connection() = default;

    // Connects to host (dotted IPv4 or a name looked up for IPv4) and port. An empty host or
    // a port outside 1-65535 is refused before any network activity.
    virtual void connect(const std::string& host, std::int32_t port) = 0;

    // True while the connection stands. Polls without waiting, discards whatever the server
    // sent, notices an orderly close (then false for good). A network error is raised once;
    // the connection then counts as closed.
    virtual bool isConnected() = 0;

    // Appends CR LF and hands all bytes to the network before returning. A failure (also a
    // write that stalls for 5 seconds) is raised once; the connection then counts as closed.
    virtual void writeLine(std::string_view line) = 0;

    // As writeLine, for a line that the next line of the same frame follows at once: the
    // network layer may hold its bytes back so that the frame leaves in one packet, which
    // wakes the server once instead of once per line. The frame's last line goes through
    // writeLine, which sends everything held. The bytes themselves are the same.
    virtual void writeLineMoreFollows(std::string_view line) { writeLine(line); }
};

}  // namespace rimglow::output
