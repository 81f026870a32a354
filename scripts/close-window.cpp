// Asks an X11 window to close the way a window manager's close button does: a
// WM_DELETE_WINDOW message of the WM_PROTOCOLS protocol, sent to the window itself. The
// program then runs its own close handling (Qt's closeEvent), which is what the package check
// needs to see; destroying the window instead (xdotool windowclose) skips it, and
// _NET_CLOSE_WINDOW (wmctrl -c) needs a window manager to pass it on.
//
//   close-window <window id>      (decimal or 0x hexadecimal, as xdotool prints it)
//
// Uses $DISPLAY. Fails when the window does not take part in WM_DELETE_WINDOW, since it
// would then ignore the message.
#include <xcb/xcb.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

namespace {

struct DisconnectDeleter {
    void operator()(xcb_connection_t* connection) const { xcb_disconnect(connection); }
};
using Connection = std::unique_ptr<xcb_connection_t, DisconnectDeleter>;

// Replies and errors of xcb are plain malloc'ed blocks.
struct FreeDeleter {
    void operator()(void* block) const { std::free(block); }
};
template <typename T>
using Reply = std::unique_ptr<T, FreeDeleter>;

std::optional<xcb_window_t> parseWindowId(const char* text) {
    errno = 0;
    char* end = nullptr;
    const unsigned long value = std::strtoul(text, &end, 0);
    if (errno != 0 || end == text || *end != '\0' || value == 0 || value > 0xffffffffUL) {
        return std::nullopt;
    }
    return static_cast<xcb_window_t>(value);
}

xcb_atom_t internAtom(xcb_connection_t* connection, std::string_view name) {
    const auto cookie =
        xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(name.size()), name.data());
    const Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(connection, cookie, nullptr));
    return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

bool takesPart(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t protocols,
               xcb_atom_t deleteWindow) {
    const auto cookie = xcb_get_property(connection, 0, window, protocols, XCB_ATOM_ATOM, 0, 64);
    const Reply<xcb_get_property_reply_t> reply(
        xcb_get_property_reply(connection, cookie, nullptr));
    if (!reply || reply->format != 32) {
        return false;
    }
    const std::span atoms(
        static_cast<const xcb_atom_t*>(xcb_get_property_value(reply.get())),
        static_cast<std::size_t>(xcb_get_property_value_length(reply.get())) / sizeof(xcb_atom_t));
    for (const xcb_atom_t atom : atoms) {
        if (atom == deleteWindow) {
            return true;
        }
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    const std::optional<xcb_window_t> window = argc == 2 ? parseWindowId(argv[1]) : std::nullopt;
    if (!window) {
        std::fprintf(stderr, "usage: close-window <window id>\n");
        return 2;
    }
    const Connection connection(xcb_connect(nullptr, nullptr));
    if (xcb_connection_has_error(connection.get()) != 0) {
        std::fprintf(stderr, "close-window: cannot open the display\n");
        return 1;
    }
    const xcb_atom_t protocols = internAtom(connection.get(), "WM_PROTOCOLS");
    const xcb_atom_t deleteWindow = internAtom(connection.get(), "WM_DELETE_WINDOW");
    if (!takesPart(connection.get(), *window, protocols, deleteWindow)) {
        std::fprintf(stderr, "close-window: window 0x%x does not accept WM_DELETE_WINDOW\n",
                     *window);
        return 1;
    }

    xcb_client_message_event_t event;
    std::memset(&event, 0, sizeof event);
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = *window;
    event.type = protocols;
    event.data.data32[0] = deleteWindow;
    event.data.data32[1] = XCB_CURRENT_TIME;
    const auto cookie =
        xcb_send_event_checked(connection.get(), 0, *window, XCB_EVENT_MASK_NO_EVENT,
                               reinterpret_cast<const char*>(&event));
    const Reply<xcb_generic_error_t> error(xcb_request_check(connection.get(), cookie));
    if (error) {
        std::fprintf(stderr, "close-window: sending to window 0x%x failed (X error %d)\n", *window,
                     error->error_code);
        return 1;
    }
    return 0;
}
