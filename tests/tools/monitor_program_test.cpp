// Runs the real rimglow-monitor program with POSIX calls: for the contract
// (monitor_program_contract_test.cpp), and in the terminal cases that only POSIX has.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "common/posix/unique_fd.h"
#include "monitor_program_driver.h"
#include "platform/posix/socket_connection.h"

extern char** environ;

namespace rimglow::monitor {
namespace {

using namespace std::chrono_literals;

// Where the program's standard output and error go.
enum class Outlet {
    kPipes,           // a pipe each, both read by the test
    kStuckErrorPipe,  // a pipe each; the error pipe is full already and nobody reads it
    kOnePipe,         // one pipe for both, as "rimglow-monitor 2>&1 | less"
    kTerminal,        // a pseudo-terminal that is the program's controlling terminal, as in a shell
};

// The program as a child process, its standard output and error read through pipes or a
// pseudo-terminal.
class MonitorProcess {
  public:
    explicit MonitorProcess(const std::vector<std::string>& args, Outlet outlet = Outlet::kPipes,
                            const std::vector<std::string>& environment = {}) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        UniqueFd outWrite;
        UniqueFd errWrite;
        std::string terminal;
        if (outlet == Outlet::kTerminal) {
            out_.reset(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
            if (!out_ || ::grantpt(out_.get()) != 0 || ::unlockpt(out_.get()) != 0) {
                throw std::runtime_error("no pseudo-terminal");
            }
            terminal = ::ptsname(out_.get());
            // A session of its own, in which the terminal opened first becomes the controlling
            // one, and the program's group the foreground group.
            posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
            posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, terminal.c_str(), O_RDWR, 0);
            posix_spawn_file_actions_adddup2(&actions, STDIN_FILENO, STDOUT_FILENO);
            posix_spawn_file_actions_adddup2(&actions, STDIN_FILENO, STDERR_FILENO);
        } else {
            int outPipe[2];
            if (::pipe2(outPipe, O_CLOEXEC) != 0) {
                throw std::runtime_error("pipe");
            }
            out_.reset(outPipe[0]);
            outWrite.reset(outPipe[1]);
            if (outlet != Outlet::kOnePipe) {
                int errPipe[2];
                if (::pipe2(errPipe, O_CLOEXEC) != 0) {
                    throw std::runtime_error("pipe");
                }
                err_.reset(errPipe[0]);
                errWrite.reset(errPipe[1]);
            }
            if (outlet == Outlet::kStuckErrorPipe) {
                fillPipe(errWrite.get());
            }
            posix_spawn_file_actions_adddup2(&actions, outWrite.get(), STDOUT_FILENO);
            posix_spawn_file_actions_adddup2(
                &actions, outlet == Outlet::kOnePipe ? outWrite.get() : errWrite.get(),
                STDERR_FILENO);
        }
        std::vector<std::string> argv{RIMGLOW_MONITOR_PATH};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<char*> rawArgs;
        for (auto& a : argv) {
            rawArgs.push_back(a.data());
        }
        rawArgs.push_back(nullptr);
        // The test's own environment, less what decides the terminal's style, plus the given.
        std::vector<std::string> env;
        for (char** e = environ; *e != nullptr; ++e) {
            const std::string entry = *e;
            if (!entry.starts_with("TERM=") && !entry.starts_with("NO_COLOR=") &&
                !entry.starts_with("COLORTERM=")) {
                env.push_back(entry);
            }
        }
        env.insert(env.end(), environment.begin(), environment.end());
        std::vector<char*> rawEnv;
        for (auto& e : env) {
            rawEnv.push_back(e.data());
        }
        rawEnv.push_back(nullptr);
        const int result = ::posix_spawn(&pid_, RIMGLOW_MONITOR_PATH, &actions, &attributes,
                                         rawArgs.data(), rawEnv.data());
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
        if (result != 0) {
            throw std::runtime_error("cannot start " RIMGLOW_MONITOR_PATH);
        }
    }
    ~MonitorProcess() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }

