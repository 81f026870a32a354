#pragma once

#include <string>

namespace rimglow::setup {

// Captions of the percentage labels under the colour sliders: the nearest integer to the
// exact quotient (an exact half goes to the even neighbour) followed by "%".
std::string gainPercentText(int position);  // (255 - position) / 2.55: red, green, blue, brightness
std::string saturationPercentText(int position);  // (512 - position) / 1.28
std::string luminancePercentText(int position);   // (255 - position) / 1.28

}  // namespace rimglow::setup
