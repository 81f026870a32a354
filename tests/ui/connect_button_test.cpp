// The server connection from the window: nothing connects at start, whatever the stored setup
// says; the connect button connects, and stays disabled from then on, also after the server
// has gone. A real lighting server on loopback.
#include <gtest/gtest.h>

#include <xcb/xcb.h>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "background_server.h"
#include "platform/factory.h"
#include "platform/posix/socket_connection.h"
#include "support/full_queue_server.h"
#include "support/test_helpers.h"
#include "ui_test_support.h"

namespace rimglow::test {
namespace {

using test::FullQueueServer;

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

// The setup window whose connection gives up after connectTimeout.
std::unique_ptr<ui::QtSetupWindow> windowConnectingFor(std::chrono::milliseconds connectTimeout) {
    uiApplication();
    ui::Backends backends;
    backends.screen = platform::makeScreenSource();
    backends.idclient = std::make_unique<platform::SocketConnection>(
        platform::SocketConnection::kDefaultWriteTimeout, connectTimeout);
    backends.store = platform::makeUserKeyStore();
    return std::make_unique<ui::QtSetupWindow>(std::move(backends));
}

TEST(ConnectButton, AConnectThatRunsOutOfTimeReportsTheTimeOutAndTheButtonStaysEnabled) {
    FullQueueServer server;
    ConfigHome home;
    home.writeStore(dwordLine("IP Port", server.port()));
    auto window = windowConnectingFor(std::chrono::milliseconds(1500));
    window->show();
    auto* button = control<QPushButton>(*window, "Button2");
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_TRUE(button->isEnabled());
    ASSERT_TRUE(waitUntil([] { return openErrorBoxes().size() == 1; }, 5000));
    EXPECT_EQ(qobject_cast<QMessageBox*>(openErrorBoxes().front())->text(),
              QStringLiteral("Socket Error # 10060\nConnection timed out."));
}

// Sends the window manager's close request to the window once, from a thread of its own with
// its own connection to the X server, after a while: the test's own thread is busy connecting.
class LaterCloseRequest {
  public:
    LaterCloseRequest(QWidget& window, std::chrono::milliseconds after)
        : window_(static_cast<xcb_window_t>(window.winId())), thread_([this, after] {
              std::this_thread::sleep_for(after);
              send();
          }) {}
    ~LaterCloseRequest() { thread_.join(); }
    LaterCloseRequest(const LaterCloseRequest&) = delete;
    LaterCloseRequest& operator=(const LaterCloseRequest&) = delete;

  private:
    void send() const {
        xcb_connection_t* connection = xcb_connect(std::getenv("DISPLAY"), nullptr);
        sendCloseRequest(connection, window_);
        xcb_disconnect(connection);
    }

    xcb_window_t window_;
    std::thread thread_;
};

TEST(ConnectButton, ACloseRequestWhileConnectingClosesTheWindowAndStoresTheSetup) {
    FullQueueServer server;
    ConfigHome home;
    home.writeStore(dwordLine("IP Port", server.port()) + dwordLine("R", 5));
    // The designed limit: the close request must not wait for it.
    auto window = windowConnectingFor(platform::SocketConnection::kDefaultConnectTimeout);
    window->show();
    auto* button = control<QPushButton>(*window, "Button2");
    const auto start = std::chrono::steady_clock::now();
    {
        LaterCloseRequest close(*window, std::chrono::milliseconds(500));
        QTest::mouseClick(button, Qt::LeftButton);
    }
    // The connect gave up as soon as the request came, long before its own limit.
    EXPECT_LT(std::chrono::steady_clock::now() - start,
              platform::SocketConnection::kDefaultConnectTimeout / 2);
    EXPECT_TRUE(button->isEnabled());
    EXPECT_TRUE(openErrorBoxes().isEmpty()) << "an abandoned connect is no error";
    ASSERT_TRUE(waitUntil([&] { return !window->isVisible(); }, 5000));
    const std::string stored = home.readStore();
    EXPECT_NE(stored.find("\"R\"=dword:00000005"), std::string::npos) << stored;
    EXPECT_NE(stored.find("\"IP Port\"="), std::string::npos) << stored;
}

}  // namespace
}  // namespace rimglow::test
