#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace rimglow::platform::wayland {

// A 32-bit RGB layout that a screen-cast stream may deliver: each pixel is one little-endian
// 32-bit word, and each colour sits in its own run of bits. The bits that are left over
// (padding or alpha) are ignored: a screen has no transparency.
struct PixelFormat {
    const char* name;           // as PipeWire names it
    std::uint32_t videoFormat;  // PipeWire's number for it (spa_video_format)
    int redShift;
    int greenShift;
    int blueShift;
    int bits;  // per colour: 8 or 10
};

// Every layout the stream offers to take, the engine's own (BGRx) first so that a desktop
// that can give it needs no conversion at all.
std::span<const PixelFormat> supportedFormats();
// The layout with PipeWire's number, or nullptr when it is not one of them.
const PixelFormat* findFormat(std::uint32_t videoFormat);

// Converts `count` pixels starting at `source` (no alignment needed) into capture-buffer
// pixels: blue in bits 0-7, green 8-15, red 16-23, bits 24-31 zero. Ten-bit colours become
// the nearest 8-bit value, as on a ten-bit X11 screen.
void convertPixels(const PixelFormat& format, const std::uint8_t* source, std::uint32_t* target,
                   std::size_t count);

}  // namespace rimglow::platform::wayland
