#pragma once

#include <cstdint>

#include "engine/colour.h"

namespace rimglow::engine {

// Hue, luminance and saturation on the 0-240 scale.
struct Hls {
    std::uint16_t h = 0;
    std::uint16_t l = 0;
    std::uint16_t s = 0;
    friend bool operator==(const Hls&, const Hls&) = default;
};

// Colour value to H, L, S. A grey has hue 160. Pure: no cache is kept.
Hls RGBToHLS(Colour colour);

// H, L, S (any 16-bit values) to a colour value; channels above 255 are held at 255, below 0
// are wrapped when packed.
Colour HLSToRGB(std::uint16_t h, std::uint16_t l, std::uint16_t s);

// One channel of HLSToRGB: the levels M1, M2 (as stored doubles) and a hue; the rounded level.
int HueToChannel(double m1, double m2, int hue);

}  // namespace rimglow::engine
