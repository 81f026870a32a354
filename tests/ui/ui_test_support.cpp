#include "ui_test_support.h"

#include <unistd.h>
#include <QMessageBox>
#include <QTest>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include <QtGui/qguiapplication_platform.h>
#include <xcb/xcb.h>
#include <QGuiApplication>
#include <cstring>

#include "platform/factory.h"
#include "support/xvfb.h"

namespace rimglow::test {

QApplication& uiApplication() {
    static XvfbServer server(kScreenWidth, kScreenHeight);
    return applicationOn(server.display());
}

QApplication& applicationOn(const std::string& display) {
    static int argc = 1;
    static char name[] = "rimglow-ui-test";
    static char* argv[] = {name, nullptr};
    static QApplication* application = [&display] {
        setenv("DISPLAY", display.c_str(), 1);
        setenv("QT_QPA_PLATFORM", "xcb", 1);
        // An X11 session, also when the tests run inside a Wayland desktop.
        unsetenv("WAYLAND_DISPLAY");
        unsetenv("XDG_SESSION_TYPE");
        auto* app = new QApplication(argc, argv);
        QApplication::setQuitOnLastWindowClosed(false);
        return app;
    }();
    return *application;
}

ConfigHome::ConfigHome() {
    std::string pattern = (std::filesystem::temp_directory_path() / "rimglow-ui-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("cannot create a temporary folder");
    }
    path_ = pattern;
    setenv("XDG_CONFIG_HOME", path_.c_str(), 1);
}

ConfigHome::~ConfigHome() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::filesystem::path ConfigHome::storeFile() const {
    return path_ / "Orvanta" / "VELDRIX" / "Rimglow.reg";
}

void ConfigHome::writeStore(const std::string& valueLines) const {
    std::filesystem::create_directories(storeFile().parent_path());
    std::ofstream out(storeFile(), std::ios::binary);
    out << "Windows Registry Editor Version 5.00\r\n\r\n"
        << "[HKEY_CURRENT_USER\\Software\\Orvanta\\VELDRIX\\Rimglow]\r\n"
        << valueLines;
}

std::string ConfigHome::readStore() const {
    std::ifstream in(storeFile(), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::unique_ptr<ui::QtSetupWindow> makeSetupWindow() {
    uiApplication();
    return makeWindowWithRealBackends();
}

std::unique_ptr<ui::QtSetupWindow> makeWindowWithRealBackends() {
    ui::Backends backends;
    backends.screen = platform::makeScreenSource();
    backends.idclient = platform::makeConnection();
    backends.store = platform::makeUserKeyStore();
    return std::make_unique<ui::QtSetupWindow>(std::move(backends));
}

bool waitUntil(const std::function<bool()>& condition, int timeoutMs) {
    return QTest::qWaitFor(condition, timeoutMs);
}

QList<QWidget*> openErrorBoxes() {
    QList<QWidget*> boxes;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (qobject_cast<QMessageBox*>(widget) != nullptr && widget->isVisible()) {
            boxes.push_back(widget);
        }
    }
    return boxes;
}

void requestClose(QWidget& window) {
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (x11 == nullptr) {
        throw std::runtime_error("the tests' application does not run on X11");
    }
    xcb_connection_t* connection = x11->connection();
    const auto atom = [connection](const char* name) {
        auto cookie =
            xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name);
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection, cookie, nullptr);
        const xcb_atom_t result = reply != nullptr ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
        std::free(reply);
        return result;
    };
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = static_cast<xcb_window_t>(window.winId());
    event.type = atom("WM_PROTOCOLS");
    event.data.data32[0] = atom("WM_DELETE_WINDOW");
    event.data.data32[1] = XCB_CURRENT_TIME;
    xcb_send_event(connection, 0, event.window, XCB_EVENT_MASK_NO_EVENT,
                   reinterpret_cast<const char*>(&event));
    xcb_flush(connection);
}

}  // namespace rimglow::test