    // Reads until the output or the error output holds text; false when it never came. With
    // one pipe or a terminal, both go to the output.
    bool waitForOutput(const std::string& text) { return waitFor(out_, outText, text); }
    bool waitForError(const std::string& text) {
        return err_ ? waitFor(err_, errText, text) : waitForOutput(text);
    }

    // The exit code after the given signal (0: none sent), or -1 when it did not exit.
    int exitCode(int signal = 0) {
        if (signal != 0) {
            ::kill(pid_, signal);
        }
        waitFor(out_, outText, "\x01");  // read to the end, so that it can never block on us
        if (err_) {
            waitFor(err_, errText, "\x01");
        }
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // The exit code if the program ends within the time after the signal, without reading any
    // more of its output; -2 when it is still running then.
    int exitCodeUnread(int signal, std::chrono::milliseconds limit) {
        ::kill(pid_, signal);
        const auto deadline = std::chrono::steady_clock::now() + limit;
        int status = 0;
        while (::waitpid(pid_, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                return -2;
            }
            std::this_thread::sleep_for(10ms);
        }
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // Types on the terminal, as a user at its keyboard.
    void type(std::string_view keys) {
        ASSERT_EQ(::write(out_.get(), keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
    }

    std::string outText;
    std::string errText;

  private:
    // Writes into a pipe until it takes no more, as a reader that hung would leave it.
    static void fillPipe(int fd) {
        const int flags = ::fcntl(fd, F_GETFL);
        ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
        const std::string block(4096, '.');
        while (::write(fd, block.data(), block.size()) > 0) {
        }
        ::fcntl(fd, F_SETFL, flags);
    }

    bool waitFor(const UniqueFd& fd, std::string& text, const std::string& wanted) {
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (text.find(wanted) == std::string::npos) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            pollfd p{fd.get(), POLLIN, 0};
            if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) {
                return false;
            }
            char buffer[4096];
            const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
            if (n <= 0) {
                return false;
            }
            text.append(buffer, static_cast<std::size_t>(n));
        }
        return true;
    }

    pid_t pid_ = -1;
    UniqueFd out_;
    UniqueFd err_;
};

// The port from the first line of plain output, or from the live panel's heading.
std::uint16_t listeningPort(
    MonitorProcess& monitor,
    const std::string& heading = "rimglow-monitor listening on 127.0.0.1:") {
    if (!monitor.waitForOutput(heading)) {
        return 0;
    }
    const auto at = monitor.outText.find(heading) + heading.size();
    if (!monitor.waitForOutput(" ") && !monitor.waitForOutput("\n")) {
        return 0;
    }
    return static_cast<std::uint16_t>(std::stoi(monitor.outText.substr(at)));
}

// Sends everything, waiting at most until the deadline for the other end to take it; how many
// bytes it took.
std::size_t sendAll(int fd, std::string_view bytes,
                    std::chrono::steady_clock::time_point deadline) {
    std::size_t sent = 0;
    while (sent < bytes.size() && std::chrono::steady_clock::now() < deadline) {
        pollfd p{fd, POLLOUT, 0};
        if (::poll(&p, 1, 100) <= 0) {
            continue;
        }
        const ssize_t n =
            ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
        } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
            break;
        }
    }
    return sent;
}

UniqueFd connectTo(std::uint16_t port) {
    UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        return UniqueFd();
    }
    return fd;
}

