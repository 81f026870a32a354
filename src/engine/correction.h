#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "engine/colour.h"
#include "setup/setup_values.h"

namespace rimglow::engine {

// The outcome of correcting one zone's average colour.
struct CorrectionResult {
    std::array<std::uint8_t, 3> target{};  // red, green, blue
    std::uint16_t luminance = 0;           // the scaled luminance L'
    std::uint16_t saturation = 0;          // the scaled saturation S'
    bool automatic = false;                // automatic saturation was used
    float factor = 1.0f;                   // automatic saturation factor f (1.0 in manual mode)
    int steps = 0;                         // automatic search steps taken
};

// Corrects an average colour with the setup values as they stand: luminance, manual or
// automatic saturation, brightness and gains. Reads the setup, changes nothing.
CorrectionResult correctColour(Colour average, const setup::Setup& setup);

// Caption of the saturation label for an automatic factor: round(f * 100) followed by "%".
std::string autoSaturationCaption(float factor);
// Position of the saturation slider for an automatic factor: round(512 - (f * 100 + 128)).
int autoSaturationPosition(float factor);

}  // namespace rimglow::engine
