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
#include "connection_on_loopback.h"
#include "output/channel_commands.h"
#include "platform/posix/unique_fd.h"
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

// A server that only talks: it sends its client a given number of bytes, then closes.
class TalkingServer {
  public:
    explicit TalkingServer(std::size_t bytes) : listener_(::socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        auto* raw = reinterpret_cast<sockaddr*>(&address);
        if (::bind(listener_.get(), raw, length) != 0 || ::listen(listener_.get(), 1) != 0 ||
            ::getsockname(listener_.get(), raw, &length) != 0) {
            throw std::runtime_error("cannot listen on loopback");
        }
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this, bytes] {
            const UniqueFd client(::accept(listener_.get(), nullptr, nullptr));
            const std::string chunk(64 * 1024, 'x');
            while (sent_ < bytes) {
                const ssize_t n = ::send(client.get(), chunk.data(),
                                         std::min(chunk.size(), bytes - sent_), MSG_NOSIGNAL);
                if (n <= 0) {
                    return;
                }
                sent_ += static_cast<std::size_t>(n);
            }
        });
    }
    ~TalkingServer() {
        ::shutdown(listener_.get(), SHUT_RDWR);  // wakes an accept still waiting
        thread_.join();
    }

    std::uint16_t port() const { return port_; }
    std::size_t sent() const { return sent_; }

  private:
    UniqueFd listener_;
    std::uint16_t port_ = 0;
    std::atomic<std::size_t> sent_{0};
    std::thread thread_;
};

TEST(SocketConnection, ConnectedTestDiscardsWhatTheServerSends) {
    constexpr std::size_t kBytes = 8 << 20;  // far more than the network buffers hold
    TalkingServer server(kBytes);
    SocketConnection connection;
    connection.connect("127.0.0.1", server.port());
    // The server can only finish and close if the connected test keeps reading.
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (connection.isConnected()) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << server.sent() << " bytes sent";
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_EQ(server.sent(), kBytes);
}

// A server that only listens, with the accepted socket in hand, so that a test can read the
// packets the kernel counted for it.
class CountingServer {
  public:
    // family: AF_INET listens on 127.0.0.1, AF_INET6 on ::1.
    explicit CountingServer(int family = AF_INET) : listener_(::socket(family, SOCK_STREAM, 0)) {
        sockaddr_storage address{};
        socklen_t length = 0;
        if (family == AF_INET6) {
            auto& v6 = reinterpret_cast<sockaddr_in6&>(address);
            v6.sin6_family = AF_INET6;
            v6.sin6_addr = in6addr_loopback;
            length = sizeof v6;
        } else {
            auto& v4 = reinterpret_cast<sockaddr_in&>(address);
            v4.sin_family = AF_INET;
            v4.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            length = sizeof v4;
        }
        auto* raw = reinterpret_cast<sockaddr*>(&address);
        if (!listener_ || ::bind(listener_.get(), raw, length) != 0 ||
            ::listen(listener_.get(), 1) != 0 ||
            ::getsockname(listener_.get(), raw, &length) != 0) {
            throw std::runtime_error("cannot listen on loopback");
        }
        port_ = family == AF_INET6 ? ntohs(reinterpret_cast<sockaddr_in6&>(address).sin6_port)
                                   : ntohs(reinterpret_cast<sockaddr_in&>(address).sin_port);
    }