TEST(MonitorProgram, AReaderThatStopsReadingHoldsUpNeitherTheClientsNorCtrlC) {
    const struct {
        const char* what;
        Outlet outlet;
    } cases[] = {
        {"rimglow-monitor 2>&1 | less, paused", Outlet::kOnePipe},
        {"a terminal stopped with Ctrl+S", Outlet::kTerminal},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        MonitorProcess monitor({"--port", "0"}, c.outlet, {"TERM=xterm-256color"});
        const std::uint16_t port = c.outlet == Outlet::kTerminal
                                       ? listeningPort(monitor, "rimglow-monitor on 127.0.0.1:")
                                       : listeningPort(monitor);
        ASSERT_NE(port, 0) << monitor.outText;
        if (c.outlet == Outlet::kTerminal) {
            monitor.type("\x13");  // Ctrl+S
        }
        // From here on nobody reads the program's output.
        const UniqueFd talker = connectTo(port);
        const UniqueFd sender = connectTo(port);
        ASSERT_TRUE(talker && sender);
        std::string badLines;
        for (int k = 0; k < 20000; ++k) {
            badLines += "SC 1 999\r\n";
        }
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        EXPECT_EQ(sendAll(talker.get(), badLines, deadline), badLines.size());
        // More than the network buffers take in for a program that has stopped reading (the
        // sender's is kept small): it all goes only while the program goes on reading.
        const int sendBuffer = 64 * 1024;
        ::setsockopt(sender.get(), SOL_SOCKET, SO_SNDBUF, &sendBuffer, sizeof sendBuffer);
        std::string frames;
        while (frames.size() < (std::size_t{8} << 20)) {
            frames += "SC 1 10;SC 2 20;SC 3 30\r\n";
        }
        EXPECT_EQ(sendAll(sender.get(), frames, deadline), frames.size());
        EXPECT_EQ(monitor.exitCodeUnread(SIGINT, 5s), 0);
    }
}

TEST(MonitorProgram, TheSwatchesFollowTheTerminalAndNoColor) {
    const struct {
        std::vector<std::string> environment;
        std::string heading;  // what the first output starts with
        bool colour;
        bool escapes;
    } cases[] = {
        {{"TERM=xterm-256color", "COLORTERM=truecolor"}, "rimglow-monitor on", true, true},
        {{"TERM=xterm-256color", "COLORTERM=truecolor", "NO_COLOR=1"},
         "rimglow-monitor on",
         false,
         true},
        {{"TERM=vt100"}, "rimglow-monitor on", false, true},
        {{"TERM=dumb"}, "rimglow-monitor listening on", false, false},
        {{}, "rimglow-monitor listening on", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.environment));
        MonitorProcess monitor({"--port", "0"}, Outlet::kTerminal, c.environment);
        const std::uint16_t port = listeningPort(monitor, c.heading + " 127.0.0.1:");
        ASSERT_NE(port, 0) << monitor.outText;
        const auto client = monitorClient();
        client->connect("127.0.0.1", port);
        client->writeLine("SC 1 255;SC 2 128;SC 3 0");
        EXPECT_TRUE(monitor.waitForOutput("255")) << monitor.outText;
        EXPECT_EQ(monitor.exitCode(SIGTERM), 0);
        EXPECT_EQ(monitor.outText.find("\x1b[48;2;255;128;0m") != std::string::npos, c.colour)
            << monitor.outText;
        EXPECT_EQ(monitor.outText.find("\x1b[4") != std::string::npos, c.colour);
        EXPECT_EQ(monitor.outText.find('\x1b') != std::string::npos, c.escapes);
    }
}

// The program for the contract: pipes for its output and error, SIGTERM to end it.
class PosixRun final : public MonitorRun {
  public:
    PosixRun(const std::vector<std::string>& args, Outlet outlet) : process_(args, outlet) {}

    bool waitForOutput(const std::string& text) override { return process_.waitForOutput(text); }
    bool waitForError(const std::string& text) override { return process_.waitForError(text); }
    std::string outText() override { return process_.outText; }
    std::string errText() override { return process_.errText; }
    int exitCode() override { return process_.exitCode(); }
    int stop() override { return process_.exitCodeUnread(SIGTERM, 5s); }

  private:
    MonitorProcess process_;
};

}  // namespace

std::unique_ptr<MonitorRun> startMonitor(const std::vector<std::string>& args, ErrorPipe errors) {
    return std::make_unique<PosixRun>(
        args, errors == ErrorPipe::kStuck ? Outlet::kStuckErrorPipe : Outlet::kPipes);
}

std::unique_ptr<output::Connection> monitorClient() {
    return std::make_unique<platform::SocketConnection>();
}

const char* const kPortTakenFault = "Address already in use";

}  // namespace rimglow::monitor
