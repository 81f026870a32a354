#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "monitor_core.h"
#include "platform/socket_server.h"

namespace rimglow::monitor {

// The monitor's server on 127.0.0.1 and a free port, running on a thread of its own, for
// tests and benchmarks that need a real lighting server on the other end of a connection.
// It records what arrives and can misbehave on request: stop reading, close, reset.
class BackgroundServer {
  public:
    using Duration = std::chrono::milliseconds;
    static constexpr Duration kWait{10000};

    // record: keep every received byte (a benchmark only counts them).
    explicit BackgroundServer(bool record = true);
    ~BackgroundServer();
    BackgroundServer(const BackgroundServer&) = delete;
    BackgroundServer& operator=(const BackgroundServer&) = delete;

    std::uint16_t port() const { return port_; }

    std::string received() const;  // every byte so far, all clients, in arrival order
    std::uint64_t receivedCount() const;
    std::vector<std::string> problems() const;
    int level(int channel) const;
    std::size_t acceptedCount() const;
    std::size_t closedCount() const;

    // Wait until so much has arrived (or happened); false when the time ran out first.
    bool waitForBytes(std::uint64_t count, Duration timeout = kWait) const;
    bool waitForAccepted(std::size_t count, Duration timeout = kWait) const;
    bool waitForClosed(std::size_t count, Duration timeout = kWait) const;
    bool waitForProblems(std::size_t count, Duration timeout = kWait) const;

    // Stops reading from the clients (their bytes pile up in the network buffers) until
    // resume. Returns once the server has stopped.
    void pause();
    void resume();
    // Ends every client connection; returns when they are closed.
    void closeClients(platform::SocketServer::CloseMode mode);

  private:
    class Recorder;
    void loop();
    // Runs action on the server's thread between two rounds and waits for it.
    void runOnServerThread(const std::function<void()>& action);
    bool waitFor(const std::function<bool()>& condition, Duration timeout) const;

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::unique_ptr<Recorder> recorder_;
    std::unique_ptr<platform::SocketServer> server_;
    std::uint16_t port_ = 0;
    std::deque<std::function<void()>> actions_;
    bool paused_ = false;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace rimglow::monitor
