#pragma once

#include <cstdint>

#include "engine/screen_source.h"

namespace rimglow::platform::x11 {

// Where the primary monitor lies on the root window, and how large the root window is, in
// pixels. Without a usable monitor the monitor is the whole root window.
struct ScreenGeometry {
    std::int64_t monitorX = 0;
    std::int64_t monitorY = 0;
    std::int64_t monitorWidth = 0;
    std::int64_t monitorHeight = 0;
    std::int64_t rootWidth = 0;
    std::int64_t rootHeight = 0;
    friend bool operator==(const ScreenGeometry&, const ScreenGeometry&) = default;
};

// The part of a zone that the X server can deliver: a rectangle on the root window, and
// where that rectangle starts in the zone's buffer. Every other pixel of the zone is black.
struct CaptureArea {
    std::int64_t rootX = 0;
    std::int64_t rootY = 0;
    std::int64_t width = 0;
    std::int64_t height = 0;
    std::int64_t bufferX = 0;
    std::int64_t bufferY = 0;
    bool empty() const { return width <= 0 || height <= 0; }
    friend bool operator==(const CaptureArea&, const CaptureArea&) = default;
};

// The largest coordinate an image request can start at: X protocol coordinates are 16-bit
// signed. Pixels of a root window wider or taller than this are left black.
inline constexpr std::int64_t kMaxRequestCoordinate = 32767;

// Clips a zone (its coordinates relative to the monitor's top-left corner, width and height
// not negative) to the monitor, to the root window and to the protocol's coordinates, so that
// the request made from the result is one the server accepts. Exact for every 64-bit input.
CaptureArea visiblePart(const engine::Rect& zone, const ScreenGeometry& screen);

}  // namespace rimglow::platform::x11
