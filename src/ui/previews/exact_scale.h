#pragma once

#include <cstdint>

namespace rimglow::ui {

// Exact scaling helpers for the layout diagram. The diagram must come out pixel for pixel the
// same on every compiler and platform, so none of these goes through an extended or
// platform-dependent floating-point type: every rounding happens once, on exact values.

// The quotient num / den rounded once to the nearest single-precision float (ties to even).
// num >= 0, den > 0, both below 2^32. A plain float division would round the operands first
// when they exceed 2^24, and a detour through double could round twice.
float roundedQuotient(std::uint64_t num, std::uint64_t den);

// The nearest integer (ties to even) to value * f, where the product is formed exactly.
// f must be finite, non-negative and below 2^30, so that the result stays below 2^61.
std::int64_t roundedProduct(std::int32_t value, float f);

// The nearest integer (ties to even) to num / den, den > 0.
std::int64_t roundedRatio(std::int64_t num, std::int64_t den);

}  // namespace rimglow::ui
