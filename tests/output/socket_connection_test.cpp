#include "platform/posix/socket_connection.h"

#include <arpa/inet.h>
#include <linux/tcp.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "common/error.h"
#include "common/posix/unique_fd.h"
#include "connection_on_loopback.h"
#include "output/channel_commands.h"
#include "support/loopback_peer.h"
#include "support/test_helpers.h"

namespace rimglow::platform {
namespace {

using namespace std::chrono_literals;
using test::errorText;
using test::errorTextWithin;
using test::filled;
using CloseMode = SocketServer::CloseMode;

// Generous: a failing test ends at these limits instead of hanging; they are not timings.
constexpr auto kPatience = 20s;

class SocketConnectionTest : public ::testing::Test, protected test::ConnectionOnLoopback {
  protected:
    SocketConnectionTest() : ConnectionOnLoopback(std::make_unique<SocketConnection>()) {}
};

TEST_F(SocketConnectionTest, ResetIsReportedOnceThenSilence) {
    connect();
    server.closeClients(CloseMode::kReset);
    const std::string text = errorTextWithin(kPatience, [&] {
        send(filled(8));
        std::this_thread::sleep_for(1ms);
    });
    EXPECT_TRUE(text == "Socket Error # 10054\r\nConnection reset by peer." ||
                text == "Socket Error # 10053\r\nSoftware caused connection abort.")
        << text;
    EXPECT_FALSE(connection.isConnected());
    for (const bool merged : {false, true}) {
        setup.mergedcmd.checked = merged;
        EXPECT_NO_THROW(send(filled(9)));
    }
}

// Frames alone, as the program sends them: the contract's stalled server meets long lines,
// which may leave the frames' held-back lines untried.
TEST_F(SocketConnectionTest, StalledServerTimesOutOnceThenSilence) {
    connect();
    server.pause();
    // The network buffers fill up; then a line waits for five seconds and gives up.
    const std::string text = errorTextWithin(kPatience, [&] { send(filled(200)); });
    EXPECT_EQ(text, "Socket Error # 10060\r\nConnection timed out.");
    EXPECT_FALSE(connection.isConnected());
    EXPECT_NO_THROW(send(filled(1)));
    server.resume();
}

TEST_F(SocketConnectionTest, WriteToAServerThatLeftFailsWithoutEndingTheProgram) {
    connect();
    server.closeClients(CloseMode::kOrderly);
    ASSERT_TRUE(server.waitForClosed(1));
    // Straight to the socket, past the connected test: the first line still goes out, the
    // server's host answers it with a reset, and a later line meets the broken connection.
    // Without MSG_NOSIGNAL that would end this process with SIGPIPE.
    const std::string text = errorTextWithin(kPatience, [&] {
        connection.writeLine("SC 1 1");
        std::this_thread::sleep_for(1ms);
    });
    EXPECT_TRUE(text == "Socket Error # 10054\r\nConnection reset by peer." ||
                text == "Socket Error # 10053\r\nSoftware caused connection abort.")
        << text;
    EXPECT_FALSE(connection.isConnected());
    EXPECT_NO_THROW(connection.writeLine("SC 1 2"));
}

// The packets with data that the peer's end has taken in so far, as the kernel counts them.
std::uint32_t dataPackets(const test::LoopbackPeer& peer) {
    tcp_info info{};
    socklen_t length = sizeof info;
    if (::getsockopt(static_cast<int>(peer.client()), IPPROTO_TCP, TCP_INFO, &info, &length) != 0) {
        throw std::runtime_error("no TCP_INFO");
    }
    return info.tcpi_data_segs_in;
}

TEST(SocketConnection, SeparateFormFrameTravelsAsOnePacket) {
    test::LoopbackPeer server;
    SocketConnection connection;
    connection.connect("127.0.0.1", server.port());
    ASSERT_TRUE(server.accept(kPatience));
    setup::Setup setup;
    engine::Frame frame{};
    for (std::size_t k = 0; k < frame.size(); ++k) {
        frame[k] = static_cast<std::uint8_t>(k * 17);
    }
    std::string expected;
    for (std::size_t k = 0; k < frame.size(); ++k) {
        expected += "SC " + std::to_string(k + 1) + " " + std::to_string(k * 17) + "\r\n";
    }
    constexpr std::uint32_t kFrames = 20;
    const std::uint32_t before = dataPackets(server);
    for (std::uint32_t i = 0; i < kFrames; ++i) {
        output::SendChannelValues(connection, setup, frame);
        // The bytes are those of fifteen lines, unchanged; waiting for each frame keeps two
        // frames from sharing a packet.
        ASSERT_EQ(server.receive(expected.size(), kPatience), expected);
    }
    EXPECT_EQ(dataPackets(server) - before, kFrames);
}

TEST(SocketConnection, ALineHeldForMoreGoesOutAtTheNextConnectedTest) {
    // A frame whose sender stopped before its last line: what it wrote must still arrive.
    test::LoopbackPeer server;
    SocketConnection connection;
    connection.connect("127.0.0.1", server.port());
    ASSERT_TRUE(server.accept(kPatience));
    connection.writeLineMoreFollows("SC 1 7");
    EXPECT_TRUE(connection.isConnected());
    // Left alone, the kernel would send it 200 ms later; the connected test sends it at once
    // (on loopback the bytes are in the server's queue when the call returns), so it is
    // there well before that.
    EXPECT_EQ(server.receive(8, 100ms), "SC 1 7\r\n");
}

}  // namespace
}  // namespace rimglow::platform
