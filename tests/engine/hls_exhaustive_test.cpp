// RGBToHLS against exact rational arithmetic for every colour: the extended-precision steps
// with their double stores must land on the same integers as the exact quotients rounded half
// to even.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>

#include "engine/hls.h"

namespace rimglow::engine {
namespace {

// round(numerator / denominator), an exact half going to the even neighbour; numerator >= 0.
int roundQuotient(std::int64_t numerator, std::int64_t denominator) {
    const std::int64_t q = numerator / denominator;
    const std::int64_t twiceRest = 2 * (numerator % denominator);
    if (twiceRest > denominator || (twiceRest == denominator && q % 2 != 0)) {
        return static_cast<int>(q + 1);
    }
    return static_cast<int>(q);
}

Hls exactHls(int r, int g, int b) {
    const int cmax = std::max({r, g, b});
    const int cmin = std::min({r, g, b});
    const int sum = cmax + cmin;
    // L = round(sum * 240 / 510 + 0.5)
    const int l = roundQuotient(std::int64_t{sum} * 480 + 510, 1020);
    if (cmax == cmin) {
        return {160, static_cast<std::uint16_t>(l), 0};
    }
    const int d = cmax - cmin;
    // S = round(240 D / sum + 0.5), or with 510 - sum once L exceeds 120 (sum above 253).
    const int divisor = sum <= 253 ? sum : 510 - sum;
    const int s = roundQuotient(std::int64_t{d} * 480 + divisor, 2 * std::int64_t{divisor});
    // H: the red case has 240 added first when it is negative.
    std::int64_t hueNumerator = 0;
    if (r == cmax) {
        hueNumerator = 40 * (g - b);
        if (hueNumerator < 0) {
            hueNumerator += 240 * d;
        }
    } else if (g == cmax) {
        hueNumerator = 80 * d + 40 * (b - r);
    } else {
        hueNumerator = 160 * d + 40 * (r - g);
    }
    const int h = roundQuotient(hueNumerator, d);
    return {static_cast<std::uint16_t>(h), static_cast<std::uint16_t>(l),
            static_cast<std::uint16_t>(s)};
}

TEST(RGBToHLSExhaustive, EveryColourMatchesExactArithmetic) {
    // Under the sanitizers (a slow unoptimised build) RIMGLOW_HLS_STRIDE thins out red; every
    // green and blue is still visited for each red tested.
#ifdef RIMGLOW_HLS_STRIDE
    constexpr int kRedStride = RIMGLOW_HLS_STRIDE;
#else
    constexpr int kRedStride = 1;
#endif
    int mismatches = 0;
    for (int r = 0; r < 256; r += kRedStride) {
        for (int g = 0; g < 256; ++g) {
            for (int b = 0; b < 256; ++b) {
                const Hls got = RGBToHLS(packColour(r, g, b));
                const Hls want = exactHls(r, g, b);
                if (got != want && ++mismatches <= 10) {
                    ADD_FAILURE() << "colour " << r << ", " << g << ", " << b << ": got " << got.h
                                  << ", " << got.l << ", " << got.s << " want " << want.h << ", "
                                  << want.l << ", " << want.s;
                }
            }
        }
    }
    EXPECT_EQ(mismatches, 0);
}

// The reference itself against the worked values, so that it cannot drift into agreeing
// with a wrong conversion.
TEST(RGBToHLSExhaustive, ReferenceGivesWorkedValues) {
    EXPECT_EQ(exactHls(255, 0, 1), (Hls{240, 120, 240}));
    EXPECT_EQ(exactHls(17, 0, 0), (Hls{0, 8, 240}));
    EXPECT_EQ(exactHls(200, 100, 50), (Hls{13, 118, 144}));
    EXPECT_EQ(exactHls(230, 180, 140), (Hls{18, 175, 155}));
    EXPECT_EQ(exactHls(128, 0, 128), (Hls{200, 61, 240}));
    EXPECT_EQ(exactHls(128, 128, 128), (Hls{160, 121, 0}));
}

}  // namespace
}  // namespace rimglow::engine
