#pragma once

#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace rimglow::test {

// Asks a window to close the way a window manager's close button does: the client message
// WM_DELETE_WINDOW of the WM_PROTOCOLS, sent over the given connection. It has reached the X
// server on return, so the connection may close at once.
inline void sendCloseRequest(xcb_connection_t* connection, xcb_window_t window) {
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
    event.window = window;
    event.type = atom("WM_PROTOCOLS");
    event.data.data32[0] = atom("WM_DELETE_WINDOW");
    event.data.data32[1] = XCB_CURRENT_TIME;
    xcb_send_event(connection, 0, window, XCB_EVENT_MASK_NO_EVENT,
                   reinterpret_cast<const char*>(&event));
    // A round trip, not only a flush: the X server drops a client whose socket has hung up
    // before it reads the requests still waiting there, so a request flushed just before the
    // connection closes is lost when the server comes to the socket late (a loaded machine).
    std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
}

}  // namespace rimglow::test
