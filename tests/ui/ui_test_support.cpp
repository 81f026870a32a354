/*
 * Shared environment for the window tests: one private X server and one QApplication made on first
 * use, a temporary configuration folder for the settings store, the setup window built on the real
 * backends, and X helpers that close windows and resize the screen. uiApplication must run before
 * any widget exists; makeSetupWindow calls it first. A ConfigHome must exist before the window is
 * made so that the store sees its folder. The xcb helpers fail loudly with exceptions instead of
 * letting a broken request pass unnoticed.
 */
#include "ui_test_support.h"

#include <sys/uio.h>
#include <unistd.h>
#include <QMessageBox>
#include <QTest>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include <QtGui/qguiapplication_platform.h>
#include <xcb/xcb.h>
#include <xcb/xcbext.h>
#include <QGuiApplication>
#include <QScreen>
#include <array>
#include <cstring>

#include "platform/factory.h"
#include "platform/x11/c_handles.h"
#include "support/xvfb.h"

namespace rimglow::test {

QApplication& uiApplication() {
    // Function-local static: the server starts on the first call and lives until the program
    // exits; its size is the shared test screen.
    static XvfbServer server(kScreenWidth, kScreenHeight);
    return applicationOn(server.display());
}

QApplication& applicationOn(const std::string& display) {
    // Static because QApplication keeps using argc and argv for its whole lifetime.
    static int argc = 1;
    static char name[] = "rimglow-ui-test";
    static char* argv[] = {name, nullptr};
    // The lambda runs only on the first call; a later call with another display returns the same
    // application and ignores the argument.
    static QApplication* application = [&display] {
        setenv("DISPLAY", display.c_str(), 1);
        setenv("QT_QPA_PLATFORM", "xcb", 1);
        // An X11 session, also when the tests run inside a Wayland desktop.
        unsetenv("WAYLAND_DISPLAY");
        unsetenv("XDG_SESSION_TYPE");
        auto* app = new QApplication(argc, argv);
        // Without this, closing a test's last window would quit the application that later tests
        // still use.
        QApplication::setQuitOnLastWindowClosed(false);
        return app;
    }();
    return *application;
}

ConfigHome::ConfigHome() {
    // mkdtemp replaces the trailing XXXXXX in place, which is why the string's own writable buffer
    // is passed.
    std::string pattern = (std::filesystem::temp_directory_path() / "rimglow-ui-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("cannot create a temporary folder");
    }
    path_ = pattern;
    // The 1 overwrites any value already set, such as one left by an earlier ConfigHome; the
    // destructor does not restore it.
    setenv("XDG_CONFIG_HOME", path_.c_str(), 1);
}

ConfigHome::~ConfigHome() {
    // The error_code overload keeps the destructor from throwing; a failed removal is silently
    // ignored.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::filesystem::path ConfigHome::storeFile() const {
    return path_ / "Orvanta" / "VELDRIX" / "Rimglow.reg";
}

void ConfigHome::writeStore(const std::string& valueLines) const {
    std::filesystem::create_directories(storeFile().parent_path());
    // Binary mode writes the \r\n line ends exactly as given; valueLines is appended raw, so
    // callers supply their own line ends.
    std::ofstream out(storeFile(), std::ios::binary);
    out << "Windows Registry Editor Version 5.00\r\n\r\n"
        << "[HKEY_CURRENT_USER\\Software\\Orvanta\\VELDRIX\\Rimglow]\r\n"
        << valueLines;
}

std::string ConfigHome::readStore() const {
    // When the file is missing the stream yields nothing and an empty string is returned.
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
    // qWaitFor processes events between looks, so screen changes and queued signals can make the
    // condition true.
    return QTest::qWaitFor(condition, timeoutMs);
}

QList<QWidget*> openErrorBoxes() {
    QList<QWidget*> boxes;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        // Only visible message boxes count; hidden ones that still exist as top-level widgets are
        // skipped.
        if (qobject_cast<QMessageBox*>(widget) != nullptr && widget->isVisible()) {
            boxes.push_back(widget);
        }
    }
    return boxes;
}

void sendCloseRequest(xcb_connection_t* connection, xcb_window_t window) {
    // Interns the atom, creating it if absent (only_if_exists 0); on a failed reply it returns
    // XCB_ATOM_NONE, and the reply is freed either way.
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
    // Format 32 selects the data32 words; WM_PROTOCOLS with WM_DELETE_WINDOW in the first word is
    // the standard close request a window manager sends.
    event.format = 32;
    event.window = window;
    event.type = atom("WM_PROTOCOLS");
    event.data.data32[0] = atom("WM_DELETE_WINDOW");
    event.data.data32[1] = XCB_CURRENT_TIME;
    // With no propagation and an empty event mask, the X server delivers the event to the client
    // that created the window, here the window's own application.
    xcb_send_event(connection, 0, window, XCB_EVENT_MASK_NO_EVENT,
                   reinterpret_cast<const char*>(&event));
    // A round trip, not only a flush: the X server drops a client whose socket has hung up
    // before it reads the requests still waiting there, so a request flushed just before the
    // connection closes is lost when the server comes to the socket late (a loaded machine).
    std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
}

