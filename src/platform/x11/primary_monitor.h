#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "platform/x11/capture_area.h"
#include "platform/x11/x_connection.h"

namespace rimglow::platform::x11 {

// Where the primary monitor lies on the root window: the CRTC of RandR's primary output, else
// the first active CRTC, else (no RandR 1.3, or nothing active) the whole root window.
//
// Asking the server for every zone would cost several round trips each time. Instead the
// answer is kept and read again only after the server announced a change of the screen, a
// CRTC or an output, events that are collected without blocking on every call. The server
// sends such an event before the reply to any later request of ours, so a change that it made
// before our last grab is always seen by the next zone.
class PrimaryMonitor {
  public:
    // Subscribes to RandR's change events on the root window when the server has RandR 1.3.
    PrimaryMonitor(XConnection& connection, std::uint32_t root);

    // Takes in the change events that have arrived, without waiting for any. True when the
    // kept answer is out of date, so that current() will ask the server. Throws
    // rimglow::Error when the connection is broken.
    bool collectEvents();
    // The geometry as of the events collected last; asks the server when that is out of date.
    // Throws rimglow::Error when the connection is broken.
    const ScreenGeometry& current();
    // Forget the kept answer, e.g. after the server refused a request made from it.
    void invalidate() { stale_ = true; }
    // Events of this response type come from another part of the backend and say nothing
    // about the monitor: collectEvents() drops them without asking anew.
    void ignoreEvents(std::uint8_t responseType) { ignored_ = responseType; }

  private:
    struct Crtc {
        std::int64_t x = 0;
        std::int64_t y = 0;
        std::int64_t width = 0;
        std::int64_t height = 0;
    };

    void refresh();
    std::optional<Crtc> monitorCrtc();
    std::optional<Crtc> outputCrtc(std::uint32_t output, std::uint32_t configTimestamp);
    std::optional<Crtc> firstActiveCrtc(std::span<const std::uint32_t> crtcs,
                                        std::uint32_t configTimestamp);

    XConnection& connection_;
    std::uint32_t root_;
    bool randr_ = false;
    bool stale_ = true;
    bool answered_ = true;      // false when a reply of the current refresh was missing
    std::uint8_t ignored_ = 0;  // 0: no event type is ignored (0 is the type of errors)
    ScreenGeometry geometry_;
};

}  // namespace rimglow::platform::x11
