/*
 * Tests the monitor server by connecting the platform's own client connection to a
 * BackgroundServer and sending channel values in both merged and per-channel forms. Each test
 * keeps a running total of the bytes it has sent, counting each line as its text plus two bytes,
 * and waits until the server has taken that total before checking levels, so no check races the
 * server's reading. The tests also cover bad lines, several clients at once, and the two ways the
 * server closes its clients.
 */
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "background_server.h"
#include "common/error.h"
#include "output/channel_commands.h"
#ifdef _WIN32
#include "platform/win32/winsock_connection.h"
#else
#include "platform/posix/socket_connection.h"
#endif

namespace rimglow::monitor {
namespace {

// Rimglow's own connection of the platform: the server is met by the client it serves.
#ifdef _WIN32
using ClientConnection = platform::win32::WinsockConnection;
#else
using ClientConnection = platform::SocketConnection;
#endif

using ::testing::HasSubstr;

// Slot k holds first + k, cut to 8 bits, so a slot whose sum passes 255 wraps round to small
// values.
engine::Frame ramp(std::uint8_t first) {
    engine::Frame frame;
    for (std::size_t k = 0; k < frame.size(); ++k) {
        frame[k] = static_cast<std::uint8_t>(first + k);
    }
    return frame;
}

// A Rimglow client: its real connection and its send operation.
struct Client {
    explicit Client(const BackgroundServer& server) {
        connection.connect("127.0.0.1", server.port());
    }
    // Sends a frame and returns how many bytes went out.
    std::size_t send(const engine::Frame& frame, bool merged, int start) {
        // Sets the two setup fields SendChannelValues reads to choose the form and the first
        // channel. The byte count is then worked out from the same line builders: one merged line,
        // or one command per channel, each plus two bytes.
        setup.mergedcmd.checked = merged;
        setup.startaddressedit.setValue(start);
        output::SendChannelValues(connection, setup, frame);
        if (merged) {
            return output::mergedLine(frame, start).size() + 2;
        }
        std::size_t bytes = 0;
        for (std::size_t k = 0; k < frame.size(); ++k) {
            bytes += output::channelCommand(start + static_cast<int>(k), frame[k]).size() + 2;
        }
        return bytes;
    }
    ClientConnection connection;
    setup::Setup setup;
};

// Channel start + k must hold frame[k], so a frame checks a run of consecutive channels.
void expectLevels(const BackgroundServer& server, int start, const engine::Frame& frame) {
    for (std::size_t k = 0; k < frame.size(); ++k) {
        EXPECT_EQ(server.level(start + static_cast<int>(k)), frame[k]) << "channel " << start + k;
    }
}

TEST(MonitorServer, TakesBothForms) {
    BackgroundServer server;
    Client client(server);
    std::uint64_t expected = 0;
    const struct {
        bool merged;
        int start;
        std::uint8_t first;
    } cases[] = {{true, 1, 10}, {false, 1, 100}, {false, 497, 200}, {true, 497, 0}};
    for (const auto& c : cases) {
        expected += client.send(ramp(c.first), c.merged, c.start);
        // waitForBytes takes the running total and not this case's bytes alone, which is why
        // expected accumulates across cases.
        ASSERT_TRUE(server.waitForBytes(expected));
        expectLevels(server, c.start, ramp(c.first));
    }
    EXPECT_TRUE(server.problems().empty());
}

TEST(MonitorServer, BadLinesAreReportedAndTheConnectionLives) {
    BackgroundServer server;
    Client client(server);
    const struct {
        std::string line;
        std::string problem;
    } cases[] = {
        {"XY 1 2", "unknown command 'XY'"},
        {"SC 1 x", "value 'x' in 'SC 1 x' is not a number"},
        {"SC 600 1", "channel 600 in 'SC 600 1' is outside 1 to 512"},
        {"SC 1 300", "value 300 in 'SC 1 300' is outside 0 to 255"},
        {std::string(5000, 'A'), "longer than 1024 bytes"},
    };
    std::size_t reported = 0;
    std::uint64_t sent = 0;
    for (const auto& c : cases) {
        client.connection.writeLine(c.line);
        // Rejected lines are counted too, so the total waited for after the good line includes
        // them, the 5000-byte line as well.
        sent += c.line.size() + 2;
        ASSERT_TRUE(server.waitForProblems(++reported)) << c.line.substr(0, 20);
        EXPECT_THAT(server.problems().back(), HasSubstr(c.problem));
        // The next good line still counts.
        const std::string good = "SC 7 " + std::to_string(reported);
        client.connection.writeLine(good);
        sent += good.size() + 2;
        ASSERT_TRUE(server.waitForBytes(sent));
        EXPECT_EQ(server.level(7), static_cast<int>(reported));
    }
    EXPECT_TRUE(client.connection.isConnected());
    EXPECT_EQ(server.closedCount(), 0u);
}

TEST(MonitorServer, TakesSeveralClientsAtOnce) {
    BackgroundServer server;
    std::vector<std::unique_ptr<Client>> clients;
    for (int i = 0; i < 3; ++i) {
        clients.push_back(std::make_unique<Client>(server));
    }
    // Waits until all three are accepted before any of them sends.
    ASSERT_TRUE(server.waitForAccepted(3));
    std::uint64_t expected = 0;
    // Later rounds overwrite earlier ones, so only the last round's frames are checked: for
    // example, client 1 last sends ramp(52) per channel from channel 101, and client 0 and client
    // 2 use the merged form.
    for (int round = 0; round < 3; ++round) {
        for (int i = 0; i < 3; ++i) {
            expected += clients[static_cast<std::size_t>(i)]->send(
                ramp(static_cast<std::uint8_t>(50 * i + round)), i % 2 == 0, 1 + 100 * i);
        }
    }
    ASSERT_TRUE(server.waitForBytes(expected));
    for (int i = 0; i < 3; ++i) {
        expectLevels(server, 1 + 100 * i, ramp(static_cast<std::uint8_t>(50 * i + 2)));
    }
    // Destroying the last client closes its connection, which the server must count as one close.
    clients.pop_back();
    ASSERT_TRUE(server.waitForClosed(1));
    EXPECT_TRUE(server.problems().empty());
}

// What the client notices of a close: only the end (orderly), or one error at its next
// writes (reset; Wine's read sees a reset as an orderly end, so the writes tell).
TEST(MonitorServer, ClosesItsClientsInAnOrderlyWayOrByAReset) {
    using CloseMode = platform::SocketServer::CloseMode;
    // Either error text is accepted, since a write after a reset may fail with either of them.
    const std::vector<std::string> resetErrors = {
        "Socket Error # 10054\r\nConnection reset by peer.",
        "Socket Error # 10053\r\nSoftware caused connection abort."};
    for (const CloseMode mode : {CloseMode::kOrderly, CloseMode::kReset}) {
        SCOPED_TRACE(mode == CloseMode::kOrderly ? "orderly" : "reset");
        BackgroundServer server;
        Client client(server);
        client.connection.writeLine("SC 1 7");
        // 8 is the six bytes of "SC 1 7" plus two.
        ASSERT_TRUE(server.waitForBytes(8));
        server.closeClients(mode);
        EXPECT_EQ(server.closedCount(), 1u);
        EXPECT_EQ(server.level(1), 7);
        const auto deadline = std::chrono::steady_clock::now() + BackgroundServer::kWait;
        std::string error;
        try {
            // Orderly: the connected test notices the end. Reset: a write meets it.
            while (mode == CloseMode::kOrderly ? client.connection.isConnected() : true) {
                ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the close went unnoticed";
                if (mode == CloseMode::kReset) {
                    client.connection.writeLine("SC 1 8");
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        } catch (const Error& e) {
            error = e.what();
        }
        if (mode == CloseMode::kOrderly) {
            EXPECT_EQ(error, "");
        } else {
            EXPECT_THAT(resetErrors, testing::Contains(error));
        }
        EXPECT_FALSE(client.connection.isConnected());
    }
}

}  // namespace
}  // namespace rimglow::monitor
