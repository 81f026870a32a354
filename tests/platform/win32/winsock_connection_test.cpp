// What only the Winsock connection does, against real servers on loopback; what every
// connection does is in tests/output/connection_contract_test.cpp.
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
#include "support/test_helpers.h"

namespace rimglow::platform::win32 {
namespace {

using namespace std::chrono_literals;
using test::errorText;
using test::filled;
using test::LoopbackServer;

// Generous: a failing test ends at these limits instead of hanging; they are not timings.
constexpr auto kPatience = 20s;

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

}  // namespace
}  // namespace rimglow::platform::win32
