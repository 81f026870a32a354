#pragma once

#include <cstdint>
#include <optional>

namespace rimglow::platform::x11 {

// Whether a window of ours is fully covered by others. Without a compositor the X server keeps
// no picture of a covered window: whatever it draws there is thrown away, and the parts that
// come to light again are asked for with expose events. The server tells a window that asks
// for it when it becomes fully covered, partly covered or unobscured; with a compositor every
// mapped window counts as unobscured.
//
// The connection is an xcb_connection_t and the event an xcb_generic_event_t, passed untyped so
// that the toolkit above needs no X headers.

// Asks the server for the window's visibility events, on top of those it already selected.
// False when the server refused.
bool watchWindowVisibility(void* connection, std::uint32_t window);

// What an event says of the window: true when it is now fully covered, false when any of it
// shows; nothing when the event is not a visibility event of that window.
std::optional<bool> windowFullyCovered(const void* event, std::uint32_t window);

}  // namespace rimglow::platform::x11
