// The Winsock connection against a real server on loopback.
#include "platform/win32/winsock_connection.h"

// clang-format off
#include <winsock2.h>
#include <ws2tcpip.h>
// clang-format on

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include "common/error.h"
#include "loopback_server.h"
#include "output/channel_commands.h"

namespace rimglow::platform::win32 {
namespace {

using namespace std::chrono_literals;
using test::LoopbackServer;

// Generous: a failing test ends at these limits instead of hanging; they are not timings.
constexpr auto kPatience = 20s;

engine::Frame filled(std::uint8_t value) {
    engine::Frame frame;
    frame.fill(value);
    return frame;
}

std::string errorText(const std::function<void()>& action) {
    try {
        action();
    } catch (const Error& e) {
        return e.what();
    }
    return "(no error)";
}

// Sends until a send fails; returns its error text, or "" when none failed in time.
std::string sendUntilFailure(const std::function<void()>& sendOne) {
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (std::chrono::steady_clock::now() < deadline) {
        try {
            sendOne();
        } catch (const Error& e) {
            return e.what();
        }
    }
    return "";
}

class WinsockConnectionTest : public ::testing::Test {
  protected:
    // Connects through the connect button's handler, as the window does.
    void connect(const std::string& portText, const std::string& host = "127.0.0.1") {
        setup.ipaddress.text = host;
        setup.portaddress.text = portText;
        ASSERT_FALSE(output::Button2Click(connection, setup)) << "the button stays enabled";
        ASSERT_TRUE(server.waitForAccepted(1));
    }
    void connect() { connect(std::to_string(server.port())); }

    void send(const engine::Frame& frame) { output::SendChannelValues(connection, setup, frame); }

