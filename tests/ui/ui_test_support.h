#pragma once

#include <QApplication>
#include <QString>
#include <QWidget>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include <xcb/randr.h>
#include <xcb/xcb.h>

#include "ui/qt/qt_setup_window.h"

namespace rimglow::test {

// The screen of every window test.
inline constexpr int kScreenWidth = 1920;
inline constexpr int kScreenHeight = 1080;

// Starts this test program's private X server and its one QApplication on the first call.
QApplication& uiApplication();

// The one QApplication of a test program, on the given X display (created once; later calls
// return it). For test programs that set up a display of their own.
QApplication& applicationOn(const std::string& display);

// A temporary configuration folder, set as XDG_CONFIG_HOME while it lives, so that the
// settings store never touches the real home folder.
class ConfigHome {
  public:
    ConfigHome();
    ~ConfigHome();
    ConfigHome(const ConfigHome&) = delete;
    ConfigHome& operator=(const ConfigHome&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path storeFile() const;
    // Writes a store file holding the given value lines ("\"R\"=dword:00000005").
    void writeStore(const std::string& valueLines) const;
    std::string readStore() const;

  private:
    std::filesystem::path path_;
};

// The setup window with the real backends of the test display (screen, sockets, store file).
std::unique_ptr<ui::QtSetupWindow> makeSetupWindow();
// The same on the QApplication that already runs.
std::unique_ptr<ui::QtSetupWindow> makeWindowWithRealBackends();

// A control of the window by its designed name, of the expected widget type.
template <class T = QWidget>
T* control(QWidget& window, const char* name) {
    T* found = window.findChild<T*>(QString::fromLatin1(name));
    if (found == nullptr) {
        throw std::runtime_error(std::string("no control named ") + name);
    }
    return found;
}

// Runs the event loop until the condition holds or the time is up; returns the condition.
bool waitUntil(const std::function<bool()>& condition, int timeoutMs);

// The visible error boxes.
QList<QWidget*> openErrorBoxes();

// Asks a window to close the way a window manager's close button does: the X client message
// WM_DELETE_WINDOW, which reaches the window through the window system.
void requestClose(QWidget& window);
// The same request sent over the given connection, for a thread that has its own; it has
// reached the X server on return, so the connection may close at once.
void sendCloseRequest(xcb_connection_t* connection, xcb_window_t window);

// RandR SetMonitor: defines (or replaces) the monitor named in info, which takes over the
// output when one is given. Assembled here: the request function that libxcb 1.15 generates
// leaves one of its parts unset, and the connection closes before the request goes out.
void setRandrMonitor(xcb_connection_t* c, xcb_window_t root, const xcb_randr_monitor_info_t& info,
                     std::optional<xcb_randr_output_t> output);

// The test display's one output shown as a monitor of the given size at the top-left corner,
// as when the session's screen changes its resolution; returns once Qt's screen has followed.
void resizeScreen(int width, int height);

}  // namespace rimglow::test
