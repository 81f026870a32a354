#include "engine/correction.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>

#include "support/test_names.h"

namespace rimglow::engine {
namespace {

using Bytes = std::array<std::uint8_t, 3>;

// The designed setup: luminance 128, automatic saturation with V = 400, brightness and gains 0.
struct AutoRow {
    int r, g, b;
    std::uint16_t luminance;  // L'
    int steps;                // the step at which the search ended
    float factor;
    std::uint16_t saturation;  // S'
    Bytes target;
};

class AutomaticSaturation : public ::testing::TestWithParam<AutoRow> {};

TEST_P(AutomaticSaturation, SearchesToTheFirstFullByteOrTheLimit) {
    const AutoRow& row = GetParam();
    const setup::Setup setup;
    const CorrectionResult result = correctColour(packColour(row.r, row.g, row.b), setup);
    EXPECT_TRUE(result.automatic);
    EXPECT_EQ(result.luminance, row.luminance);
    EXPECT_EQ(result.steps, row.steps);
    EXPECT_EQ(result.factor, row.factor);
    EXPECT_EQ(result.saturation, row.saturation);
    EXPECT_EQ(result.target, row.target);
}

INSTANTIATE_TEST_SUITE_P(WorkedValues, AutomaticSaturation,
                         ::testing::Values(
                             // Blue -1 at step 68, packed 255.
                             AutoRow{200, 100, 50, 117, 68, 1.6699994f, 240, {249, 81, 0}},
                             // Green and blue -1 at once: back to exactly 1.0.
                             AutoRow{255, 0, 0, 119, 1, 1.0f, 240, {253, 0, 0}},
                             AutoRow{10, 20, 30, 19, 101, 1.9999990f, 240, {0, 22, 41}},
                             // Blue jumps from 0 to -2 (packed 254) at step 2 and is not seen; it
                             // ends at -26, packed 230, when green reaches 255 at step 25.
                             AutoRow{137, 228, 1, 107, 25, 1.2399998f, 295, {143, 254, 230}},
                             // Greys run to the limit: step 301, and the step back lands
                             // on 3.9999974 although the factor of step 300 was 3.9999971.
                             AutoRow{128, 128, 128, 120, 301, 3.9999974f, 0, {128, 128, 128}},
                             AutoRow{255, 255, 255, 238, 301, 3.9999974f, 0, {253, 253, 253}},
                             AutoRow{0, 0, 0, 0, 301, 3.9999974f, 0, {0, 0, 0}}),
                         [](const auto& info) {
                             return rimglow::test::caseName("Rgb", info.param.r, info.param.g,
                                                            info.param.b);
                         });

struct LimitCase {
    int maxSaturation;
    int r, g, b;
    int steps;
    float factor;
    Bytes target;
};

class SaturationLimit : public ::testing::TestWithParam<LimitCase> {};

TEST_P(SaturationLimit, StopsOncePastTheLimit) {
    const LimitCase& c = GetParam();
    setup::Setup setup;
    setup.MaxSaturation.setValue(c.maxSaturation);
    const CorrectionResult result = correctColour(packColour(c.r, c.g, c.b), setup);
    EXPECT_EQ(result.steps, c.steps);
    EXPECT_EQ(result.factor, c.factor);
    EXPECT_EQ(result.target, c.target);
}

INSTANTIATE_TEST_SUITE_P(
    WorkedValues, SaturationLimit,
    ::testing::Values(
        // After 400 steps f is 5.0000200, above 5: the search stops there and steps back to
        // 4.9900198, so the label reads 499, not 500.
        LimitCase{500, 128, 128, 128, 400, 4.9900198f, {128, 128, 128}},
        // The factor 1.0 is never tested; the first step passes 1.00 and ends the search.
        LimitCase{100, 200, 100, 50, 1, 1.0f, {200, 99, 49}},
        LimitCase{100, 128, 128, 128, 1, 1.0f, {128, 128, 128}},
        LimitCase{1000, 128, 128, 128, 900, 9.9901342f, {128, 128, 128}}),
    [](const auto& info) {
        const LimitCase& c = info.param;
        return rimglow::test::caseName("Limit", c.maxSaturation, "Rgb", c.r, c.g, c.b);
    });

struct ManualCase {
    int luminancePosition;
    int saturationPosition;
    int brightness;
    int gainR, gainG, gainB;
    int r, g, b;
    Bytes target;
};

class ManualSaturation : public ::testing::TestWithParam<ManualCase> {};

TEST_P(ManualSaturation, ScalesLuminanceSaturationBrightnessAndGains) {
    const ManualCase& c = GetParam();
    setup::Setup setup;
    setup.AutoSaturationCheck.checked = false;
    setup.sliderluminance.setPosition(c.luminancePosition);
    setup.slidersaturation.setPosition(c.saturationPosition);
    setup.sliderbrightness.setPosition(c.brightness);
    setup.sliderr.setPosition(c.gainR);
    setup.sliderg.setPosition(c.gainG);
    setup.sliderb.setPosition(c.gainB);
    const CorrectionResult result = correctColour(packColour(c.r, c.g, c.b), setup);
    EXPECT_FALSE(result.automatic);
    EXPECT_EQ(result.target, c.target);
}

INSTANTIATE_TEST_SUITE_P(WorkedValues, ManualSaturation,
                         ::testing::Values(
                             // Neutral: the conversion there and back.
                             ManualCase{127, 384, 0, 0, 0, 0, 200, 100, 50, {201, 100, 50}},
                             ManualCase{127, 384, 0, 0, 0, 0, 128, 128, 128, {129, 129, 129}},
                             ManualCase{127, 384, 0, 0, 0, 0, 10, 20, 30, {10, 22, 31}},
                             // Luminance 255: L' = 0, every channel 0 or 2.
                             ManualCase{255, 384, 0, 0, 0, 0, 255, 191, 0, {0, 2, 0}},
                             // Luminance 0 (factor 255/128): L' = 241, white.
                             ManualCase{0, 384, 0, 0, 0, 0, 128, 128, 128, {255, 255, 255}},
                             // Brightness 255 darkens everything; a gain of 255 only its channel.
                             ManualCase{127, 384, 255, 0, 0, 0, 200, 100, 50, {0, 0, 0}},
                             ManualCase{127, 384, 255, 0, 0, 0, 255, 255, 255, {0, 0, 0}},
                             ManualCase{127, 384, 0, 255, 0, 0, 200, 100, 50, {0, 100, 50}},
                             ManualCase{127, 384, 128, 0, 0, 0, 200, 100, 50, {100, 50, 25}},
                             ManualCase{127, 384, 128, 0, 64, 0, 200, 100, 50, {100, 37, 25}},
                             // Saturation 0 (position 512) leaves the grey of the luminance.
                             ManualCase{127, 512, 0, 0, 0, 0, 255, 0, 0, {128, 128, 128}},
                             // Black converts to black in any setup.
                             ManualCase{128, 0, 0, 0, 0, 0, 0, 0, 0, {0, 0, 0}}),
                         [](const auto& info) {
                             const ManualCase& c = info.param;
                             return rimglow::test::caseName("Lum", c.luminancePosition, "Sat",
                                                            c.saturationPosition, "Bright",
                                                            c.brightness, "Gains", c.gainR, c.gainG,
                                                            c.gainB, "Rgb", c.r, c.g, c.b);
                         });

TEST(AutomaticSaturationEdges, LuminanceZeroPositionEndsAtFirstStep) {
    setup::Setup setup;
    setup.sliderluminance.setPosition(0);
    const CorrectionResult result = correctColour(packColour(128, 128, 128), setup);
    EXPECT_EQ(result.luminance, 241);
    EXPECT_EQ(result.steps, 1);
    EXPECT_EQ(result.factor, 1.0f);
    EXPECT_EQ(result.target, (Bytes{255, 255, 255}));
}

TEST(AutomaticSaturationEdges, LuminanceFullPositionRunsToTheLimit) {
    setup::Setup setup;
    setup.sliderluminance.setPosition(255);
    const CorrectionResult result = correctColour(packColour(255, 191, 0), setup);
    EXPECT_EQ(result.luminance, 0);
    EXPECT_EQ(result.steps, 301);
    EXPECT_EQ(result.target, (Bytes{0, 2, 0}));
}

TEST(AutomaticSaturationEdges, ManualModeReadsThePositionLeftByTheSearch) {
    // f = 1.00 put the slider at 284, so manual mode continues with (512 - 284) / 128 = 1.78125,
    // not 1.00: S' = round(240 x 1.78125) = round(427.5) = 428.
    setup::Setup setup;
    setup.slidersaturation.setPosition(autoSaturationPosition(1.0f));
    setup.AutoSaturationCheck.checked = false;
    EXPECT_EQ(correctColour(packColour(255, 0, 0), setup).saturation, 428);
}

struct LabelCase {
    float factor;
    const char* caption;
    int position;
};

class AutoSaturationLabel : public ::testing::TestWithParam<LabelCase> {};

TEST_P(AutoSaturationLabel, GivesCaptionAndSliderPosition) {
    EXPECT_EQ(autoSaturationCaption(GetParam().factor), GetParam().caption);
    EXPECT_EQ(autoSaturationPosition(GetParam().factor), GetParam().position);
}

INSTANTIATE_TEST_SUITE_P(
    WorkedValues, AutoSaturationLabel,
    ::testing::Values(LabelCase{1.6699994f, "167%", 217}, LabelCase{1.0f, "100%", 284},
                      LabelCase{1.9999990f, "200%", 184}, LabelCase{1.2399998f, "124%", 260},
                      LabelCase{3.9999974f, "400%", -16}, LabelCase{4.9900198f, "499%", -115},
                      // The float nearest 3.835 lies just above it:
                      // 383.500004 rounds up, 0.4999962 down.
                      LabelCase{3.835f, "384%", 0}),
    [](const auto& info) { return rimglow::test::caseName("Caption", info.param.caption); });

}  // namespace
}  // namespace rimglow::engine
