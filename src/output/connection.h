#pragma once

#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

namespace rimglow::output {

// Ends a connect that nobody waits for any more: the window is being closed or the session
// ends. It is no failure to report; the client stays unconnected.
class ConnectAbandoned final : public std::exception {
  public:
    const char* what() const noexcept override { return "connect abandoned"; }
};

// One TCP client connection to the lighting server, on the user-interface thread.
// Failures are raised as rimglow::Error with the socket error text
// "Socket Error # <code>\r\n<description>".
class Connection {
  public:
    // How long a connect may take, host look-up included, before it fails as "Connection
    // timed out." (10060): about what Windows' own connect attempt allows before it gives up,
    // so that the program behaves alike on every platform.
    static constexpr std::chrono::milliseconds kDefaultConnectTimeout{21000};

    // Asked every few tens of milliseconds while a connect waits for the host look-up or the
    // server's answer; true ends the wait, and connect raises ConnectAbandoned. The check
    // must call nothing that could use this connection.
    using AbandonCheck = std::function<bool()>;

    virtual ~Connection() = default;

    // Connects to host (an IPv4 or IPv6 address, or a name looked up for both) and port,
    // trying the addresses in order until one answers. An empty host or a port outside
    // 1-65535 is refused before any network activity. Waits at most the connect time-out,
    // serving the abandon check meanwhile.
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

    void setAbandonCheck(AbandonCheck check) { abandonCheck_ = std::move(check); }

  protected:
    // Whether the connect under way is to end now.
    bool abandoned() const { return abandonCheck_ && abandonCheck_(); }

  private:
    AbandonCheck abandonCheck_;
};

}  // namespace rimglow::output
