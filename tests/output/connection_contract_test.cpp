// What every output::Connection does, against the monitor's server on loopback: the same
// cases for each implementation that this platform builds (connection_implementations.h).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include "background_server.h"
#include "common/error.h"
#include "connection_implementations.h"
#include "connection_on_loopback.h"
#include "output/channel_commands.h"
#include "support/full_queue_server.h"
#include "support/loopback_peer.h"
#include "support/test_helpers.h"
#include "support/test_names.h"

namespace rimglow::test {
namespace {

using namespace std::chrono_literals;
using monitor::BackgroundServer;
using CloseMode = platform::SocketServer::CloseMode;

// Generous: a failing test ends at these limits instead of hanging; they are not timings.
constexpr auto kPatience = 20s;

// Named Connection so that the cases read Contract/Connection.<behaviour>/<implementation>.
class Connection : public ::testing::TestWithParam<ConnectionImplementation>,
                   protected ConnectionOnLoopback {
  protected:
    Connection()
        : ConnectionOnLoopback(GetParam().make(GetParam().defaultWriteTimeout,
                                               output::Connection::kDefaultConnectTimeout)) {}
};

INSTANTIATE_TEST_SUITE_P(Contract, Connection, ::testing::ValuesIn(connectionImplementations()),
                         PrintedName());

TEST_P(Connection, SendsBothFormsByteForByte) {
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
        {true, 497, 0,
         "SC 497 0;SC 498 0;SC 499 0;SC 500 0;SC 501 0;SC 502 0;SC 503 0;SC 504 0;"
         "SC 505 0;SC 506 0;SC 507 0;SC 508 0;SC 509 0;SC 510 0;SC 511 0\r\n"},
    };
    // One connection throughout: the form and the start channel are read at every send.
    for (const auto& c : cases) {
        setup.mergedcmd.checked = c.merged;
        setup.startaddressedit.setValue(c.start);
        EXPECT_EQ(sendAndReceive(filled(c.value), c.bytes.size()), c.bytes)
            << "merged " << c.merged << " start " << c.start;
    }
    EXPECT_EQ(server.acceptedCount(), 1u);
    EXPECT_TRUE(server.problems().empty());
}

TEST_P(Connection, ServerTakesTheLevelsOfAChangingSetup) {
    connect();
    engine::Frame frame = filled(0);
    frame[0] = 255;
    frame[1] = 128;
    frame[14] = 7;
    setup.mergedcmd.checked = true;
    const std::string merged =
        "SC 1 255;SC 2 128;SC 3 0;SC 4 0;SC 5 0;SC 6 0;SC 7 0;SC 8 0;SC 9 0;SC 10 0;"
        "SC 11 0;SC 12 0;SC 13 0;SC 14 0;SC 15 7\r\n";
    EXPECT_EQ(sendAndReceive(frame, merged.size()), merged);
    EXPECT_EQ(server.level(1), 255);
    EXPECT_EQ(server.level(2), 128);
    EXPECT_EQ(server.level(15), 7);

    setup.mergedcmd.checked = false;
    setup.startaddressedit.setValue(100);
    const auto before = server.receivedCount();
    send(frame);
    ASSERT_TRUE(server.waitForBytes(before + 15 * std::string("SC 100 0\r\n").size() + 2));
    EXPECT_EQ(server.level(100), 255);
    EXPECT_EQ(server.level(101), 128);
    EXPECT_EQ(server.level(114), 7);
    EXPECT_EQ(server.acceptedCount(), 1u);
}

TEST_P(Connection, NothingIsSentBeforeTheFirstConnect) {
    for (const bool merged : {false, true}) {
        setup.mergedcmd.checked = merged;
        EXPECT_NO_THROW(send(filled(3)));
    }
    EXPECT_FALSE(connection.isConnected());
    // The server has seen no connection at all: the first one it accepts is ours.
    connect();
    EXPECT_EQ(server.acceptedCount(), 1u);
    EXPECT_EQ(server.receivedCount(), 0u);
}

TEST_P(Connection, EndpointsAreRefusedBeforeAnyNetworkActivity) {
    const std::string port = std::to_string(server.port());
    // The port as the field shows it.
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
    EXPECT_EQ(errorText([&] { connection.connect("", server.port()); }),
              "Keine IP-Adresse angegeben");
    EXPECT_EQ(server.acceptedCount(), 0u);
    // Blanks before the number are fine; this is the first connection the server sees.
    connect("  " + port);
    EXPECT_EQ(server.acceptedCount(), 1u);
}

TEST_P(Connection, HostNamesAreLookedUp) {
    connect(std::to_string(server.port()), "localhost");
}

TEST_P(Connection, RefusedConnectionIs10061AndTheButtonStaysEnabled) {
    std::uint16_t closedPort;
    {
        BackgroundServer gone;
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

TEST_P(Connection, UnknownHostIsReportedAsAHostError) {
    setup.ipaddress.text = "no-such-lighting-server.invalid";
    setup.portaddress.text = "10160";
    const std::string text = errorText([&] { output::Button2Click(connection, setup); });
    // Without a resolver the look-up cannot tell "no such name" from "no answer".
    EXPECT_TRUE(text == "Socket Error # 11001\r\nHost not found." ||
                text == "Socket Error # 11002\r\nNon-authoritative host not found.")
        << text;
    EXPECT_FALSE(connection.isConnected());
}

TEST_P(Connection, OrderlyCloseStopsSendingSilently) {
    connect();
    const auto before = server.receivedCount();
    send(filled(5));
    ASSERT_TRUE(server.waitForBytes(before + 1));
    server.closeClients(CloseMode::kOrderly);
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

TEST_P(Connection, ResetMetByAWriteIsReportedOnceThenSilence) {
    connect();
    server.closeClients(CloseMode::kReset);
    // Straight to the socket, past the connected test: the write meets the reset.
    const std::string text = errorTextWithin(kPatience, [&] {
        connection.writeLine("SC 1 1");
        std::this_thread::sleep_for(1ms);
    });
    const auto& expected = GetParam().resetByWrite;
    EXPECT_NE(std::find(expected.begin(), expected.end(), text), expected.end()) << text;
    EXPECT_FALSE(connection.isConnected());
    for (const bool merged : {false, true}) {
        setup.mergedcmd.checked = merged;
        EXPECT_NO_THROW(send(filled(9)));
    }
}

TEST_P(Connection, ResetMetByTheConnectedTestEndsTheConnectionAtMostOneReport) {
    connect();
    server.closeClients(CloseMode::kReset);
    // Linux and Windows report the reset to the connected test's read as 10054; Wine's read
    // sees an orderly end. Either way the connection is gone after at most one report, and
    // later ticks send nothing and report nothing.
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

TEST_P(Connection, StalledServerTimesOutOnceThenSilence) {
    connect();
    server.pause();
    // Long lines fill the network buffers quickly; then a line waits for five seconds and
    // gives up.
    const std::string line(64 * 1024, 'x');
    const auto start = std::chrono::steady_clock::now();
    const std::string text = errorTextWithin(kPatience, [&] { connection.writeLine(line); });
    EXPECT_EQ(text, "Socket Error # 10060\r\nConnection timed out.");
    EXPECT_GE(std::chrono::steady_clock::now() - start, GetParam().defaultWriteTimeout);
    EXPECT_FALSE(connection.isConnected());
    EXPECT_NO_THROW(send(filled(1)));
    server.resume();
}

TEST_P(Connection, AHandshakeThatNeverCompletesTimesOutAtTheConnectLimit) {
    FullQueueServer fullQueue;
    constexpr auto kLimit = 1500ms;
    const auto limited = GetParam().make(GetParam().defaultWriteTimeout, kLimit);
    setup.portaddress.text = std::to_string(fullQueue.port());
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(errorText([&] { output::Button2Click(*limited, setup); }),
              "Socket Error # 10060\r\nConnection timed out.");
    const auto took = std::chrono::steady_clock::now() - start;
    // It waited for its limit, and it did not wait for the system's (minutes).
    EXPECT_GE(took, kLimit);
    EXPECT_LT(took, kPatience);
    EXPECT_FALSE(limited->isConnected());
}

TEST_P(Connection, AWaitingConnectEndsWhenTheAbandonCheckSaysSo) {
    FullQueueServer fullQueue;
    // The fixture's connection has the designed limit: far longer than this test waits.
    int asked = 0;
    const auto start = std::chrono::steady_clock::now();
    connection.setAbandonCheck([&] {
        ++asked;
        return std::chrono::steady_clock::now() - start >= 300ms;
    });
    EXPECT_THROW(connection.connect("127.0.0.1", fullQueue.port()), output::ConnectAbandoned);
    EXPECT_LT(std::chrono::steady_clock::now() - start, kPatience);
    EXPECT_GT(asked, 1) << "asked again and again while waiting";
    EXPECT_FALSE(connection.isConnected());
    // A connect that does not wait never asks.
    asked = 0;
    connection.setAbandonCheck([&] {
        ++asked;
        return true;
    });
    connection.connect("127.0.0.1", server.port());
    EXPECT_TRUE(connection.isConnected());
    EXPECT_EQ(asked, 0);
}

TEST_P(Connection, ConnectedTestDiscardsWhatTheServerSends) {
    constexpr std::size_t kBytes = 8 << 20;  // far more than the network buffers hold
    LoopbackPeer talker;
    std::atomic<std::size_t> sent{0};
    std::thread talking([&] {
        if (talker.accept(kPatience)) {
            talker.talk(kBytes, sent);
        }
    });
    auto talkedTo =
        GetParam().make(GetParam().defaultWriteTimeout, output::Connection::kDefaultConnectTimeout);
    EXPECT_NO_THROW(talkedTo->connect("127.0.0.1", talker.port()));
    // The server can only finish and close if the connected test keeps reading.
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    bool timedOut = false;
    while (talkedTo->isConnected()) {
        if (std::chrono::steady_clock::now() > deadline) {
            timedOut = true;
            break;
        }
        std::this_thread::sleep_for(1ms);
    }
    talkedTo.reset();  // a talker stuck in a full buffer gets its send failed
    talking.join();
    EXPECT_FALSE(timedOut) << sent << " bytes sent";
    EXPECT_EQ(sent.load(), kBytes);
}

// Whether this machine can listen on the IPv6 loopback address.
bool hasIpv6Loopback() {
    try {
        LoopbackPeer probe(LoopbackPeer::Family::kIPv6);
        return true;
    } catch (const std::runtime_error&) {
        return false;
    }
}

TEST_P(Connection, Ipv6AddressesConnectAsIpv4Does) {
    if (!hasIpv6Loopback()) {
        GTEST_SKIP() << "this machine has no IPv6 loopback address (::1)";
    }
    const struct {
        std::string host;
        LoopbackPeer::Family family;
    } cases[] = {
        {"::1", LoopbackPeer::Family::kIPv6},
        {"0:0:0:0:0:0:0:1", LoopbackPeer::Family::kIPv6},
        {"127.0.0.1", LoopbackPeer::Family::kIPv4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.host);
        LoopbackPeer peer(c.family);
        const auto fresh = GetParam().make(GetParam().defaultWriteTimeout,
                                           output::Connection::kDefaultConnectTimeout);
        setup::Setup form;
        form.ipaddress.text = c.host;
        form.portaddress.text = std::to_string(peer.port());
        EXPECT_FALSE(output::Button2Click(*fresh, form)) << "the button stays enabled";
        ASSERT_TRUE(peer.accept(kPatience));
        form.mergedcmd.checked = true;
        output::SendChannelValues(*fresh, form, filled(42));
        const std::string line = output::mergedLine(filled(42), 1) + "\r\n";
        EXPECT_EQ(peer.receive(line.size(), kPatience), line);
    }
}

TEST_P(Connection, Ipv6FailuresReadAsIpv4Ones) {
    if (!hasIpv6Loopback()) {
        GTEST_SKIP() << "this machine has no IPv6 loopback address (::1)";
    }
    std::uint16_t closedPort;
    {
        LoopbackPeer gone(LoopbackPeer::Family::kIPv6);
        closedPort = gone.port();
    }
    EXPECT_EQ(errorText([&] { connection.connect("::1", closedPort); }),
              "Socket Error # 10061\r\nConnection refused.");
    EXPECT_FALSE(connection.isConnected());
}

}  // namespace
}  // namespace rimglow::test
