/*
 * Opens an XCB connection to the named display, or to $DISPLAY when none is named, and finds the
 * screen that the display name chose, turning each failure into a German message for the user. The
 * Disconnect deleter closes the connection when the XConnection goes away. broken, throwIfBroken
 * and throwBroken report a connection that has failed since it was opened, and isLocal tells a
 * Unix-domain socket from a network one.
 */
#include "platform/x11/x_connection.h"

#include <sys/socket.h>
#include <xcb/xcb.h>

#include <cstdlib>

#include "common/error.h"

namespace rimglow::platform::x11 {

namespace {

std::string chosenName(const std::string& display) {
    if (!display.empty()) {
        return display;
    }
    const char* fromEnvironment = std::getenv("DISPLAY");
    return fromEnvironment != nullptr ? fromEnvironment : "";
}

// An empty name is checked before the failure code, so the constructor's call with 0 gives the
// "DISPLAY not set" text. Parse and invalid-screen failures mean the name itself is wrong; every
// other code means the display could not be reached.
[[noreturn]] void throwCannotConnect(const std::string& name, int failure) {
    if (name.empty()) {
        throw Error("Keine X-Anzeige gefunden: DISPLAY ist nicht gesetzt");
    }
    if (failure == XCB_CONN_CLOSED_PARSE_ERR || failure == XCB_CONN_CLOSED_INVALID_SCREEN) {
        throw Error("Die X-Anzeige \"" + name + "\" gibt es nicht");
    }
    throw Error("Keine Verbindung zur X-Anzeige " + name + " möglich");
}

// Counts through the server's root screens up to the index that xcb_connect took from the name.
// For example, ":0.1" asks for screen 1; a server with fewer screens gives nullptr.
const xcb_screen_t* nthScreen(xcb_connection_t* connection, int number) {
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int i = 0; it.rem > 0; ++i, xcb_screen_next(&it)) {
        if (i == number) {
            return it.data;
        }
    }
    return nullptr;
}

}  // namespace

XConnection::XConnection(const std::string& display) : name_(chosenName(display)) {
    if (name_.empty()) {
        throwCannotConnect(name_, 0);
    }
    int screenNumber = 0;
    connection_.reset(xcb_connect(name_.c_str(), &screenNumber));
    // xcb_connect always returns a connection object, in an error state when it failed.
    if (const int failure = xcb_connection_has_error(get()); failure != 0) {
        throwCannotConnect(name_, failure);
    }
    screen_ = nthScreen(get(), screenNumber);
    if (screen_ == nullptr) {
        throwCannotConnect(name_, XCB_CONN_CLOSED_INVALID_SCREEN);
    }
}

void XConnection::Disconnect::operator()(xcb_connection_t* connection) const {
    xcb_disconnect(connection);
}

bool XConnection::broken() const {
    return xcb_connection_has_error(get()) != 0;
}

void XConnection::throwIfBroken() const {
    if (broken()) {
        throwBroken();
    }
}

void XConnection::throwBroken() const {
    throw Error("Die Verbindung zur X-Anzeige " + name_ + " ist abgebrochen");
}

bool XConnection::isLocal() const {
    // A failed getsockname counts as not local, as does any family other than AF_UNIX.
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    const int fd = xcb_get_file_descriptor(get());
    return getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0 &&
           address.ss_family == AF_UNIX;
}

}  // namespace rimglow::platform::x11
