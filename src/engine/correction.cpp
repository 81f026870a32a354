#include "engine/correction.h"

#include <algorithm>
#include <limits>

#include "engine/extended.h"
#include "engine/hls.h"

namespace rimglow::engine {

using extended::Extended;
using extended::kStep001;
using extended::ModelScope;
using extended::roundHalfEven;
using extended::storeFloat;

namespace {

std::uint16_t clampTo16(std::int64_t x) {
    return static_cast<std::uint16_t>(std::clamp<std::int64_t>(x, 0, 65535));
}

bool hasFullByte(Colour c) {
    return redOf(c) == 255 || greenOf(c) == 255 || blueOf(c) == 255;
}

struct AutoSaturation {
    float factor = 1.0f;
    int steps = 0;
};

// Raises the saturation factor from 1.0 in steps of 0.01 until the converted colour has a byte
// of 255 or the limit V/100 is passed, then takes one step back. f is a float: the sums drift
// (3.9999971 after 300 steps), and the step back need not land on the previous factor; the
// labels and the stop rely on exactly that drift. The 255 test sees packed bytes, so a channel
// of -1 ends the search while one that jumps to -2 or below does not.
AutoSaturation searchSaturation(const Hls& hls, std::uint16_t luminance, int maxPercent) {
    const Extended limit = static_cast<Extended>(maxPercent) / 100;
    AutoSaturation result;
    for (;;) {
        result.factor = storeFloat(static_cast<Extended>(result.factor) + kStep001);
        ++result.steps;
        const auto saturation =
            static_cast<std::uint16_t>(roundHalfEven(static_cast<Extended>(hls.s) * result.factor));
        if (hasFullByte(HLSToRGB(hls.h, luminance, saturation)) || limit < result.factor) {
            break;
        }
    }
    result.factor = storeFloat(static_cast<Extended>(result.factor) - kStep001);
    return result;
}

// (255 - p) / 255 applied twice, as brightness and as gain, to a channel byte. The exact value
// (255 - b) * c * (255 - g) / 65025 is never an exact half (65025 is odd), so rounding the
// exact quotient gives the same byte as any floating-point evaluation order.
std::uint8_t scaleChannel(int channel, int brightness, int gain) {
    const std::int64_t numerator = std::int64_t{255 - brightness} * channel * (255 - gain);
    return static_cast<std::uint8_t>((numerator + 65025 / 2) / 65025);
}

}  // namespace

CorrectionResult correctColour(Colour average, const setup::Setup& setup) {
    const ModelScope model;
    const Hls hls = RGBToHLS(average);

    const Extended luminanceFactor =
        static_cast<Extended>(255 - setup.sliderluminance.position()) / 128;
    const std::uint16_t luminance = clampTo16(roundHalfEven(hls.l * luminanceFactor));

    CorrectionResult result;
    std::uint16_t saturation = 0;
    if (setup.AutoSaturationCheck.checked) {
        const AutoSaturation found = searchSaturation(hls, luminance, setup.MaxSaturation.value());
        result.automatic = true;
        result.factor = found.factor;
        result.steps = found.steps;
        saturation =
            static_cast<std::uint16_t>(roundHalfEven(static_cast<Extended>(hls.s) * found.factor));
    } else {
        const Extended saturationFactor =
            static_cast<Extended>(512 - setup.slidersaturation.position()) / 128;
        saturation = clampTo16(roundHalfEven(hls.s * saturationFactor));
    }

    result.luminance = luminance;
    result.saturation = saturation;
    const Colour q = HLSToRGB(hls.h, luminance, saturation);
    const int brightness = setup.sliderbrightness.position();
    result.target = {scaleChannel(redOf(q), brightness, setup.sliderr.position()),
                     scaleChannel(greenOf(q), brightness, setup.sliderg.position()),
                     scaleChannel(blueOf(q), brightness, setup.sliderb.position())};
    return result;
}

std::string autoSaturationCaption(float factor) {
    const ModelScope model;
    return std::to_string(roundHalfEven(static_cast<Extended>(factor) * 100)) + "%";
}

int autoSaturationPosition(float factor) {
    const ModelScope model;
    // round(512 - (f * 100 + 128)), i.e. about 384 - 100 f: not the slider's own scale of
    // 512 - 128 f. The slider holds the result within 0..512.
    const Extended position = 512 - (static_cast<Extended>(factor) * 100 + 128);
    return static_cast<int>(roundHalfEven(position));
}

}  // namespace rimglow::engine
