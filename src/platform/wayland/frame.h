#pragma once

#include <cstdint>
#include <vector>

#include "engine/screen_source.h"
#include "platform/wayland/pixel_format.h"

namespace rimglow::platform::wayland {

// One picture of the monitor as the stream delivered it: rows top to bottom, `stride` bytes
// apart, in one of the 32-bit layouts.
struct FrameView {
    const std::uint8_t* data = nullptr;
    std::int64_t width = 0;
    std::int64_t height = 0;
    std::int64_t stride = 0;
    const PixelFormat* format = nullptr;
};

// Copies the rectangle at (x, y) of the buffer's size out of the frame into the buffer as
// capture-buffer pixels. Whatever of it lies outside the frame reads as black, as on X11.
// The buffer must have pixels.
void copyRect(const FrameView& frame, std::int64_t x, std::int64_t y, engine::PixelBuffer& buffer);

// The average colour of the rectangle, as averageColour() gives it for the rectangle's pixels
// with those outside the frame black, read straight from the frame. `scratch` holds one
// converted row for layouts other than the engine's own. The rectangle must have pixels.
engine::Colour averageRect(const FrameView& frame, const engine::Rect& rect,
                           std::vector<std::uint32_t>& scratch);

}  // namespace rimglow::platform::wayland