    std::uint16_t port() const { return port_; }
    void accept() { client_.reset(::accept(listener_.get(), nullptr, nullptr)); }
    // Accepts if a client has come within the patience.
    bool accept(std::chrono::milliseconds patience) {
        pollfd p{listener_.get(), POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(patience.count())) != 1) {
            return false;
        }
        accept();
        return client_.valid();
    }

    // Waits until `bytes` more bytes have come, at most `patience`, and returns what came.
    std::string receive(std::size_t bytes, std::chrono::milliseconds patience = kPatience) {
        std::string text;
        char chunk[4096];
        const auto deadline = std::chrono::steady_clock::now() + patience;
        while (text.size() < bytes && std::chrono::steady_clock::now() < deadline) {
            pollfd p{client_.get(), POLLIN, 0};
            if (::poll(&p, 1, 100) > 0) {
                const ssize_t n = ::recv(client_.get(), chunk, sizeof chunk, 0);
                if (n <= 0) {
                    break;
                }
                text.append(chunk, static_cast<std::size_t>(n));
            }
        }
        return text;
    }

    // The packets with data that have come in so far.
    std::uint32_t dataPackets() const {
        tcp_info info{};
        socklen_t length = sizeof info;
        if (::getsockopt(client_.get(), IPPROTO_TCP, TCP_INFO, &info, &length) != 0) {
            throw std::runtime_error("no TCP_INFO");
        }
        return info.tcpi_data_segs_in;
    }

  private:
    UniqueFd listener_;
    UniqueFd client_;
    std::uint16_t port_ = 0;
};

TEST(SocketConnection, SeparateFormFrameTravelsAsOnePacket) {
    CountingServer server;
    SocketConnection connection;
    connection.connect("127.0.0.1", server.port());
    server.accept();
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
    const std::uint32_t before = server.dataPackets();
    for (std::uint32_t i = 0; i < kFrames; ++i) {
        output::SendChannelValues(connection, setup, frame);
        // The bytes are those of fifteen lines, unchanged; waiting for each frame keeps two
        // frames from sharing a packet.
        ASSERT_EQ(server.receive(expected.size()), expected);
    }
    EXPECT_EQ(server.dataPackets() - before, kFrames);
}

TEST(SocketConnection, ALineHeldForMoreGoesOutAtTheNextConnectedTest) {
    // A frame whose sender stopped before its last line: what it wrote must still arrive.
    CountingServer server;
    SocketConnection connection;
    connection.connect("127.0.0.1", server.port());
    server.accept();
    connection.writeLineMoreFollows("SC 1 7");
    EXPECT_TRUE(connection.isConnected());
    // Left alone, the kernel would send it 200 ms later; the connected test sends it at once
    // (on loopback the bytes are in the server's queue when the call returns), so it is
    // there well before that.
    EXPECT_EQ(server.receive(8, 100ms), "SC 1 7\r\n");
}

// Whether this machine can listen on the IPv6 loopback address.
bool hasIpv6Loopback() {
    try {
        CountingServer probe(AF_INET6);
        return true;
    } catch (const std::runtime_error&) {
        return false;
    }
}

TEST(SocketConnection, Ipv6AddressesConnectAsIpv4Does) {
    if (!hasIpv6Loopback()) {
        GTEST_SKIP() << "this machine has no IPv6 loopback address (::1)";
    }
    const struct {
        std::string host;
        int family;
    } cases[] = {
        {"::1", AF_INET6},
        {"0:0:0:0:0:0:0:1", AF_INET6},
        {"127.0.0.1", AF_INET},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.host);
        CountingServer server(c.family);
        SocketConnection connection;
        setup::Setup setup;
        setup.ipaddress.text = c.host;
        setup.portaddress.text = std::to_string(server.port());
        EXPECT_FALSE(output::Button2Click(connection, setup)) << "the button stays enabled";
        ASSERT_TRUE(server.accept(kPatience));
        setup.mergedcmd.checked = true;
        output::SendChannelValues(connection, setup, filled(42));
        const std::string line = output::mergedLine(filled(42), 1) + "\r\n";
        EXPECT_EQ(server.receive(line.size()), line);
    }
}

TEST(SocketConnection, Ipv6FailuresReadAsIpv4Ones) {
    if (!hasIpv6Loopback()) {
        GTEST_SKIP() << "this machine has no IPv6 loopback address (::1)";
    }
    std::uint16_t closedPort;
    {
        CountingServer gone(AF_INET6);
        closedPort = gone.port();
    }
    SocketConnection connection;
    EXPECT_EQ(errorText([&] { connection.connect("::1", closedPort); }),
              "Socket Error # 10061\r\nConnection refused.");
    EXPECT_FALSE(connection.isConnected());
}

}  // namespace
}  // namespace rimglow::platform
