#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

// The colour model is defined on 80-bit extended arithmetic (64-bit significand, round to
// nearest with ties to even, one operation at a time), with some intermediates rounded to
// double when they are stored. Every result byte depends on that rounding, so all of it lives
// here: a platform whose long double is not the x87 extended format swaps in an exact software
// type with the same operations, and nothing else changes.
namespace rimglow::engine::extended {

using Extended = long double;
static_assert(std::numeric_limits<Extended>::digits == 64,
              "the colour model needs a 64-bit significand (x87 extended) long double");
static_assert(std::numeric_limits<Extended>::round_style == std::round_to_nearest);
static_assert(std::numeric_limits<double>::digits == 53);

// The step of the automatic saturation search: the extended value nearest to 0.01, slightly
// below it, not the double 0.01.
inline constexpr Extended kStep001 = 0.01L;

// Rounds an extended value to double, as a store into a double variable does. The volatile
// store keeps an optimiser (or an x87 code generator) from carrying the wider value on.
inline double storeDouble(Extended value) {
    volatile double stored = static_cast<double>(value);
    return stored;
}

// Rounds an extended value to single precision, as a store into a float variable does.
inline float storeFloat(Extended value) {
    volatile float stored = static_cast<float>(value);
    return stored;
}

// round(): the nearest integer, an exact half going to the even neighbour. Written out rather
// than left to nearbyint so that a changed floating-point environment cannot alter it.
// x - floor(x) is exact for every finite x, so the comparison with one half is exact too.
inline std::int64_t roundHalfEven(Extended x) {
    const Extended lower = std::floor(x);
    const Extended fraction = x - lower;
    auto result = static_cast<std::int64_t>(lower);
    if (fraction > 0.5L || (fraction == 0.5L && (result & 1) != 0)) {
        ++result;
    }
    return result;
}

}  // namespace rimglow::engine::extended