    LoopbackServer server;
    setup::Setup setup;
    WinsockConnection connection;
};

TEST_F(WinsockConnectionTest, SendsBothFormsByteForByte) {
    connect();
    const struct {
        bool merged;
        std::int32_t start;
        std::uint8_t value;
        std::string bytes;
    } cases[] = {
        {false, 1, 0,
         "SC 1 0\r\nSC 2 0\r\nSC 3 0\r\nSC 4 0\r\nSC 5 0\r\nSC 6 0\r\nSC 7 0\r\nSC 8 0\r\n"
         "SC 9 0\r\nSC 10 0\r\nSC 11 0\r\nSC 12 0\r\nSC 13 0\r\nSC 14 0\r\nSC 15 0\r\n"},
        {false, 497, 255,
         "SC 497 255\r\nSC 498 255\r\nSC 499 255\r\nSC 500 255\r\nSC 501 255\r\n"
         "SC 502 255\r\nSC 503 255\r\nSC 504 255\r\nSC 505 255\r\nSC 506 255\r\n"
         "SC 507 255\r\nSC 508 255\r\nSC 509 255\r\nSC 510 255\r\nSC 511 255\r\n"},
        {true, 1, 255,
         "SC 1 255;SC 2 255;SC 3 255;SC 4 255;SC 5 255;SC 6 255;SC 7 255;SC 8 255;"
         "SC 9 255;SC 10 255;SC 11 255;SC 12 255;SC 13 255;SC 14 255;SC 15 255\r\n"},
    };
    // One connection throughout: the form and the start channel are read at every send.
    for (const auto& c : cases) {
        setup.mergedcmd.checked = c.merged;
        setup.startaddressedit.setValue(c.start);
        const auto before = server.receivedCount();
        send(filled(c.value));
        ASSERT_TRUE(server.waitForBytes(before + c.bytes.size()));
        EXPECT_EQ(server.received().substr(before), c.bytes)
            << "merged " << c.merged << " start " << c.start;
    }
    EXPECT_EQ(server.acceptedCount(), 1u);
}

TEST_F(WinsockConnectionTest, NothingIsSentBeforeTheFirstConnect) {
    EXPECT_NO_THROW(send(filled(3)));
    EXPECT_FALSE(connection.isConnected());
    connect();
    EXPECT_EQ(server.acceptedCount(), 1u);
    EXPECT_EQ(server.receivedCount(), 0u);
}

TEST_F(WinsockConnectionTest, EndpointsRefusedBeforeAnyNetworkActivity) {
    const std::string port = std::to_string(server.port());
    const struct {
        std::string host;
        std::string port;
        std::string error;
    } refused[] = {
        {"127.0.0.1", "abc", "'abc' ist kein gültiger Integerwert"},
        {"127.0.0.1", port + " ", "'" + port + " ' ist kein gültiger Integerwert"},
        {"127.0.0.1", "0", "Port 0 ist ungültig, erlaubt sind 1 bis 65535"},
        {"127.0.0.1", "70000", "Port 70000 ist ungültig, erlaubt sind 1 bis 65535"},
        {"", port, "Keine IP-Adresse angegeben"},
    };
    for (const auto& c : refused) {
        setup.ipaddress.text = c.host;
        setup.portaddress.text = c.port;
        EXPECT_EQ(errorText([&] { output::Button2Click(connection, setup); }), c.error);
        EXPECT_FALSE(connection.isConnected());
    }
    EXPECT_EQ(server.acceptedCount(), 0u);
    // Blanks before the number are fine.
    connect("  " + port);
}

TEST_F(WinsockConnectionTest, HostNamesAreLookedUp) {
    connect(std::to_string(server.port()), "localhost");
}

TEST_F(WinsockConnectionTest, RefusedConnectionIs10061AndTheButtonStaysEnabled) {
    std::uint16_t closedPort;
    {
        LoopbackServer gone;
        closedPort = gone.port();
    }
    setup.portaddress.text = std::to_string(closedPort);
    EXPECT_EQ(errorText([&] { output::Button2Click(connection, setup); }),
              "Socket Error # 10061\r\nConnection refused.");
    EXPECT_FALSE(connection.isConnected());
    EXPECT_NO_THROW(send(filled(1)));
    // The user may press the button again.
    connect();
}

TEST_F(WinsockConnectionTest, UnresolvableHostIsAHostError) {
    setup.ipaddress.text = "no-such-lighting-server.invalid";
    setup.portaddress.text = "10160";
    const std::string text = errorText([&] { output::Button2Click(connection, setup); });
    // Without a resolver the look-up cannot tell "no such name" from "no answer".
    EXPECT_TRUE(text == "Socket Error # 11001\r\nHost not found." ||
                text == "Socket Error # 11002\r\nNon-authoritative host not found.")
        << text;
    EXPECT_FALSE(connection.isConnected());
}

TEST_F(WinsockConnectionTest, OrderlyCloseStopsSendingSilently) {
    connect();
    send(filled(5));
    ASSERT_TRUE(server.waitForBytes(1));
    server.closeClients(LoopbackServer::CloseMode::Orderly);
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (connection.isConnected()) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the close went unnoticed";
        std::this_thread::sleep_for(1ms);
    }
    for (int tick = 0; tick < 3; ++tick) {
        EXPECT_NO_THROW(send(filled(6)));
    }
    EXPECT_FALSE(connection.isConnected());
}

TEST_F(WinsockConnectionTest, ResetMetByAWriteIs10054ReportedOnceThenSilence) {
    connect();
    server.closeClients(LoopbackServer::CloseMode::Reset);
    // Straight to the socket, past the connected test: the write meets the reset.
    const std::string text = sendUntilFailure([&] {
        connection.writeLine("SC 1 1");
        std::this_thread::sleep_for(1ms);
    });
    EXPECT_EQ(text, "Socket Error # 10054\r\nConnection reset by peer.");
    EXPECT_FALSE(connection.isConnected());
    for (const bool merged : {false, true}) {
        setup.mergedcmd.checked = merged;
        EXPECT_NO_THROW(send(filled(9)));
    }
}

TEST_F(WinsockConnectionTest, ResetMetByTheConnectedTestEndsTheConnectionAtMostOneReport) {
    connect();
    server.closeClients(LoopbackServer::CloseMode::Reset);
    // Windows reports the reset to the connected test's read as 10054; Wine's read sees an
    // orderly end. Either way the connection is gone after at most one report, and later
    // ticks send nothing and report nothing.
    int reports = 0;
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    for (;;) {
        try {
            if (!connection.isConnected()) {
                break;
            }
        } catch (const Error& e) {
            EXPECT_EQ(std::string(e.what()), "Socket Error # 10054\r\nConnection reset by peer.");
            ++reports;
        }
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the reset went unnoticed";
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_LE(reports, 1);
    EXPECT_NO_THROW(send(filled(9)));
}

TEST_F(WinsockConnectionTest, ServerThatStopsReadingTimesOutOnceThenSilence) {
    connect();
    server.pause();
    // Long lines fill the network buffers quickly; then a line waits for five seconds and
    // gives up.
    const std::string line(64 * 1024, 'x');
    const auto start = std::chrono::steady_clock::now();
    const std::string text = sendUntilFailure([&] { connection.writeLine(line); });
    EXPECT_EQ(text, "Socket Error # 10060\r\nConnection timed out.");
    EXPECT_GE(std::chrono::steady_clock::now() - start, WinsockConnection::kDefaultWriteTimeout);
    EXPECT_FALSE(connection.isConnected());
    EXPECT_NO_THROW(send(filled(1)));
    server.resume();
}

TEST(WinsockConnection, ConnectedTestDiscardsWhatTheServerSends) {
    constexpr std::size_t kBytes = 8 << 20;  // far more than the network buffers hold
    test::WinsockSession winsock;
    const SOCKET listener = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = ::htonl(INADDR_LOOPBACK);
    int length = sizeof address;
    auto* raw = reinterpret_cast<sockaddr*>(&address);
    ASSERT_EQ(::bind(listener, raw, length), 0);
    ASSERT_EQ(::listen(listener, 1), 0);
    ASSERT_EQ(::getsockname(listener, raw, &length), 0);
    std::atomic<std::size_t> sent{0};
    std::thread talker([&] {
        const SOCKET client = ::accept(listener, nullptr, nullptr);
        const std::string chunk(64 * 1024, 'x');
        while (sent < kBytes) {
            const int n = ::send(client, chunk.data(), static_cast<int>(chunk.size()), 0);
            if (n <= 0) {
                break;
            }
            sent += static_cast<std::size_t>(n);
        }
        ::closesocket(client);
    });
    auto connection = std::make_unique<WinsockConnection>();
    connection->connect("127.0.0.1", ::ntohs(address.sin_port));
    // The server can only finish and close if the connected test keeps reading.
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    bool timedOut = false;
    while (connection->isConnected()) {
        if (std::chrono::steady_clock::now() > deadline) {
            timedOut = true;
            break;
        }
        std::this_thread::sleep_for(1ms);
    }
    connection.reset();  // a talker stuck in a full buffer gets its send failed
    ::closesocket(listener);
    talker.join();
    EXPECT_FALSE(timedOut) << sent << " bytes sent";
    EXPECT_GE(sent.load(), kBytes);
}

TEST(WinsockErrors, CodesReadAsTheProgramsOwnTexts) {
    const struct {
        int code;
        const char* text;
    } cases[] = {
        {WSAECONNREFUSED, "Socket Error # 10061\r\nConnection refused."},
        {WSAETIMEDOUT, "Socket Error # 10060\r\nConnection timed out."},
        {WSAENETUNREACH, "Socket Error # 10051\r\nNetwork is unreachable."},
        {WSAECONNRESET, "Socket Error # 10054\r\nConnection reset by peer."},
        {WSAHOST_NOT_FOUND, "Socket Error # 11001\r\nHost not found."},
        {WSANO_DATA, "Socket Error # 11004\r\nValid name, no data record of requested type."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(std::string(winsockError(c.code).what()), c.text) << c.code;
    }
}

TEST(WinsockErrors, CodeWithoutOwnTextKeepsTheSystemsDescription) {
    // WSASYSNOTREADY: the program has no text of its own for it.
    const std::string text = winsockError(WSASYSNOTREADY).what();
    const std::string head = "Socket Error # 10091\r\n";
    ASSERT_EQ(text.substr(0, head.size()), head);
    EXPECT_GT(text.size(), head.size()) << "a description follows the number";
}

// Whether Winsock can listen on the IPv6 loopback address here.
bool hasIpv6Loopback() {
    try {
        LoopbackServer probe(LoopbackServer::Family::IPv6);
        return true;
    } catch (const std::runtime_error&) {
        return false;
    }
}

TEST(WinsockConnection, Ipv6AddressesConnectAsIpv4Does) {
    if (!hasIpv6Loopback()) {
        GTEST_SKIP() << "no IPv6 loopback address (::1) here";
    }
    const struct {
        std::string host;
        LoopbackServer::Family family;
    } cases[] = {
        {"::1", LoopbackServer::Family::IPv6},
        {"0:0:0:0:0:0:0:1", LoopbackServer::Family::IPv6},
        {"127.0.0.1", LoopbackServer::Family::IPv4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.host);
        LoopbackServer server(c.family);
        WinsockConnection connection;
        setup::Setup setup;
        setup.ipaddress.text = c.host;
        setup.portaddress.text = std::to_string(server.port());
        EXPECT_FALSE(output::Button2Click(connection, setup)) << "the button stays enabled";
        ASSERT_TRUE(server.waitForAccepted(1));
        setup.mergedcmd.checked = true;
        output::SendChannelValues(connection, setup, filled(42));
        const std::string line = output::mergedLine(filled(42), 1) + "\r\n";
        ASSERT_TRUE(server.waitForBytes(line.size()));
        EXPECT_EQ(server.received(), line);
    }
}

TEST(WinsockConnection, Ipv6FailuresReadAsIpv4Ones) {
    if (!hasIpv6Loopback()) {
        GTEST_SKIP() << "no IPv6 loopback address (::1) here";
    }
    std::uint16_t closedPort;
    {
        LoopbackServer gone(LoopbackServer::Family::IPv6);
        closedPort = gone.port();
    }
    WinsockConnection connection;
    EXPECT_EQ(errorText([&] { connection.connect("::1", closedPort); }),
              "Socket Error # 10061\r\nConnection refused.");
    EXPECT_FALSE(connection.isConnected());
}

TEST(WinsockConnection, AHandshakeThatNeverCompletesTimesOutAtTheConnectLimit) {
    test::FullQueueServer server;
    constexpr auto kLimit = 1500ms;
    WinsockConnection connection(WinsockConnection::kDefaultWriteTimeout, kLimit);
    setup::Setup setup;
    setup.portaddress.text = std::to_string(server.port());
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(errorText([&] { output::Button2Click(connection, setup); }),
              "Socket Error # 10060\r\nConnection timed out.");
    const auto took = std::chrono::steady_clock::now() - start;
    // It waited for its limit, and not for the system's.
    EXPECT_GE(took, kLimit);
    EXPECT_LT(took, kPatience);
    EXPECT_FALSE(connection.isConnected());
}

TEST(WinsockConnection, AWaitingConnectEndsWhenTheAbandonCheckSaysSo) {
    test::FullQueueServer server;
    WinsockConnection connection;  // the designed limit: far longer than this test waits
    int asked = 0;
    const auto start = std::chrono::steady_clock::now();
    connection.setAbandonCheck([&] {
        ++asked;
        return std::chrono::steady_clock::now() - start >= 300ms;
    });
    EXPECT_THROW(connection.connect("127.0.0.1", server.port()), output::ConnectAbandoned);
    EXPECT_LT(std::chrono::steady_clock::now() - start, kPatience);
    EXPECT_GT(asked, 1) << "asked again and again while waiting";
    EXPECT_FALSE(connection.isConnected());
}

}  // namespace
}  // namespace rimglow::platform::win32
