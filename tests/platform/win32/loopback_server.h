#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/loopback_peer.h"

namespace rimglow::test {

// A lighting server stand-in for the Windows tests: Winsock on 127.0.0.1 and a free port, on a
// thread of its own. It records every byte that arrives and misbehaves on request: stops
// reading, closes its clients in an orderly way or with a reset.
class LoopbackServer {
  public:
    using Duration = std::chrono::milliseconds;
    static constexpr Duration kWait{10000};

    enum class CloseMode { Orderly, Reset };
    // Where it listens: 127.0.0.1 or ::1.
    enum class Family { IPv4, IPv6 };

    // Throws std::runtime_error when it cannot listen (for IPv6: a machine without ::1).
    explicit LoopbackServer(Family family = Family::IPv4);
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    std::uint16_t port() const { return port_; }

    std::string received() const;  // every byte so far, all clients, in arrival order
    std::size_t receivedCount() const;
    std::size_t acceptedCount() const;
    // The complete lines (without CR LF) received so far.
    std::vector<std::string> lines() const;

    // Wait until so much has arrived (or happened); false when the time ran out first.
    bool waitForBytes(std::size_t count, Duration timeout = kWait) const;
    bool waitForAccepted(std::size_t count, Duration timeout = kWait) const;
    bool waitFor(const std::function<bool()>& condition, Duration timeout = kWait) const;

    // Stops reading from the clients (their bytes pile up in the network buffers) until
    // resume.
    void pause();
    void resume();
    // Ends every client connection; returns when they are closed.
    void closeClients(CloseMode mode);

  private:
    void loop();

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    // Listens (and keeps Winsock started) for the server's life.
    LoopbackPeer listening_;
    std::uintptr_t listener_;
    std::vector<std::uintptr_t> clients_;
    std::uint16_t port_ = 0;
    std::string received_;
    std::size_t accepted_ = 0;
    bool paused_ = false;
    bool closeRequested_ = false;
    CloseMode closeMode_ = CloseMode::Orderly;
    bool stopping_ = false;
    std::thread thread_;
};

// Winsock started for the life of the object (tests that use sockets of their own).
class WinsockSession {
  public:
    WinsockSession();
    ~WinsockSession();
    WinsockSession(const WinsockSession&) = delete;
    WinsockSession& operator=(const WinsockSession&) = delete;
};

}  // namespace rimglow::test
