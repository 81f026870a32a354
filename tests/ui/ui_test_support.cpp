#include "ui_test_support.h"

#include <unistd.h>
#include <QMessageBox>
#include <QTest>
#include <cstdlib>
#include <fstream>
#include <sstream>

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

}  // namespace rimglow::test
