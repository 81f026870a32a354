#pragma once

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

// round(): the nearest integer, an exact half going to the even neighbour. Adding 2^63 leaves
// no bits below the unit in a 64-bit significand, so the addition itself rounds to an integer,
// half to even, like every other operation of the colour path; taking 2^63 off again is exact.
// (floorl would do as well, but it is an out-of-line call for some compilers and the colour
// search rounds hundreds of times per zone.) The whole number then goes to an integer by way of
// double, which holds it exactly: an x87 conversion would switch the control word twice.
// Precondition: |x| < 2^53.
inline std::int64_t roundHalfEven(Extended x) {
    constexpr Extended kShift = 0x1p63L;
    const Extended rounded = x < 0 ? (x - kShift) + kShift : (x + kShift) - kShift;
    return static_cast<std::int64_t>(static_cast<double>(rounded));
}

}  // namespace rimglow::engine::extended
