/*
 * Checks how channel levels become text commands and how they are sent or refused. channelCommand
 * writes one "SC channel value" command, and mergedLine joins fifteen of them with semicolons from
 * a start channel. SendChannelValues writes either fifteen separate lines or the one merged line
 * through a Connection, as the setup's mergedcmd box chooses. Button2Click checks the port text
 * and the host before it calls connect. RecordingConnection records every connect and line and can
 * throw at a chosen write.
 */
#include "output/channel_commands.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/error.h"
#include "support/test_helpers.h"

namespace rimglow::output {
namespace {

using test::filled;

TEST(ChannelCommand, WritesNumbersWithTheDigitsTheyNeed) {
    // Numbers are written as plain decimals without padding, from one to three digits.
    const struct {
        int channel;
        std::uint8_t value;
        const char* command;
    } cases[] = {
        {1, 255, "SC 1 255"},   {1, 0, "SC 1 0"},         {15, 7, "SC 15 7"},
        {497, 10, "SC 497 10"}, {511, 255, "SC 511 255"}, {100, 100, "SC 100 100"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(channelCommand(c.channel, c.value), c.command);
    }
}

TEST(MergedLine, JoinsTheFifteenCommandsInChannelOrder) {
    engine::Frame frame = filled(0);
    // Frame entry i goes to channel start + i, so entries 0 and 1 land on channels 1 and 2.
    frame[0] = 255;
    frame[1] = 128;
    EXPECT_EQ(mergedLine(frame, 1),
              "SC 1 255;SC 2 128;SC 3 0;SC 4 0;SC 5 0;SC 6 0;SC 7 0;SC 8 0;SC 9 0;SC 10 0;"
              "SC 11 0;SC 12 0;SC 13 0;SC 14 0;SC 15 0");
}

TEST(MergedLine, LongestLineHas164Characters) {
    const std::string line = mergedLine(filled(255), 497);
    EXPECT_EQ(line,
              "SC 497 255;SC 498 255;SC 499 255;SC 500 255;SC 501 255;SC 502 255;SC 503 255;"
              "SC 504 255;SC 505 255;SC 506 255;SC 507 255;SC 508 255;SC 509 255;SC 510 255;"
              "SC 511 255");
    // Each of the 15 commands "SC 5xx 255" is 10 characters, and 14 semicolons join them: 150 + 14
    // = 164.
    EXPECT_EQ(line.size(), 164u);
}

// Records what reaches the connection; a real socket cannot show a send that was never
// attempted on a connection that is not there.
class RecordingConnection final : public Connection {
  public:
    void connect(const std::string& host, std::int32_t port) override {
        connects.push_back(host + ":" + std::to_string(port));
        connected = true;
    }
    bool isConnected() override { return connected; }
    void writeLine(std::string_view line) override {
        // failAtLine counts the lines already written, so 3 throws on the fourth write and keeps
        // the first three; SIZE_MAX is never reached.
        if (failAtLine == lines.size()) {
            throw Error("write failed");
        }
        lines.emplace_back(line);
        moreFollows.push_back(false);
    }
    void writeLineMoreFollows(std::string_view line) override {
        // If writeLine throws, back() is never touched, so lines and moreFollows stay the same
        // length.
        writeLine(line);
        moreFollows.back() = true;
    }

    bool connected = false;
    std::size_t failAtLine = SIZE_MAX;
    std::vector<std::string> connects;
    std::vector<std::string> lines;
    std::vector<bool> moreFollows;  // per line: written as followed by more of its frame
};

TEST(SendChannelValues, EveryLineButTheFramesLastSaysMoreFollows) {
    RecordingConnection connection;
    connection.connected = true;
    setup::Setup setup;
    SendChannelValues(connection, setup, filled(1));
    // The default setup uses the separate form from channel 1: the first 14 lines are marked and
    // the last is not.
    std::vector<bool> expected(15, true);
    expected.back() = false;
    EXPECT_EQ(connection.lines.size(), 15u);
    EXPECT_EQ(connection.moreFollows, expected);

    // The merged form is one line: nothing follows it.
    setup.mergedcmd.checked = true;
    SendChannelValues(connection, setup, filled(1));
    // 16 is the 15 earlier lines plus the one merged line.
    EXPECT_EQ(connection.lines.size(), 16u);
    EXPECT_FALSE(connection.moreFollows.back());
}

TEST(SendChannelValues, SeparateFormStopsAtTheFailingWrite) {
    RecordingConnection connection;
    connection.connected = true;
    connection.failAtLine = 3;
    setup::Setup setup;
    EXPECT_THROW(SendChannelValues(connection, setup, filled(1)), Error);
    EXPECT_EQ(connection.lines, (std::vector<std::string>{"SC 1 1", "SC 2 1", "SC 3 1"}));
}

TEST(Button2Click, RefusesBeforeConnecting) {
    const struct {
        const char* host;
        const char* port;
        const char* message;
    } cases[] = {
        {"127.0.0.1", "abc", "'abc' ist kein gültiger Integerwert"},
        {"127.0.0.1", "", "'' ist kein gültiger Integerwert"},
        {"127.0.0.1", "10160 ", "'10160 ' ist kein gültiger Integerwert"},
        {"127.0.0.1", "4294967296", "'4294967296' ist kein gültiger Integerwert"},
        {"", "10160", "Keine IP-Adresse angegeben"},
        {"127.0.0.1", "0", "Port 0 ist ungültig, erlaubt sind 1 bis 65535"},
        {"127.0.0.1", "70000", "Port 70000 ist ungültig, erlaubt sind 1 bis 65535"},
        {"127.0.0.1", "-1", "Port -1 ist ungültig, erlaubt sind 1 bis 65535"},
        // The port text is checked first: an empty host with a bad port reports the port.
        {"", "x", "'x' ist kein gültiger Integerwert"},
    };
    // "4294967296" (2^32) is refused as text, while 0, 70000 and -1 parse but fall outside 1 to
    // 65535.
    for (const auto& c : cases) {
        RecordingConnection connection;
        setup::Setup setup;
        setup.ipaddress.text = c.host;
        setup.portaddress.text = c.port;
        try {
            Button2Click(connection, setup);
            ADD_FAILURE() << "no error for host '" << c.host << "' port '" << c.port << "'";
        } catch (const Error& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
        EXPECT_TRUE(connection.connects.empty()) << c.port;
    }
}

}  // namespace
}  // namespace rimglow::output
