/*
 * Turns slider positions into percentage captions with exact integer rounding, where a half goes
 * to the even neighbour. Each caption function scales its distance from the slider's reference
 * position by 100 before rounding.
 */
#include "setup/labels.h"

namespace rimglow::setup {
namespace {

// round(numerator / denominator) for numerator >= 0, denominator > 0, ties to even, in
// exact integer arithmetic.
long long roundHalfEven(long long numerator, long long denominator) {
    const long long quotient = numerator / denominator;
    const long long twiceRemainder = 2 * (numerator % denominator);
    // Example: saturation at position 496 gives 1600 / 128 = 12 remainder 64. Twice the remainder
    // equals 128, and 12 is even, so the caption is "12%".
    if (twiceRemainder > denominator || (twiceRemainder == denominator && quotient % 2 != 0)) {
        return quotient + 1;
    }
    return quotient;
}

std::string percent(long long value) {
    return std::to_string(value) + "%";
}

}  // namespace

std::string gainPercentText(int position) {
    return percent(roundHalfEven((255LL - position) * 100, 255));
}

std::string saturationPercentText(int position) {
    return percent(roundHalfEven((512LL - position) * 100, 128));
}

std::string luminancePercentText(int position) {
    return percent(roundHalfEven((255LL - position) * 100, 128));
}

}  // namespace rimglow::setup
