// The server connection from the window: nothing connects at start, whatever the stored setup
// says; the connect button connects, and stays disabled from then on, also after the server
// has gone. A real lighting server on loopback.
#include <gtest/gtest.h>

#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <cstdio>
#include <string>

#include "background_server.h"
#include "ui_test_support.h"

namespace rimglow::test {
namespace {

std::string dwordLine(const char* name, unsigned value) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "%08x", value);
    return std::string("\"") + name + "\"=dword:" + hex + "\r\n";
}

TEST(ConnectButton, NothingConnectsAtStartAndTheButtonStaysDisabledOnceConnected) {
    monitor::BackgroundServer server;
    ConfigHome home;
    // The stored setup names the server, and sends merged lines: still nothing at start.
    home.writeStore(dwordLine("IP Port", server.port()) + dwordLine("Send merged messaged", 1));
    auto window = makeSetupWindow();
    window->show();
    auto* button = control<QPushButton>(*window, "Button2");
    QSignalSpy ticks(window->findChild<QTimer*>(QStringLiteral("Timer1")), &QTimer::timeout);
    ASSERT_TRUE(waitUntil([&] { return ticks.size() >= 10; }, 10000));
    EXPECT_EQ(server.acceptedCount(), 0u);
    EXPECT_TRUE(button->isEnabled());

    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_TRUE(server.waitForAccepted(1));
    EXPECT_FALSE(button->isEnabled());
    ASSERT_TRUE(waitUntil([&] { return server.receivedCount() > 0; }, 10000));

    // The server goes away: the button stays disabled, and nothing connects again.
    server.closeClients(platform::SocketServer::CloseMode::kOrderly);
    ticks.clear();
    ASSERT_TRUE(waitUntil([&] { return ticks.size() >= 10; }, 10000));
    EXPECT_FALSE(button->isEnabled());
    EXPECT_EQ(server.acceptedCount(), 1u);
}

}  // namespace
}  // namespace rimglow::test
