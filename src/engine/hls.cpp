#include "engine/hls.h"

#include <algorithm>

#include "engine/extended.h"

namespace rimglow::engine {

using extended::Extended;
using extended::ModelScope;
using extended::roundHalfEven;
using extended::storeDouble;

namespace {

constexpr int kScale = 240;    // full scale of hue, luminance and saturation
constexpr int kChannel = 255;  // full scale of a colour channel
constexpr int kGreyHue = 160;  // the hue given to a colour without saturation

// ((Cmax - X) * 40 + D / 2) / D at full extended precision: the distance of channel X from
// the largest channel, as a sixth of the hue circle.
Extended channelDistance(int cmax, int x, int d) {
    return (static_cast<Extended>((cmax - x) * 40) + static_cast<Extended>(d) / 2) / d;
}

}  // namespace

// No one-entry cache of the last colour is kept: the conversion is cheap, and a cache would
// make black come out with hue 0 before any other colour and 160 afterwards. Without it black
// always has hue 160; nothing downstream reads the hue of a colour with saturation 0.
Hls RGBToHLS(Colour colour) {
    const ModelScope model;
    const int r = redOf(colour);
    const int g = greenOf(colour);
    const int b = blueOf(colour);
    const int cmax = std::max({r, g, b});
    const int cmin = std::min({r, g, b});
    const int sum = cmax + cmin;

    const double lraw = storeDouble(static_cast<Extended>(sum * kScale + kChannel) / 510);
    const auto l = static_cast<std::uint16_t>(roundHalfEven(lraw));
    if (cmax == cmin) {
        return Hls{kGreyHue, l, 0};
    }

    const int d = cmax - cmin;
    // The branch tests the unrounded Lraw: a sum of 254 gives L 120 but the second formula.
    const int divisor = lraw <= 120 ? sum : 2 * kChannel - sum;
    const double sraw = storeDouble(
        (static_cast<Extended>(d * kScale) + static_cast<Extended>(divisor) / 2) / divisor);

    const Extended rd = channelDistance(cmax, r, d);
    const Extended gd = channelDistance(cmax, g, d);
    const Extended bd = channelDistance(cmax, b, d);
    // A tie for the largest channel goes to red before green.
    double hraw = 0;
    if (r == cmax) {
        hraw = storeDouble(bd - gd);
    } else if (g == cmax) {
        hraw = storeDouble((rd + 80) - bd);
    } else {
        hraw = storeDouble((gd + 160) - rd);
    }
    if (hraw < 0) {
        hraw = storeDouble(static_cast<Extended>(hraw) + kScale);
    }
    // Red at the top of the circle can round to 240 (255, 0, 1 has hue 240); it is kept, not
    // folded to 0.
    return Hls{static_cast<std::uint16_t>(roundHalfEven(hraw)), l,
               static_cast<std::uint16_t>(roundHalfEven(sraw))};
}

int HueToChannel(double m1, double m2, int hue) {
    const ModelScope model;
    int h = hue;
    if (h < 0) {
        h += kScale;
    }
    if (h > kScale) {
        h -= kScale;
    }
    const Extended span = static_cast<Extended>(m2) - m1;
    double y = 0;
    if (h < 40) {
        y = storeDouble((span * h + 20) / 40 + m1);
    } else if (h < 120) {
        y = m2;
    } else if (h < 160) {
        y = storeDouble((span * (160 - h) + 20) / 40 + m1);
    } else {
        y = m1;
    }
    return static_cast<int>(roundHalfEven(y));
}

namespace {

// Values above 255 are held at 255; negative values stay negative (they wrap when packed).
std::int64_t channelByte(double v) {
    return v > kChannel ? kChannel : roundHalfEven(v);
}

// (value * 255 + 120) / 240 is always exact: it is (17 * value + 8) / 16.
double channelLevel(int value) {
    return storeDouble(static_cast<Extended>(std::int64_t{value} * kChannel + 120) / kScale);
}

}  // namespace

Colour HLSToRGB(std::uint16_t h, std::uint16_t l, std::uint16_t s) {
    const ModelScope model;
    // 64-bit products: L * (S + 240) and L * S exceed 32 bits for large 16-bit inputs.
    const std::int64_t lum = l;
    const std::int64_t sat = s;
    if (s == 0) {
        const double v = storeDouble(static_cast<Extended>(lum * kChannel) / kScale);
        const auto c = static_cast<int>(channelByte(v));
        return packColour(c, c, c);
    }
    double m2 = 0;
    if (l <= 120) {
        m2 = storeDouble(static_cast<Extended>(lum * (sat + kScale) + 120) / kScale);
    } else {
        m2 = storeDouble(static_cast<Extended>(lum + sat) -
                         static_cast<Extended>(lum * sat + 120) / kScale);
    }
    const double m1 = storeDouble(static_cast<Extended>(2 * lum) - m2);
    const int hue = h;
    const auto r = channelByte(channelLevel(HueToChannel(m1, m2, hue + 80)));
    const auto g = channelByte(channelLevel(HueToChannel(m1, m2, hue)));
    const auto b = channelByte(channelLevel(HueToChannel(m1, m2, hue - 80)));
    return packColour(static_cast<int>(r), static_cast<int>(g), static_cast<int>(b));
}

}  // namespace rimglow::engine
