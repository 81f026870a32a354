#include "ui/previews/exact_scale.h"

#include <cmath>
#include <cstdlib>

namespace rimglow::ui {

namespace {

// A float carries 24 significant bits; one more bit decides the rounding.
constexpr std::uint64_t kBit24 = std::uint64_t{1} << 24;
constexpr std::uint64_t kBit25 = std::uint64_t{1} << 25;

// Rounds the magnitude m * 2^-shift to the nearest integer, an exact half going to the even
// neighbour. 0 <= shift < 64.
std::uint64_t roundShiftRight(std::uint64_t m, int shift) {
    if (shift == 0) {
        return m;
    }
    const std::uint64_t q = m >> shift;
    const std::uint64_t r = m & ((std::uint64_t{1} << shift) - 1);
    const std::uint64_t half = std::uint64_t{1} << (shift - 1);
    if (r > half || (r == half && (q & 1u) != 0)) {
        return q + 1;
    }
    return q;
}

}  // namespace

float roundedQuotient(std::uint64_t num, std::uint64_t den) {
    if (num == 0 || den == 0) {
        return 0.0f;
    }
    // Long division, one bit at a time, until the quotient has 25 bits: 24 for the float and
    // one rounding bit; the remainder says whether anything lies beyond (sticky).
    std::uint64_t q = num / den;
    std::uint64_t r = num % den;
    int shift = 0;  // value = q * 2^-shift
    while (q < kBit24) {
        r <<= 1;
        q <<= 1;
        if (r >= den) {
            r -= den;
            q |= 1u;
        }
        ++shift;
    }
    bool sticky = r != 0;
    while (q >= kBit25) {
        sticky = sticky || (q & 1u) != 0;
        q >>= 1;
        --shift;
    }
    // q now has exactly 25 bits.
    std::uint64_t mantissa = q >> 1;
    const bool roundBit = (q & 1u) != 0;
    if (roundBit && (sticky || (mantissa & 1u) != 0)) {
        ++mantissa;  // may become 2^24, still exact in a float
    }
    return std::ldexp(static_cast<float>(mantissa), 1 - shift);
}

std::int64_t roundedProduct(std::int32_t value, float f) {
    if (value == 0 || f == 0.0f) {
        return 0;
    }
    int exponent = 0;
    const float fraction =
        std::frexp(f, &exponent);  // f = fraction * 2^exponent, 0.5 <= fraction < 1
    // f = mantissa * 2^exponent with a whole 24-bit mantissa.
    const auto mantissa = static_cast<std::uint64_t>(std::ldexp(fraction, 24));
    exponent -= 24;
    const std::uint64_t magnitude =
        static_cast<std::uint64_t>(std::llabs(static_cast<long long>(value))) * mantissa;  // < 2^55
    std::uint64_t rounded = 0;
    if (exponent >= 0) {
        rounded = magnitude << exponent;  // f < 2^30 keeps exponent <= 6: below 2^61
    } else if (-exponent > 56) {
        rounded = 0;  // the product is below 2^55 * 2^-57, less than a half
    } else {
        rounded = roundShiftRight(magnitude, -exponent);
    }
    const auto result = static_cast<std::int64_t>(rounded);
    return value < 0 ? -result : result;
}

std::int64_t roundedRatio(std::int64_t num, std::int64_t den) {
    std::int64_t q = num / den;
    std::int64_t r = num % den;  // same sign as num
    if (r < 0) {
        r = -r;
    }
    const std::int64_t twice = 2 * r;
    const std::int64_t step = num < 0 ? -1 : 1;
    if (twice > den || (twice == den && q % 2 != 0)) {
        q += step;
    }
    return q;
}

}  // namespace rimglow::ui