void requestClose(QWidget& window) {
    // Returns null when Qt runs on a platform other than X11, hence the check.
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (x11 == nullptr) {
        throw std::runtime_error("the tests' application does not run on X11");
    }
    sendCloseRequest(x11->connection(), static_cast<xcb_window_t>(window.winId()));
}

namespace {

void throwOnError(xcb_connection_t* c, xcb_void_cookie_t cookie, const std::string& what) {
    // xcb_request_check waits until the server has processed the checked request and returns its
    // error, if any.
    if (platform::x11::Reply<xcb_generic_error_t> error{xcb_request_check(c, cookie)}) {
        throw std::runtime_error(what + " failed with X error " +
                                 std::to_string(error->error_code));
    }
    // A connection that broke returns no error reply, so it is checked separately.
    if (xcb_connection_has_error(c) != 0) {
        throw std::runtime_error(what + " broke the connection");
    }
}

}  // namespace

void setRandrMonitor(xcb_connection_t* c, xcb_window_t root, const xcb_randr_monitor_info_t& info,
                     std::optional<xcb_randr_output_t> output) {
    // Header of an extension request: major opcode, minor opcode, length in four-byte words, then
    // the root window.
    struct {
        std::uint8_t major;
        std::uint8_t minor;
        std::uint16_t length;
        xcb_window_t window;
    } header = {0, XCB_RANDR_SET_MONITOR, 0, root};  // xcb fills in opcode and length
    struct {
        xcb_randr_monitor_info_t info;
        xcb_randr_output_t output;
    } body = {info, output.value_or(XCB_NONE)};
    // nOutput tells the server how many output ids follow the monitor info: zero or one here.
    body.info.nOutput = output ? 1 : 0;

    std::array<iovec, 4> parts{};  // xcb needs two free entries before the request's parts
    parts[2] = {&header, sizeof header};
    // The trailing output id is left out of the sent length when no output is given.
    parts[3] = {&body, sizeof body.info + (output ? sizeof body.output : 0)};
    xcb_protocol_request_t request{};
    // Two parts, the header and the body, taken from parts[2] onward.
    request.count = 2;
    request.ext = &xcb_randr_id;
    request.opcode = XCB_RANDR_SET_MONITOR;
    // No reply is expected; sending it checked lets throwOnError fetch the error.
    request.isvoid = 1;
    const xcb_void_cookie_t cookie{
        xcb_send_request(c, XCB_REQUEST_CHECKED, parts.data() + 2, &request)};
    throwOnError(c, cookie, "RandR SetMonitor");
}

void resizeScreen(int width, int height) {
    const std::unique_ptr<xcb_connection_t, void (*)(xcb_connection_t*)> connection(
        xcb_connect(std::getenv("DISPLAY"), nullptr), xcb_disconnect);
    xcb_connection_t* c = connection.get();
    if (xcb_connection_has_error(c) != 0) {
        throw std::runtime_error("cannot connect to the test display");
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const platform::x11::Reply<xcb_randr_get_screen_resources_reply_t> resources(
        xcb_randr_get_screen_resources_reply(c, xcb_randr_get_screen_resources(c, root), nullptr));
    // The monitor takes over the first output, so at least one must exist.
    if (resources == nullptr || resources->num_outputs < 1) {
        throw std::runtime_error("the X server has no RandR output");
    }
    static constexpr char kName[] = "rimglow-test-screen";
    // sizeof kName - 1 leaves out the terminating null.
    const platform::x11::Reply<xcb_intern_atom_reply_t> atom(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, sizeof kName - 1, kName), nullptr));
    if (atom == nullptr) {
        throw std::runtime_error("cannot name the monitor");
    }
    xcb_randr_monitor_info_t info{};
    info.name = atom->atom;
    info.primary = 1;
    info.width = static_cast<std::uint16_t>(width);
    info.height = static_cast<std::uint16_t>(height);
    // 96 pixels per inch, so that Qt scales nothing.
    info.width_in_millimeters = static_cast<std::uint32_t>(width * 254 / 960);
    info.height_in_millimeters = static_cast<std::uint32_t>(height * 254 / 960);
    // The server refuses a second monitor on the output, even of the same name: the old one
    // goes first (an error when there is none is of no matter).
    xcb_discard_reply(c, xcb_randr_delete_monitor_checked(c, root, atom->atom).sequence);
    setRandrMonitor(c, root, info, xcb_randr_get_screen_resources_outputs(resources.get())[0]);
    const QSize size(width, height);
    // Waits up to five seconds, processing events, until Qt's primary screen reports the new size.
    if (!waitUntil([&size] { return QGuiApplication::primaryScreen()->size() == size; }, 5000)) {
        throw std::runtime_error("Qt's screen did not follow the monitor");
    }
}

}  // namespace rimglow::test
