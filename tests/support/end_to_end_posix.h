#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "support/end_to_end_scene.h"

namespace rimglow::test {

// A lighting server on loopback (127.0.0.1, a free port) that hands out the lines it
// receives from its one client.
class LineServer {
  public:
    LineServer();
    ~LineServer();
    LineServer(const LineServer&) = delete;
    LineServer& operator=(const LineServer&) = delete;

    int port() const { return port_; }

    // Accepts the next client within the time (a second one replaces the first); false when
    // none came.
    bool accept(std::chrono::milliseconds timeout);
    // The next line without its CR LF; nothing when none came in time. A line must end in
    // CR LF: a lone LF stays part of the line and fails the comparison.
    std::optional<std::string> nextLine(std::chrono::milliseconds timeout);

  private:
    int listener_ = -1;
    int client_ = -1;
    int port_ = 0;
    std::string buffer_;
};

// Reads frames as the program sends them: fifteen lines, or one merged line, per frame, each
// command exactly "SC <channel> <value>" from channel 1 on.
class FrameReader {
  public:
    FrameReader(LineServer& server, bool merged) : server_(server), merged_(merged) {}

    std::optional<Frame> next(std::chrono::milliseconds timeout);
    // Reads until a frame equals the expected one; every frame read is handed to seen().
    bool until(const Frame& expected, std::chrono::milliseconds timeout,
               const std::function<void(const Frame&)>& seen = {});
    // The last frame read.
    const Frame& last() const { return last_; }

  private:
    LineServer& server_;
    bool merged_;
    Frame last_{};
};

// The program, started as a user starts it, with this process's environment; killed when the
// object goes if it still runs.
class Program {
  public:
    struct Options {
        // Its standard error goes into a pipe that errors() reads.
        bool readErrors = false;
        // LeakSanitizer's check at its end (in a sanitizer build).
        bool checkLeaks = true;
    };
    explicit Program(const std::string& path) : Program(path, Options{}) {}
    Program(const std::string& path, Options options);
    ~Program();
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    void signal(int number);
    // The exit status once the program has ended (-1 when a signal ended it), or nothing when
    // it runs on past the time.
    std::optional<int> waitForExit(std::chrono::milliseconds timeout);
    // What it wrote to standard error so far (with Options::readErrors).
    const std::string& errors() const { return errorText_; }

  private:
    void readErrors();

    pid_t pid_ = -1;
    int errors_ = -1;
    std::string errorText_;
};

}  // namespace rimglow::test
