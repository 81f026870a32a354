#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "common/error.h"

// The monitor's server side, one declaration for every platform: the build links the
// implementation of its platform (posix/socket_server.cpp or win32/winsock_server.cpp). No
// OS types here, so that the monitor's core and its tests build unchanged on each.
namespace rimglow::platform {

// What a SocketServer reports, called on the thread that runs it.
class SocketServerHandler {
  public:
    virtual ~SocketServerHandler() = default;
    // A new client, with its address as "a.b.c.d:port".
    virtual void accepted(int client, const std::string& peer) = 0;
    // Bytes as they came; lines may be cut anywhere.
    virtual void received(int client, std::string_view bytes) = 0;
    // The client is gone: reason is empty when it closed the connection in an orderly way,
    // else it says what went wrong.
    virtual void closed(int client, const std::string& reason) = 0;
    // A failure of the server that does not end it (a client that could not be accepted).
    virtual void trouble(const std::string& text) = 0;
};

// Why a server could not listen, as far as the user can change it with an option.
enum class ListenFailure {
    kOther,
    kAddressInUse,         // another program listens on the port
    kAccessDenied,         // the port needs rights the user lacks
    kAddressNotAvailable,  // the address is none of this computer's
};

// The server could not listen; what() is the text the user reads.
class ListenError : public Error {
  public:
    ListenError(const std::string& text, ListenFailure failure) : Error(text), failure_(failure) {}
    ListenFailure failure() const { return failure_; }

  private:
    ListenFailure failure_;
};

// A small TCP server on one IPv4 address that accepts any number of clients and hands on
// what they send. Non-blocking sockets and one wait for all of them (poll, or select on
// Windows): whoever owns it calls runOnce again and again on one thread.
class SocketServer {
  public:
    enum class CloseMode { kOrderly, kReset };

    // Listens on address (dotted IPv4) and port (0 picks a free one). Raises ListenError
    // with a readable text when it cannot.
    SocketServer(const std::string& address, int port, SocketServerHandler& handler);
    ~SocketServer();
    SocketServer(const SocketServer&) = delete;
    SocketServer& operator=(const SocketServer&) = delete;

    const std::string& address() const;
    std::uint16_t port() const;
    std::size_t clientCount() const;

    // Waits up to timeout for clients or bytes, then accepts and reads what is there.
    void runOnce(std::chrono::milliseconds timeout);
    // Makes a runOnce that is waiting return at once. The only call that may come from
    // another thread.
    void wake();
    // Ends every client connection: orderly (what has arrived is read first, then a FIN),
    // or by a reset. Not from inside a handler call.
    void closeClients(CloseMode mode);

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace rimglow::platform
