#include "engine/hls.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "engine/extended.h"
#include "support/test_names.h"

namespace rimglow::engine {
namespace {

struct ThereAndBack {
    int r, g, b;
    Hls hls;
    int backR, backG, backB;
};

class HlsThereAndBack : public ::testing::TestWithParam<ThereAndBack> {};

TEST_P(HlsThereAndBack, ConvertsAndReturns) {
    const ThereAndBack& c = GetParam();
    const Hls hls = RGBToHLS(packColour(c.r, c.g, c.b));
    EXPECT_EQ(hls, c.hls) << "got " << hls.h << ", " << hls.l << ", " << hls.s;
    EXPECT_EQ(HLSToRGB(hls.h, hls.l, hls.s), packColour(c.backR, c.backG, c.backB));
}

INSTANTIATE_TEST_SUITE_P(
    WorkedValues, HlsThereAndBack,
    ::testing::Values(ThereAndBack{255, 0, 0, {0, 120, 240}, 255, 0, 0},
                      ThereAndBack{0, 255, 0, {80, 120, 240}, 0, 255, 0},
                      ThereAndBack{0, 0, 255, {160, 120, 240}, 0, 0, 255},
                      ThereAndBack{255, 128, 0, {20, 120, 240}, 255, 128, 0},
                      ThereAndBack{128, 128, 0, {40, 61, 240}, 131, 130, 0},
                      ThereAndBack{128, 0, 128, {200, 61, 240}, 130, 0, 131},
                      ThereAndBack{255, 0, 1, {240, 120, 240}, 255, 0, 0},
                      ThereAndBack{17, 0, 0, {0, 8, 240}, 18, 0, 0},
                      ThereAndBack{200, 100, 50, {13, 118, 144}, 201, 100, 50},
                      ThereAndBack{10, 20, 30, {140, 19, 120}, 10, 22, 31},
                      ThereAndBack{230, 180, 140, {18, 175, 155}, 230, 182, 143},
                      ThereAndBack{128, 128, 128, {160, 121, 0}, 129, 129, 129},
                      ThereAndBack{127, 127, 127, {160, 120, 0}, 128, 128, 128},
                      ThereAndBack{255, 255, 255, {160, 240, 0}, 255, 255, 255},
                      // No cache: black has the grey hue on every call.
                      ThereAndBack{0, 0, 0, {160, 0, 0}, 0, 0, 0}),
    [](const auto& info) {
        return rimglow::test::caseName("Rgb", info.param.r, info.param.g, info.param.b);
    });

TEST(RGBToHLS, TopByteIsIgnored) {
    EXPECT_EQ(RGBToHLS(0xAB000000u | packColour(200, 100, 50)), (Hls{13, 118, 144}));
}

TEST(RGBToHLS, SameColourTwiceGivesSameResult) {
    for (const Colour c : {packColour(0, 0, 0), packColour(200, 100, 50), packColour(0, 0, 0)}) {
        EXPECT_EQ(RGBToHLS(c), RGBToHLS(c));
    }
}

struct Conversion {
    int h, l, s;
    int r, g, b;  // channels before packing: may be negative
};

class HlsToRgbBeyondScale : public ::testing::TestWithParam<Conversion> {};

TEST_P(HlsToRgbBeyondScale, GivesPackedChannels) {
    const Conversion& c = GetParam();
    const Colour got = HLSToRGB(static_cast<std::uint16_t>(c.h), static_cast<std::uint16_t>(c.l),
                                static_cast<std::uint16_t>(c.s));
    EXPECT_EQ(got, packColour(c.r, c.g, c.b))
        << "got " << redOf(got) << ", " << greenOf(got) << ", " << blueOf(got);
    EXPECT_EQ(got >> 24, 0u);
}

INSTANTIATE_TEST_SUITE_P(
    WorkedValues, HlsToRgbBeyondScale,
    ::testing::Values(
        // Green 4, not 5: the double stores of M2, M1 and Y put Y just below 3.5.
        Conversion{8, 5, 136, 9, 4, 3},
        // Every channel above 255 is held at 255.
        Conversion{0, 300, 240, 255, 255, 255},
        // Blue -1 packs as 255; green -27 as 229; red -503 as 9.
        Conversion{13, 117, 242, 250, 81, -1}, Conversion{200, 100, 300, 241, -27, 241},
        Conversion{0, 478, 960, -503, 255, 255},
        // Without saturation the hue does not matter.
        Conversion{0, 478, 0, 255, 255, 255}, Conversion{160, 478, 0, 255, 255, 255},
        Conversion{65535, 478, 0, 255, 255, 255}, Conversion{0, 0, 0, 0, 0, 0},
        Conversion{240, 0, 0, 0, 0, 0}, Conversion{65535, 0, 0, 0, 0, 0},
        // The largest 16-bit inputs: products beyond 32 bits stay exact.
        Conversion{65535, 65535, 65535, 255, 255, 255}),
    [](const auto& info) {
        return rimglow::test::caseName("Hls", info.param.h, info.param.l, info.param.s);
    });

TEST(HueToChannel, GreenOfWorkedExampleRoundsBelowHalf) {
    // HLSToRGB(8, 5, 136): M2 = 2000/240 and M1 = 10 - M2, each held as double. In exact
    // arithmetic Y is 3.5 (rounding to 4); with the double stores it lies just below.
    const double m2 = extended::storeDouble(static_cast<extended::Extended>(2000) / 240);
    const double m1 = extended::storeDouble(10 - static_cast<extended::Extended>(m2));
    EXPECT_EQ(HueToChannel(m1, m2, 8), 3);
    EXPECT_EQ(HueToChannel(m1, m2, 88), 8);   // red: the upper level
    EXPECT_EQ(HueToChannel(m1, m2, -72), 2);  // blue: 168 after wrapping, the lower level
}

struct HueCase {
    int hue;
    int expected;
};

class HueToChannelRanges : public ::testing::TestWithParam<HueCase> {};

TEST_P(HueToChannelRanges, PicksLevelOrRamp) {
    // Levels 0 and 40: the ramps give the hue distance plus one half, which rounds to even.
    EXPECT_EQ(HueToChannel(0.0, 40.0, GetParam().hue), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Ranges, HueToChannelRanges,
                         ::testing::Values(HueCase{0, 0}, HueCase{10, 10}, HueCase{39, 40},
                                           HueCase{40, 40}, HueCase{119, 40}, HueCase{120, 40},
                                           HueCase{130, 30}, HueCase{159, 2}, HueCase{160, 0},
                                           HueCase{240, 0}, HueCase{-1, 0}, HueCase{-230, 10},
                                           HueCase{-80, 0}, HueCase{241, 2}, HueCase{320, 40},
                                           // Folded once only: beyond 480 stays at the lower level.
                                           HueCase{500, 0}),
                         [](const auto& info) {
                             return rimglow::test::caseName("Hue", info.param.hue);
                         });

}  // namespace
}  // namespace rimglow::engine
