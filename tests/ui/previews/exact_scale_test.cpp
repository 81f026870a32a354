/*
 * Tests the exact rounding helpers used for diagram scaling. roundedQuotient must equal one
 * correctly rounded float division, while roundedProduct and roundedRatio must round to the
 * nearest whole number with halves going to the even neighbour. Fixed cases cover ties, signs and
 * values near the int32 limit. Two randomised tests with fixed seeds compare the helpers against
 * float division and against a wide long double product.
 */
#include "ui/previews/exact_scale.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>

namespace rimglow::ui {
namespace {

TEST(RoundedQuotient, MatchesFloatDivisionWhereThatIsExact) {
    // Operands below 2^24 are exact floats, and IEEE division rounds their quotient once.
    std::mt19937_64 rng(12345);
    // (1u << 24) - 1 keeps numerators in 0..16777215.
    std::uniform_int_distribution<std::uint64_t> any(0, (1u << 24) - 1);
    std::uniform_int_distribution<std::uint64_t> small(1, 4000);
    for (int i = 0; i < 200000; ++i) {
        // Even iterations draw from the full range and odd ones from 1..4000; every third
        // denominator is small and the others are shifted up by one, so no denominator is zero.
        const std::uint64_t num = i % 2 == 0 ? any(rng) : small(rng);
        const std::uint64_t den = i % 3 == 0 ? small(rng) : any(rng) + 1;
        const float want = static_cast<float>(num) / static_cast<float>(den);
        // Exact float equality, not a tolerance.
        ASSERT_EQ(roundedQuotient(num, den), want) << num << "/" << den;
    }
}

TEST(RoundedQuotient, LargeOperandsRoundOnce) {
    struct Case {
        std::uint64_t num, den;
        float want;
    };
    const Case cases[] = {
        {2147483647, 3, 715827904.0f},     // 715827882.33 lies nearest 11184811 * 64
        {16777217, 1, 16777216.0f},        // a tie: to the even 2^24
        {16777219, 1, 16777220.0f},        // a tie: to the even 2^24 + 4
        {33554435, 2, 16777218.0f},        // 2^24 + 1.5: nearest is 2^24 + 2
        {50331651, 3, 16777216.0f},        // (2^24 + 1) * 3 / 3: a tie again
        {4294967295u, 4294967295u, 1.0f},  // both above 2^24, quotient exact
        {1, 4294967295u, 0x1p-32f},        // just above 2^-32, nearest float is 2^-32
    };
    for (const Case& c : cases) {
        EXPECT_EQ(roundedQuotient(c.num, c.den), c.want) << c.num << "/" << c.den;
    }
    // A zero numerator gives exactly zero.
    EXPECT_EQ(roundedQuotient(0, 7), 0.0f);
}

TEST(RoundedProduct, TiesGoToTheEvenNeighbour) {
    struct Case {
        std::int32_t value;
        float f;
        std::int64_t want;
    };
    // Worked: 25 * 152/1024 = 3.7109375 gives 4; 3 * 0.5 = 1.5 and 5 * 0.5 = 2.5 both give 2; -7 *
    // 0.5 = -3.5 gives -4. 2147483647 * 38 needs the 64-bit result. 2147483647 * 2^-31 is just
    // under 1 and gives 1, while 2^-32 gives just under 0.5 and so 0.
    const Case cases[] = {
        {25, 152.0f / 1024.0f, 4},
        {50, 152.0f / 1024.0f, 7},
        {125, 152.0f / 1920.0f, 10},
        {1, 0.5f, 0},
        {3, 0.5f, 2},
        {5, 0.5f, 2},
        {7, 1.5f, 10},
        {-5, 0.5f, -2},
        {-7, 0.5f, -4},
        {2147483647, 1.0f, 2147483647},
        {2147483647, 0.5f, 1073741824},
        {2147483647, 38.0f, 81604378586},
        {2147483647, 0.0f, 0},
        {0, 12.5f, 0},
        {1, 1e-30f, 0},
        {2147483647, 0x1p-32f, 0},
        {2147483647, 0x1p-31f, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(roundedProduct(c.value, c.f), c.want) << c.value << " * " << c.f;
    }
}

TEST(RoundedProduct, AgreesWithAWideExactProduct) {
    // Where long double carries 64 bits, a 31-bit by 24-bit product is exact in it, and
    // nearbyint rounds halves to even: an independent oracle.
    if (std::numeric_limits<long double>::digits < 55) {
        GTEST_SKIP() << "long double too narrow here";
    }
    std::mt19937_64 rng(777);
    std::uniform_int_distribution<std::int32_t> value(0, std::numeric_limits<std::int32_t>::max());
    std::uniform_int_distribution<std::uint32_t> den(1, 70000);
    for (int i = 0; i < 200000; ++i) {
        // Every fourth value is cut below 1000, so small products appear often.
        const std::int32_t v = i % 4 == 0 ? value(rng) % 1000 : value(rng);
        // Scales shaped like the diagram's 152 divided by a monitor width.
        const float f = 152.0f / static_cast<float>(den(rng));
        const long double exact = static_cast<long double>(v) * static_cast<long double>(f);
        ASSERT_EQ(roundedProduct(v, f), static_cast<std::int64_t>(std::nearbyint(exact)))
            << v << " * " << f;
    }
}

TEST(RoundedRatio, HalvesGoToTheEvenNeighbour) {
    EXPECT_EQ(roundedRatio(285, 2), 142);  // 1.25 * 114 = 142.5
    EXPECT_EQ(roundedRatio(171, 2), 86);   // 0.5625 * 152 = 85.5
    EXPECT_EQ(roundedRatio(21, 2), 10);    // 1.5 * 7 = 10.5
    EXPECT_EQ(roundedRatio(760, 8), 95);   // 0.625 * 152
    // 1368 / 16 = 85.5, a half, goes to the even 86; 7 / 4 = 1.75 gives 2 and 5 / 4 = 1.25 gives
    // 1.
    EXPECT_EQ(roundedRatio(1368, 16), 86);
    EXPECT_EQ(roundedRatio(7, 4), 2);
    EXPECT_EQ(roundedRatio(5, 4), 1);
    // Negatives mirror positives: -10.5 gives -10 and -11.5 gives -12.
    EXPECT_EQ(roundedRatio(-21, 2), -10);
    EXPECT_EQ(roundedRatio(-23, 2), -12);
    EXPECT_EQ(roundedRatio(-7, 4), -2);
    EXPECT_EQ(roundedRatio(0, 3), 0);
}

}  // namespace
}  // namespace rimglow::ui
