// Runs the real rimglow-monitor program.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "background_server.h"
#include "output/channel_commands.h"
#include "platform/posix/socket_connection.h"
#include "platform/posix/unique_fd.h"

extern char** environ;

namespace rimglow::monitor {
namespace {

using namespace std::chrono_literals;
using platform::UniqueFd;
using ::testing::HasSubstr;

// The program as a child process, its standard output and error read through pipes.
class MonitorProcess {
  public:
    explicit MonitorProcess(const std::vector<std::string>& args) {
        int outPipe[2];
        int errPipe[2];
        if (::pipe2(outPipe, O_CLOEXEC) != 0 || ::pipe2(errPipe, O_CLOEXEC) != 0) {
            throw std::runtime_error("pipe");
        }
        out_.reset(outPipe[0]);
        err_.reset(errPipe[0]);
        const UniqueFd outWrite(outPipe[1]);
        const UniqueFd errWrite(errPipe[1]);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, outWrite.get(), STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, errWrite.get(), STDERR_FILENO);
        std::vector<std::string> argv{RIMGLOW_MONITOR_PATH};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<char*> raw;
        for (auto& a : argv) {
            raw.push_back(a.data());
        }
        raw.push_back(nullptr);
        const int result =
            ::posix_spawn(&pid_, RIMGLOW_MONITOR_PATH, &actions, nullptr, raw.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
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

    // Reads until the output or the error output holds text; false when it never came.
    bool waitForOutput(const std::string& text) { return waitFor(out_, outText, text); }
    bool waitForError(const std::string& text) { return waitFor(err_, errText, text); }

    // The exit code after the given signal (0: none sent), or -1 when it did not exit.
    int exitCode(int signal = 0) {
        if (signal != 0) {
            ::kill(pid_, signal);
        }
        waitFor(out_, outText, "\x01");  // read to the end, so that it can never block on us
        waitFor(err_, errText, "\x01");
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    std::string outText;
    std::string errText;

  private:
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

std::uint16_t listeningPort(MonitorProcess& monitor) {
    const std::string heading = "rimglow-monitor listening on 127.0.0.1:";
    if (!monitor.waitForOutput(heading) || !monitor.waitForOutput("\n")) {
        return 0;
    }
    const auto at = monitor.outText.find(heading) + heading.size();
    return static_cast<std::uint16_t>(std::stoi(monitor.outText.substr(at)));
}

TEST(MonitorProgram, ShowsWhatRimglowSendsAndReportsBadLines) {
    MonitorProcess monitor({"--port", "0", "--start", "497"});
    const std::uint16_t port = listeningPort(monitor);
    ASSERT_NE(port, 0) << monitor.outText << monitor.errText;

    platform::SocketConnection connection;
    connection.connect("127.0.0.1", port);
    setup::Setup setup;
    setup.startaddressedit.setValue(497);
    setup.mergedcmd.checked = true;
    engine::Frame frame{};
    frame[0] = 255;
    frame[1] = 128;
    frame[14] = 9;
    output::SendChannelValues(connection, setup, frame);
    EXPECT_TRUE(
        monitor.waitForOutput("channels 497-511: centre 255 128 0 | left 0 0 0 | top 0 0 0 "
                              "| right 0 0 0 | bottom 0 0 9\n"))
        << monitor.outText;

    connection.writeLine("SC 497 999");
    EXPECT_TRUE(monitor.waitForError("line 2: value 999 in 'SC 497 999' is outside 0 to 255\n"))
        << monitor.errText;

    setup.mergedcmd.checked = false;
    frame[3] = 77;
    output::SendChannelValues(connection, setup, frame);
    EXPECT_TRUE(monitor.waitForOutput("centre 255 128 0 | left 77 0 0 |")) << monitor.outText;
    EXPECT_TRUE(connection.isConnected());

    EXPECT_EQ(monitor.exitCode(SIGTERM), 0);
}

TEST(MonitorProgram, CommandLineFaultsEndItWithAMessage) {
    BackgroundServer taken;
    const struct {
        std::vector<std::string> args;
        int code;
        std::string out;
        std::string err;
    } cases[] = {
        {{"--help"}, 0, "Usage: rimglow-monitor [--listen ADDR] [--port N] [--start N]", ""},
        {{"--port", "abc"},
         2,
         "",
         "rimglow-monitor: --port: 'abc' is not a whole number\nTry 'rimglow-monitor --help'."},
        {{"--listen", "999.1.1.1", "--port", "0"}, 1, "", "'999.1.1.1' is not an IPv4 address"},
        {{"--port", std::to_string(taken.port())}, 1, "", "Address already in use"},
    };
    for (const auto& c : cases) {
        MonitorProcess monitor(c.args);
        EXPECT_EQ(monitor.exitCode(), c.code) << c.args[0];
        EXPECT_THAT(monitor.outText, HasSubstr(c.out));
        EXPECT_THAT(monitor.errText, HasSubstr(c.err));
    }
}

}  // namespace
}  // namespace rimglow::monitor
