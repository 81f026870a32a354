/*
 * Asks the server to report a window's visibility changes while keeping the events already
 * selected, then reads a raw event as whether that window is now fully obscured;
 * watchWindowVisibility must run first for such events to arrive.
 */
#include "platform/x11/window_visibility.h"

#include <xcb/xcb.h>

#include "platform/x11/c_handles.h"

namespace rimglow::platform::x11 {

bool watchWindowVisibility(void* connection, std::uint32_t window) {
    auto* c = static_cast<xcb_connection_t*>(connection);
    const Reply<xcb_get_window_attributes_reply_t> attributes(
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr));
    if (attributes == nullptr) {
        return false;
    }
    const std::uint32_t mask = attributes->your_event_mask | XCB_EVENT_MASK_VISIBILITY_CHANGE;
    // The request and flush are skipped when the visibility bit was already selected.
    if (mask != attributes->your_event_mask) {
        xcb_change_window_attributes(c, window, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(c);
    }
    return true;
}

std::optional<bool> windowFullyCovered(const void* event, std::uint32_t window) {
    const auto* generic = static_cast<const xcb_generic_event_t*>(event);
    // Masking with 0x7F clears the bit that marks events sent by another client, so those match
    // too.
    if ((generic->response_type & 0x7F) != XCB_VISIBILITY_NOTIFY) {
        return std::nullopt;
    }
    const auto* visibility = static_cast<const xcb_visibility_notify_event_t*>(event);
    if (visibility->window != window) {
        return std::nullopt;
    }
    return visibility->state == XCB_VISIBILITY_FULLY_OBSCURED;
}

}  // namespace rimglow::platform::x11
