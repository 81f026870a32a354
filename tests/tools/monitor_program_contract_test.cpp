// What the real rimglow-monitor program does on every platform: the same cases, run against
// the program as each platform starts it (monitor_program_driver.h).
#include <chrono>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "background_server.h"
#include "monitor_program_driver.h"
#include "output/channel_commands.h"
#include "setup/setup_values.h"

namespace rimglow::monitor {
namespace {

using ::testing::HasSubstr;

// The port from the first line of plain output.
std::uint16_t listeningPort(MonitorRun& monitor) {
    // Waits for the heading and then for a newline, so the whole number has arrived; stoi stops at
    // the newline, turning "...127.0.0.1:40123\n" into 40123. 0 means either wait failed.
    const std::string heading = "rimglow-monitor listening on 127.0.0.1:";
    if (!monitor.waitForOutput(heading) || !monitor.waitForOutput("\n")) {
        return 0;
    }
    const std::string text = monitor.outText();
    return static_cast<std::uint16_t>(std::stoi(text.substr(text.find(heading) + heading.size())));
}

TEST(MonitorProgram, ShowsWhatRimglowSendsAndReportsBadLines) {
    // Port 0 lets the system pick a free port; --start 497 makes the shown channels begin where
    // the setup's start address puts the frame.
    const auto monitor = startMonitor({"--port", "0", "--start", "497"});
    const std::uint16_t port = listeningPort(*monitor);
    ASSERT_NE(port, 0) << monitor->outText() << monitor->errText();

    const auto connection = monitorClient();
    connection->connect("127.0.0.1", port);
    setup::Setup setup;
    // Frame indices 0, 1 and 14 land on channels 497, 498 and 511: the first two centre values and
    // the last bottom value of the fifteen shown.
    setup.startaddressedit.setValue(497);
    setup.mergedcmd.checked = true;
    engine::Frame frame{};
    frame[0] = 255;
    frame[1] = 128;
    frame[14] = 9;
    output::SendChannelValues(*connection, setup, frame);
    EXPECT_TRUE(
        monitor->waitForOutput("channels 497-511: centre 255 128 0 | left 0 0 0 | top 0 0 0 "
                               "| right 0 0 0 | bottom 0 0 9\n"))
        << monitor->outText();

    connection->writeLine("SC 497 999");
    EXPECT_TRUE(monitor->waitForError("line 2: value 999 in 'SC 497 999' is outside 0 to 255\n"))
        << monitor->errText();

    // Sent the other way, the frame must show the same levels, with index 3 as left's first value
    // and the connection kept open.
    setup.mergedcmd.checked = false;
    frame[3] = 77;
    output::SendChannelValues(*connection, setup, frame);
    EXPECT_TRUE(monitor->waitForOutput("centre 255 128 0 | left 77 0 0 |")) << monitor->outText();
    EXPECT_TRUE(connection->isConnected());

    // The end that a user at the console brings about goes through the normal path.
    EXPECT_EQ(monitor->stop(), 0);
}

TEST(MonitorProgram, CommandLineFaultsEndItWithAMessage) {
    // Holds a port so that one case meets a port already taken. The codes: 0 for help and version,
    // 2 for a usage fault, 1 for a failure at start.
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
        {{"--port", std::to_string(taken.port())},
         1,
         "",
         std::string(kPortTakenFault) +
             "\nAnother program (a lighting server, or another "
             "rimglow-monitor) is listening on port " +
             std::to_string(taken.port()) +
             ". Pick another port with --port N (0 picks any free one), and enter the same port "
             "under \"Port:\" in Rimglow-Setup.\n"},
        {{"--version"}, 0, "rimglow-monitor " RIMGLOW_VERSION "\n", ""},
    };
    // An empty expected text is a substring of any output, so "" leaves that stream unchecked.
    for (const auto& c : cases) {
        const auto monitor = startMonitor(c.args);
        EXPECT_EQ(monitor->exitCode(), c.code) << c.args[0];
        EXPECT_THAT(monitor->outText(), HasSubstr(c.out));
        EXPECT_THAT(monitor->errText(), HasSubstr(c.err));
    }
}

TEST(MonitorProgram, TheLevelsGoOnWhenNobodyReadsTheMessages) {
    // The error pipe is full before the program starts, so the message for the bad line can never
    // be written.
    const auto monitor = startMonitor({"--port", "0"}, ErrorPipe::kStuck);
    const std::uint16_t port = listeningPort(*monitor);
    ASSERT_NE(port, 0) << monitor->outText();
    const auto client = monitorClient();
    client->connect("127.0.0.1", port);
    // A bad line: its message waits for the error pipe, which never takes it.
    client->writeLine("SC 1 999");
    // The third line sets only channels 4 and 2, so channels 1 and 3 keep 7 and 9 from the line
    // before.
    const struct {
        std::string frame;
        std::string shown;
    } frames[] = {
        {"SC 1 201;SC 2 202;SC 3 203", "centre 201 202 203 |"},
        {"SC 1 7;SC 2 8;SC 3 9", "centre 7 8 9 |"},
        {"SC 4 44;SC 2 0", "centre 7 0 9 | left 44 0 0 |"},
    };
    for (const auto& f : frames) {
        client->writeLine(f.frame);
        EXPECT_TRUE(monitor->waitForOutput(f.shown)) << f.shown << "\n" << monitor->outText();
    }
    // Two pipes are two streams: the message waits for its own, it is not sent with the levels.
    EXPECT_EQ(monitor->outText().find("999"), std::string::npos) << monitor->outText();
    // It still ends cleanly while a message waits on the stuck error pipe.
    EXPECT_EQ(monitor->stop(), 0);
}

}  // namespace
}  // namespace rimglow::monitor
