#pragma once

#include <array>
#include <cstdint>

namespace rimglow::engine {

// A colour value: red in bits 0-7, green 8-15, blue 16-23, bits 24-31 zero.
using Colour = std::uint32_t;

// Packs three integers, taking the low 8 bits of each: -1 becomes 255, -27 becomes 229.
constexpr Colour packColour(int red, int green, int blue) {
    return (static_cast<Colour>(red) & 0xFFu) | ((static_cast<Colour>(green) & 0xFFu) << 8) |
           ((static_cast<Colour>(blue) & 0xFFu) << 16);
}
constexpr int redOf(Colour c) {
    return static_cast<int>(c & 0xFFu);
}
constexpr int greenOf(Colour c) {
    return static_cast<int>((c >> 8) & 0xFFu);
}
constexpr int blueOf(Colour c) {
    return static_cast<int>((c >> 16) & 0xFFu);
}

// Zone indexes; every loop over the zones runs in this order.
inline constexpr int kZoneCount = 5;
enum Zone : int { kCentre = 0, kLeft = 1, kTop = 2, kRight = 3, kBottom = 4 };

// The channel frame: byte 3 * zone + component (0 red, 1 green, 2 blue).
inline constexpr int kChannelCount = 15;
using Frame = std::array<std::uint8_t, kChannelCount>;

}  // namespace rimglow::engine
