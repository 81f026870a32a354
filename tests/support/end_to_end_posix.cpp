/*
 * Drives an end-to-end test of a spawned program. LineServer listens on a loopback port the kernel
 * picks, accepts one client and splits what it sends into CRLF-terminated lines, keeping leftover
 * bytes between calls. FrameReader turns lines into 15-value frames, either one ';'-separated line
 * per frame or 15 lines, and until reads frames until one matches. Program spawns the binary with
 * the current environment, optionally capturing stderr through a non-blocking pipe that
 * waitForExit drains while it polls.
 */
#include "support/end_to_end_posix.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

// The test process's environment, copied into the spawned program's.
extern char** environ;

namespace rimglow::test {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

LineServer::LineServer() {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel pick a free port, which getsockname then reports.
    address.sin_port = 0;
    if (listener_ < 0 ||
        bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener_, 1) != 0) {
        throw std::runtime_error("cannot listen on 127.0.0.1");
    }
    socklen_t length = sizeof address;
    getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
}

LineServer::~LineServer() {
    if (client_ >= 0) {
        close(client_);
    }
    close(listener_);
}

bool LineServer::accept(std::chrono::milliseconds timeout) {
    pollfd p{listener_, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(timeout.count())) != 1) {
        return false;
    }
    // A new client replaces the previous one, and its unread bytes are dropped with the buffer.
    if (client_ >= 0) {
        close(client_);
    }
    buffer_.clear();
    client_ = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    return client_ >= 0;
}

std::optional<std::string> LineServer::nextLine(std::chrono::milliseconds timeout) {
    // One deadline covers all reads, so a line arriving in several chunks still has only timeout
    // in total.
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        if (const auto end = buffer_.find("\r\n"); end != std::string::npos) {
            std::string line = buffer_.substr(0, end);
            buffer_.erase(0, end + 2);
            return line;
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        pollfd p{client_, POLLIN, 0};
        if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) != 1) {
            return std::nullopt;
        }
        char chunk[4096];
        const ssize_t n = read(client_, chunk, sizeof chunk);
        // End of stream or a read error ends the line as missing.
        if (n <= 0) {
            return std::nullopt;
        }
        buffer_.append(chunk, static_cast<std::size_t>(n));
    }
}

std::optional<Frame> FrameReader::next(std::chrono::milliseconds timeout) {
    Frame frame{};
    if (merged_) {
        const auto line = server_.nextLine(timeout);
        if (!line) {
            return std::nullopt;
        }
        std::vector<std::string> commands;
        std::stringstream parts(*line);
        for (std::string part; std::getline(parts, part, ';');) {
            commands.push_back(part);
        }
        // Each command is parsed with its 1-based position; a command without a value is recorded
        // as -1 after the expectation fails.
        EXPECT_EQ(commands.size(), 15u) << *line;
        for (std::size_t k = 0; k < 15 && k < commands.size(); ++k) {
            const auto v = commandValue(commands[k], static_cast<int>(k) + 1);
            EXPECT_TRUE(v.has_value()) << *line;
            frame[k] = v.value_or(-1);
        }
        return frame;
    }
    for (int k = 0; k < 15; ++k) {
        const auto line = server_.nextLine(timeout);
        if (!line) {
            return std::nullopt;
        }
        const auto v = commandValue(*line, k + 1);
        EXPECT_TRUE(v.has_value()) << "line " << k << ": " << *line;
        frame[static_cast<std::size_t>(k)] = v.value_or(-1);
    }
    return frame;
}

bool FrameReader::until(const Frame& expected, std::chrono::milliseconds timeout,
                        const std::function<void(const Frame&)>& seen) {
    const auto deadline = Clock::now() + timeout;
    while (Clock::now() < deadline) {
        // Each frame gets 2 s, so one silent gap ends the wait even when timeout is longer, and
        // the deadline is checked only between frames.
        const auto frame = next(2s);
        if (!frame) {
            return false;
        }
        if (seen) {
            seen(*frame);
        }
        // last_ keeps the latest frame so a failing test can show how far it got.
        last_ = *frame;
        if (*frame == expected) {
            return true;
        }
    }
    return false;
}

Program::Program(const std::string& path, Options options) {
    std::vector<std::string> variables;
    for (char** v = environ; *v != nullptr; ++v) {
        std::string variable = *v;
        // leak detection is switched off by appending to an existing ASAN_OPTIONS only; without
        // that variable nothing is added.
        if (!options.checkLeaks && variable.starts_with("ASAN_OPTIONS=")) {
            variable += ":detect_leaks=0";
        }
        variables.push_back(std::move(variable));
    }
    // env points into the strings of variables, which must stay unchanged until posix_spawn
    // returns.
    std::vector<char*> env;
    for (std::string& variable : variables) {
        env.push_back(variable.data());
    }
    env.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    int pipeFds[2] = {-1, -1};
    if (options.readErrors) {
        if (pipe2(pipeFds, O_CLOEXEC) != 0) {
            throw std::runtime_error("pipe");
        }
        errors_ = pipeFds[0];
        // Non-blocking so readErrors returns once the pipe is empty instead of waiting for the
        // program.
        fcntl(errors_, F_SETFL, O_NONBLOCK);
        // dup2 gives the child a standard error without close-on-exec, while both pipe ends
        // themselves close at exec.
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDERR_FILENO);
    }
    std::string program = path;
    char* argv[] = {program.data(), nullptr};
    const int result = posix_spawn(&pid_, path.c_str(), &actions, nullptr, argv, env.data());
    posix_spawn_file_actions_destroy(&actions);
    // The parent drops its write end so the read end reports end-of-file once the program exits.
    if (pipeFds[1] >= 0) {
        close(pipeFds[1]);
    }
    // posix_spawn returns an error number rather than setting errno.
    if (result != 0) {
        throw std::runtime_error("cannot start " + path);
    }
}

Program::~Program() {
    // A program not yet reaped by waitForExit is killed and reaped here.
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    if (errors_ >= 0) {
        close(errors_);
    }
}

void Program::signal(int number) {
    kill(pid_, number);
}

std::optional<int> Program::waitForExit(std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    while (Clock::now() < deadline) {
        // Draining while waiting keeps a program that writes much to stderr from blocking on a
        // full pipe.
        readErrors();
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            // Reaped, so the destructor sends no signal; the second read takes what was written
            // just before exit.
            pid_ = -1;
            readErrors();
            // A program ended by a signal gives -1.
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        std::this_thread::sleep_for(20ms);
    }
    return std::nullopt;
}

void Program::readErrors() {
    char chunk[4096];
    ssize_t n = 0;
    // Stops when the pipe is empty (read fails with EAGAIN) or closed (read returns 0).
    while (errors_ >= 0 && (n = read(errors_, chunk, sizeof chunk)) > 0) {
        errorText_.append(chunk, static_cast<std::size_t>(n));
    }
}

}  // namespace rimglow::test
