/*
 * Checks the engine's zone geometry and its capture and averaging path against fixed worked
 * numbers. zoneRect maps a zone index, a screen size and four settings (s, offset, horizontal and
 * vertical compensation) to a rectangle. CaptureZone reads the screen size first and then the
 * setup, rejects empty or oversized zones, and only then grabs through a PictureSource into a
 * PixelBuffer. averageColour, PixelSums and ZoneAverage turn those pixels into one colour. The
 * PictureSource fake records grabs, size reads and calls, so the tests check the order and count
 * of reads as well as the results.
 */
#include "engine/zones.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <vector>

#include "common/error.h"
#include "picture_source.h"
#include "support/test_names.h"

namespace rimglow::engine {
namespace {

using test::PictureSource;
using ::testing::HasSubstr;

// The largest value an edit is given in these tests; products such as 3 × kMaxEdit need more than
// 32 bits, so expected rectangles are built from the 64-bit kM.
constexpr std::int32_t kMaxEdit = std::numeric_limits<std::int32_t>::max();
constexpr std::int64_t kM = kMaxEdit;  // the largest edit value, for 64-bit expected values

// One worked case: the expected rectangle for each index in order 0 centre, 1 left, 2 top, 3
// right, 4 bottom, as the failure messages name them.
struct Layout {
    const char* name;
    ScreenSize screen;
    ZoneSettings settings;
    std::array<Rect, kZoneCount> zones;
};

// In LargestOffsetAndCompensation the left zone sits at x = offset + horizontal = 2kM and y =
// offset + vertical / 2 = kM + kM/2, with height 1080 − 2kM − kM.
class ZoneRectLayouts : public ::testing::TestWithParam<Layout> {};

TEST_P(ZoneRectLayouts, GivesEveryZone) {
    const Layout& layout = GetParam();
    for (int zone = 0; zone < kZoneCount; ++zone) {
        // OddSizes1366x768 shows the rounding: the 99-wide centre around x = 683 starts at 683 −
        // 49 = 634, so half of 99 is rounded down.
        const Rect r = zoneRect(zone, layout.screen, layout.settings);
        EXPECT_EQ(r, layout.zones[static_cast<std::size_t>(zone)])
            << "zone " << zone << ": " << r.x << ", " << r.y << ", " << r.w << ", " << r.h;
    }
}

// Worked for Designed1920x1080 (s 50, offset 25): the centre is 3s × 2s around the middle, at 960
// − 75 = 885 and 540 − 50 = 490. Left and right are s wide, at x = offset + horizontal (25) and
// 1920 − 25 − 50 = 1845, with height 1080 − 2 × 25 − vertical = 1030. Top and bottom start at x =
// 75 and are 1920 − 2 × 75 = 1770 wide, at y = offset + vertical = 25 and 1080 − 25 − 50 −
// vertical = 1005.
INSTANTIATE_TEST_SUITE_P(
    WorkedLayouts, ZoneRectLayouts,
    ::testing::Values(
        Layout{"Designed1920x1080",
               {1920, 1080},
               {50, 25, 0, 0},
               {{{885, 490, 150, 100},
                 {25, 25, 50, 1030},
                 {75, 25, 1770, 50},
                 {1845, 25, 50, 1030},
                 {75, 1005, 1770, 50}}}},
        // The side zones take cy as a total for both ends: rows 87 to 679, from 63 rows above
        // the top zone to 62 rows below the bottom zone.
        Layout{"Vertical125On1024x768",
               {1024, 768},
               {50, 25, 0, 125},
               {{{437, 334, 150, 100},
                 {25, 87, 50, 593},
                 {75, 150, 874, 50},
                 {949, 87, 50, 593},
                 {75, 568, 874, 50}}}},
        Layout{"Horizontal125On1920x1080",
               {1920, 1080},
               {50, 25, 125, 0},
               {{{885, 490, 150, 100},
                 {150, 25, 50, 1030},
                 {200, 25, 1520, 50},
                 {1720, 25, 50, 1030},
                 {200, 1005, 1520, 50}}}},
        Layout{"Both125On1920x1080",
               {1920, 1080},
               {50, 25, 125, 125},
               {{{885, 490, 150, 100},
                 {150, 87, 50, 905},
                 {200, 150, 1520, 50},
                 {1720, 87, 50, 905},
                 {200, 880, 1520, 50}}}},
        Layout{"OddSizes1366x768",
               {1366, 768},
               {33, 25, 0, 0},
               {{{634, 351, 99, 66},
                 {25, 25, 33, 718},
                 {58, 25, 1250, 33},
                 {1308, 25, 33, 718},
                 {58, 710, 1250, 33}}}},
        // The top zone of this setup has width -230.
        Layout{"Compensation1000",
               {1920, 1080},
               {50, 25, 1000, 0},
               {{{885, 490, 150, 100},
                 {1025, 25, 50, 1030},
                 {1075, 25, -230, 50},
                 {845, 25, 50, 1030},
                 {1075, 1005, -230, 50}}}},
        // The largest edit values: nothing wraps; zones come out empty or far off the screen.
        Layout{"LargestScanWidth",
               {1920, 1080},
               {kM, 25, 0, 0},
               {{{960 - (3 * kM) / 2, 540 - kM, 3 * kM, 2 * kM},
                 {25, 25, kM, 1030},
                 {25 + kM, 25, 1920 - 2 * kM - 50, kM},
                 {1920 - kM - 25, 25, kM, 1030},
                 {25 + kM, 1080 - kM - 25, 1920 - 2 * kM - 50, kM}}}},
        Layout{"LargestOffsetAndCompensation",
               {1920, 1080},
               {50, kM, kM, kM},
               {{{885, 490, 150, 100},
                 {2 * kM, kM + kM / 2, 50, 1080 - 3 * kM},
                 {2 * kM + 50, 2 * kM, 1920 - 100 - 4 * kM, 50},
                 {1920 - 50 - 2 * kM, kM + kM / 2, 50, 1080 - 3 * kM},
                 {2 * kM + 50, 1080 - 50 - 2 * kM, 1920 - 100 - 4 * kM, 50}}}}),
    [](const auto& info) { return std::string(info.param.name); });

// An index outside 0 to 4, INT_MIN included, gives an s × s square at the origin; offset and both
// compensations do not move it.
TEST(ZoneRect, OtherIndexesGiveSquareAtTopLeft) {
    for (const int zone : {-1, 5, 7, std::numeric_limits<int>::min()}) {
        EXPECT_EQ(zoneRect(zone, {1920, 1080}, {33, 25, 125, 125}), (Rect{0, 0, 33, 33}));
    }
}

// ---------------------------------------------------------------------------------------------
// Capture

struct CaptureFixture : ::testing::Test {
    // A default Setup gives the designed layout: on 1920 × 1080 its grabs equal the
    // Designed1920x1080 rectangles.
    setup::Setup setup;
    // One buffer is shared by every capture in a test, so each capture has to size it to its own
    // zone.
    PixelBuffer buffer;
};

TEST_F(CaptureFixture, GrabsDesignedZonesOfTheScreen) {
    PictureSource screen(1920, 1080);
    const std::array<Rect, kZoneCount> expected = {{{885, 490, 150, 100},
                                                    {25, 25, 50, 1030},
                                                    {75, 25, 1770, 50},
                                                    {1845, 25, 50, 1030},
                                                    {75, 1005, 1770, 50}}};
    for (int zone = 0; zone < kZoneCount; ++zone) {
        CaptureZone(zone, buffer, screen, setup);
        EXPECT_EQ(buffer.width(), expected[static_cast<std::size_t>(zone)].w);
        EXPECT_EQ(buffer.height(), expected[static_cast<std::size_t>(zone)].h);
    }
    // grabs holds every requested rectangle in call order, so this also checks that each zone is
    // grabbed exactly once.
    EXPECT_EQ(screen.grabs, std::vector<Rect>(expected.begin(), expected.end()));
    EXPECT_EQ(screen.sizeReads, kZoneCount);  // the screen size is read anew for every zone
}

TEST_F(CaptureFixture, CopiesThePixelsOfTheRectangle) {
    PictureSource screen(1920, 1080);
    // Buffer (0, 0) maps to screen (885, 490), and (149, 99) maps to (885 + 149, 490 + 99) =
    // (1034, 589): the copy keeps the zone's offset and spans exactly 150 × 100.
    screen.set(885, 490, PictureSource::bgrx(1, 2, 3));   // top-left of the centre zone
    screen.set(1034, 589, PictureSource::bgrx(4, 5, 6));  // bottom-right
    screen.set(884, 490, PictureSource::bgrx(9, 9, 9));   // just outside
    CaptureZone(kCentre, buffer, screen, setup);
    EXPECT_EQ(buffer.pixel(0, 0), PictureSource::bgrx(1, 2, 3));
    EXPECT_EQ(buffer.pixel(149, 99), PictureSource::bgrx(4, 5, 6));
}

struct CompensationCase {
    bool compensate43;
    bool compensate169;
    Rect left;
    Rect top;
};

class CaptureCompensation : public ::testing::TestWithParam<CompensationCase> {};

TEST_P(CaptureCompensation, ReadsTheEditOnlyForTickedBoxes) {
    const CompensationCase& c = GetParam();
    setup::Setup setup;
    setup.compensate43.checked = c.compensate43;
    setup.compensate169.checked = c.compensate169;
    // Only compensate43edit gets a value. The cases show that a ticked compensate169 also applies
    // these 125 pixels, vertically, while an unticked box adds nothing.
    setup.compensate43edit.setValue(125);
    PictureSource screen(1920, 1080);
    PixelBuffer buffer;
    CaptureZone(kLeft, buffer, screen, setup);
    CaptureZone(kTop, buffer, screen, setup);
    EXPECT_EQ(screen.grabs, (std::vector<Rect>{c.left, c.top}));
}

// Horizontal 125 moves left to x = 25 + 125 = 150 and narrows top to 1920 − 2 × 200 = 1520.
// Vertical 125 moves left to y = 25 + 62 = 87 with height 1080 − 50 − 125 = 905, and moves top to
// y = 150.
INSTANTIATE_TEST_SUITE_P(
    Boxes, CaptureCompensation,
    ::testing::Values(CompensationCase{false, false, {25, 25, 50, 1030}, {75, 25, 1770, 50}},
                      CompensationCase{true, false, {150, 25, 50, 1030}, {200, 25, 1520, 50}},
                      CompensationCase{false, true, {25, 87, 50, 905}, {75, 150, 1770, 50}},
                      CompensationCase{true, true, {150, 87, 50, 905}, {200, 150, 1520, 50}}),
    [](const auto& info) {
        // The case name is built from both flags, one part per box.
        return rimglow::test::caseName("Compensate43", info.param.compensate43 ? "On" : "Off",
                                       "Compensate169", info.param.compensate169 ? "On" : "Off");
    });

TEST_F(CaptureFixture, ReadsSetupAfterScreenSizeForEveryZone) {
    // A change made while the screen size is read (the first read of a capture) is seen by
    // that very capture: the setup values are read after the size, not cached across zones.
    PictureSource screen(1920, 1080);
    // sizeReads already counts the current read when the callback runs, so the first capture sees
    // s = 61 and the second sees s = 62.
    screen.onSizeRead = [&] { setup.ambiareaedit.setValue(60 + screen.sizeReads); };
    CaptureZone(kCentre, buffer, screen, setup);
    CaptureZone(kCentre, buffer, screen, setup);
    // With s = 61 the centre is 183 × 122 at 960 − 183/2 = 960 − 91 and 540 − 61; with s = 62 it
    // is 186 × 124 at 960 − 93 and 540 − 62.
    EXPECT_EQ(screen.grabs,
              (std::vector<Rect>{{960 - 91, 540 - 61, 183, 122}, {960 - 93, 540 - 62, 186, 124}}));
}

TEST_F(CaptureFixture, ScreenSizeChangeTakesEffectWithNextZone) {
    PictureSource screen(1920, 1080);
    CaptureZone(kCentre, buffer, screen, setup);
    // Both the new size and s = 33 take effect at the next capture: the centre is 99 × 66 at 683 −
    // 49 = 634 and 384 − 33 = 351.
    screen.resizeScreen(1366, 768);
    setup.ambiareaedit.setValue(33);
    CaptureZone(kCentre, buffer, screen, setup);
    EXPECT_EQ(screen.grabs.back(), (Rect{634, 351, 99, 66}));
}

// One rejected zone: the edit values, the ticks that choose the compensation's axis, and the
// message text to look for.
struct FailureCase {
    const char* name;
    int zone;
    std::int32_t s, o, compensation;
    bool horizontal, vertical;
    const char* text;  // part of the message
};

class CaptureFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(CaptureFailure, FailsBeforeGrabbingWithClearText) {
    const FailureCase& c = GetParam();
    setup::Setup setup;
    setup.ambiareaedit.setValue(c.s);
    setup.pixeloffsetedit.setValue(c.o);
    setup.compensate43edit.setValue(c.compensation);
    setup.compensate43.checked = c.horizontal;
    setup.compensate169.checked = c.vertical;
    PictureSource screen(1920, 1080);
    PixelBuffer buffer;
    // FAIL() returns from the test body, so the grab check below runs only after an Error was
    // thrown.
    try {
        CaptureZone(c.zone, buffer, screen, setup);
        FAIL() << "no error";
    } catch (const Error& e) {
        // Only part of each message is compared. The too-large cases are 20100 × 13400 =
        // 269,340,000 pixels for s = 6700, and 2147483647 × 1030 for the left zone.
        EXPECT_THAT(e.what(), HasSubstr(c.text));
    }
    // No rectangle reached the source, whether the zone was empty or too large.
    EXPECT_TRUE(screen.grabs.empty());
}

// Worked sizes: bottom width 1920 − 2 × (910 + 50) = 0; left height 1080 − 2 × 500 − 80 = 0; right
// height 1080 − 2 × 2147483647 = −4294966214; top width 1920 − 2 × (25 + 2147483647) =
// −4294965424. A width of zero is refused like a negative one, and the messages show the exact
// sizes beyond 32 bits.
INSTANTIATE_TEST_SUITE_P(
    Zones, CaptureFailure,
    ::testing::Values(
        FailureCase{"TopNegativeWidth", kTop, 50, 25, 1000, true, false,
                    "Der Erfassungsbereich der Zone 2 (oben) hat keine Pixel: Breite -230, "
                    "Höhe 50. Bitte Erkennungsbereichsbreite, Pixelabstand vom Monitorrand oder "
                    "Balkenkompensation verringern"},
        FailureCase{"BottomZeroWidth", kBottom, 50, 910, 0, false, false,
                    "Zone 4 (unten) hat keine Pixel: Breite 0, Höhe 50"},
        FailureCase{"LeftZeroHeight", kLeft, 50, 500, 80, false, true,
                    "Zone 1 (links) hat keine Pixel: Breite 50, Höhe 0"},
        FailureCase{"RightNegativeHeight", kRight, 50, kMaxEdit, 0, false, false,
                    "Zone 3 (rechts) hat keine Pixel: Breite 50, Höhe -4294966214"},
        FailureCase{"TopHugeScanWidth", kTop, kMaxEdit, 25, 0, false, false,
                    "Zone 2 (oben) hat keine Pixel: Breite -4294965424, Höhe 2147483647"},
        // 6442450941 x 4294967294 pixels: the count alone overflows 64 bits.
        FailureCase{"CentreBeyondMemory", kCentre, kMaxEdit, 25, 0, false, false,
                    "Der Erfassungsbereich der Zone 0 (Mitte) ist mit 6442450941 × 4294967294 "
                    "Pixeln zu groß für den Speicher. Bitte die Erkennungsbereichsbreite "
                    "verringern"},
        FailureCase{"LeftBeyondMemory", kLeft, kMaxEdit, 25, 0, false, false,
                    "Zone 1 (links) ist mit 2147483647 × 1030 Pixeln zu groß"},
        FailureCase{"CentreJustBeyondLimit", kCentre, 6700, 25, 0, false, false,
                    "Zone 0 (Mitte) ist mit 20100 × 13400 Pixeln zu groß"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CaptureFixture, FailureLeavesBufferWithoutPixels) {
    PictureSource screen(1920, 1080);
    // The successful centre capture first gives the buffer 150 × 100 pixels.
    CaptureZone(kCentre, buffer, screen, setup);
    setup.compensate43.checked = true;
    setup.compensate43edit.setValue(1000);
    EXPECT_THROW(CaptureZone(kTop, buffer, screen, setup), Error);
    // The failed capture resized the buffer before throwing, so the centre's pixels are gone and
    // only the clamped size is left.
    EXPECT_FALSE(buffer.hasPixels());
    EXPECT_EQ(buffer.width(), 0);  // the width -230 counts as 0
    EXPECT_EQ(buffer.height(), 50);
    EXPECT_TRUE(buffer.pixels().empty());
}

// ---------------------------------------------------------------------------------------------
// Pixel buffer

TEST(PixelBuffer, ResizesWidthAndHeightSeparately) {
    PixelBuffer buffer;
    EXPECT_FALSE(buffer.hasPixels());
    // Width and height are set separately; hasPixels needs both to be above zero.
    buffer.setWidth(30);
    EXPECT_FALSE(buffer.hasPixels());
    buffer.setHeight(20);
    EXPECT_TRUE(buffer.hasPixels());
    // 30 × 20 = 600, one entry per pixel.
    EXPECT_EQ(buffer.pixels().size(), 600u);
    // A negative height is stored as 0, which empties the store but leaves the width as it was.
    buffer.setHeight(-5);
    EXPECT_EQ(buffer.height(), 0);
    EXPECT_EQ(buffer.width(), 30);
    EXPECT_TRUE(buffer.pixels().empty());
}

TEST(PixelBuffer, KeepsPixelsWhenSizeIsUnchanged) {
    PixelBuffer buffer;
    buffer.setWidth(4);
    buffer.setHeight(3);
    // Index 11 is row 2, column 3 for width 4 (2 × 4 + 3): the store is row-major, and pixel(x, y)
    // takes the column first.
    buffer.pixels()[11] = 0x123456u;
    // Setting the same size again must neither clear nor reallocate the store, or the value would
    // be lost.
    buffer.setWidth(4);
    buffer.setHeight(3);
    EXPECT_EQ(buffer.pixel(3, 2), 0x123456u);
}

TEST(PixelBuffer, ReusesItsStoreForSmallerZones) {
    PixelBuffer buffer;
    buffer.setWidth(1770);
    buffer.setHeight(50);
    const std::uint32_t* store = buffer.pixels().data();
    buffer.setWidth(150);
    buffer.setHeight(100);
    // Shrinking from 88,500 to 15,000 pixels keeps the same allocation; only the size changes.
    EXPECT_EQ(buffer.pixels().data(), store);
    EXPECT_EQ(buffer.pixels().size(), 15000u);
}

TEST(PixelBuffer, WidthBeforeHeightNeverNeedsTheTransientSize) {
    // From 50 x 1030 to 1770 x 50 by way of 1770 x 1030, a size the zone never has: asking for
    // the pixels only after both resizes gives exactly the final size.
    PixelBuffer buffer;
    buffer.setWidth(50);
    buffer.setHeight(1030);
    ASSERT_EQ(buffer.pixels().size(), 51500u);
    // 300000 × 1030 would be 309,000,000 pixels, yet setWidth alone does not throw: the size is
    // checked and the store made only when pixels() is called.
    buffer.setWidth(300000);  // with the old height: beyond the limit of the store
    buffer.setHeight(1);
    EXPECT_EQ(buffer.pixels().size(), 300000u);
}

TEST(PixelBuffer, RefusesStoresBeyondTheLimit) {
    struct Size {
        std::int64_t w, h;
    };
    // One past the limit, the s = 6700 centre, 2^32 × 2^32 (whose product wraps to 0 in 64 bits)
    // and a product past INT64_MAX: each must be refused.
    for (const Size size : {Size{PixelBuffer::kMaxPixels + 1, 1}, Size{20100, 13400},
                            Size{std::int64_t{1} << 32, std::int64_t{1} << 32},
                            Size{std::numeric_limits<std::int64_t>::max(), 2}}) {
        PixelBuffer buffer;
        buffer.setWidth(size.w);
        buffer.setHeight(size.h);
        EXPECT_THAT([&] { buffer.pixels(); },
                    ::testing::ThrowsMessage<Error>(HasSubstr("zu groß für den Speicher")));
        // After the throw the buffer holds no pixels, and the const pixels() reached through
        // as_const returns without throwing.
        EXPECT_TRUE(std::as_const(buffer).pixels().empty());
    }
}

// ---------------------------------------------------------------------------------------------
// Averaging

struct AverageCase {
    const char* name;
    std::vector<std::uint32_t> pixels;
    Colour average;
};

class AverageColour : public ::testing::TestWithParam<AverageCase> {};

// averageColour divides each channel's sum by the pixel count and drops the fraction: Ramp2049
// blue is 261,375 / 2049 = 127.56, giving 127.
TEST_P(AverageColour, RoundsEachComponentDown) {
    EXPECT_EQ(averageColour(GetParam().pixels), GetParam().average);
}

std::vector<std::uint32_t> repeated(std::size_t count, std::uint32_t pixel) {
    return std::vector<std::uint32_t>(count, pixel);
}

// Red counts 0 to 255 and repeats, green cycles 0 to 6, and blue is 255 minus red; the fourth byte
// is 0xFF for every pixel.
std::vector<std::uint32_t> ramp(std::size_t count) {
    std::vector<std::uint32_t> pixels(count);
    for (std::size_t i = 0; i < count; ++i) {
        pixels[i] = PictureSource::bgrx(static_cast<int>(i % 256), static_cast<int>(i % 7),
                                        static_cast<int>(255 - i % 256), 0xFF);
    }
    return pixels;
}

// Worked: 0 and 255 average to 127.5, giving 127; 1 + 1 + 0 over 3 gives 0. In Ramp2048, 2048 =
// 292 × 7 + 4, so the green sum is 292 × 21 + 6 = 6138, and 6138 / 2048 gives 2. In Ramp9, red is
// 36 / 9 = 4, green 22 / 9 gives 2, and blue is (9 × 255 − 36) / 9 = 251.
INSTANTIATE_TEST_SUITE_P(
    Pictures, AverageColour,
    ::testing::Values(
        AverageCase{"OnePixel", {PictureSource::bgrx(200, 100, 50)}, packColour(200, 100, 50)},
        AverageCase{"RedZeroAnd255",
                    {PictureSource::bgrx(0, 0, 0), PictureSource::bgrx(255, 0, 0)},
                    packColour(127, 0, 0)},
        AverageCase{"RedOneOneZero",
                    {PictureSource::bgrx(1, 0, 0), PictureSource::bgrx(1, 0, 0),
                     PictureSource::bgrx(0, 0, 0)},
                    packColour(0, 0, 0)},
        AverageCase{"TopByteIgnored", repeated(13, PictureSource::bgrx(10, 20, 30, 0xFF)),
                    packColour(10, 20, 30)},
        // Sizes around the vector steps and blocks: 7, 8, 9, 2047, 2048, 2049 pixels and more.
        AverageCase{"Uniform7", repeated(7, PictureSource::bgrx(255, 255, 255, 0xFF)),
                    packColour(255, 255, 255)},
        AverageCase{"Uniform2049", repeated(2049, PictureSource::bgrx(254, 1, 128, 0xFF)),
                    packColour(254, 1, 128)},
        AverageCase{"Uniform100003", repeated(100003, PictureSource::bgrx(255, 255, 255, 0xFF)),
                    packColour(255, 255, 255)},
        // 0..255 red ramp: red sum 8 x 32640 over 2048 pixels; blue mirrors it.
        AverageCase{"Ramp2048", ramp(2048), packColour(127, 2, 127)},
        // One pixel more than whole ramps: red adds 0, blue 255, green 2048 % 7 = 4.
        AverageCase{"Ramp2049", ramp(2049), packColour(127, 2, 127)},
        AverageCase{"Ramp9", ramp(9), packColour(4, 2, 251)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AverageColourLarge, ZonePastTheThirtyTwoBitSumLimitAveragesExactly) {
    // 3000 x 3000 white pixels: red, green and blue sums of 2,295,000,000 each, beyond a
    // signed 32-bit sum (a zone of more than 8,421,504 pixels). An index outside 0-4 gives an
    // s x s square at the top-left corner.
    setup::Setup setup;
    // Index 7 makes the zone a 3000 × 3000 square at the origin, which is exactly the whole
    // screen.
    setup.ambiareaedit.setValue(3000);
    PictureSource screen(3000, 3000, PictureSource::bgrx(255, 255, 255));
    PixelBuffer buffer;
    // The same buffer serves both averages, so the second capture reuses its store.
    EXPECT_EQ(ZoneAverage(7, buffer, screen, setup), packColour(255, 255, 255));
    // 4000 pixels without red bring red just below 255: 255 x 8,996,000 / 9,000,000.
    screen.fill({0, 0, 3000, 1}, PictureSource::bgrx(0, 255, 255));
    screen.fill({0, 1, 1000, 1}, PictureSource::bgrx(0, 255, 255));
    EXPECT_EQ(ZoneAverage(7, buffer, screen, setup), packColour(254, 255, 255));
}

TEST(PixelSums, RowsAddedApartAverageAsTheWholeWithMissingPixelsBlack) {
    // A backend adds the visible rows of a zone one by one and passes the zone's full count:
    // that must equal averaging the whole zone with its off-screen pixels black.
    const std::vector<std::uint32_t> visible = ramp(2049);
    std::vector<std::uint32_t> whole = visible;
    whole.resize(3000, PictureSource::bgrx(0, 0, 0, 0xFF));
    PixelSums sums;
    const std::span<const std::uint32_t> all(visible);
    // Chunks of 100 pixels; std::min cuts the last one to 2049 − 2000 = 49.
    for (std::size_t row = 0; row < all.size(); row += 100) {
        sums.add(all.subspan(row, std::min<std::size_t>(100, all.size() - row)));
    }
    // average divides by the count it is given, not by the number of pixels added: 2049 summed
    // pixels over a count of 3000 treat the other 951 as zero.
    EXPECT_EQ(sums.average(whole.size()), averageColour(whole));
    EXPECT_EQ(sums.average(visible.size()), averageColour(visible));
}

TEST(ZoneAverage, AveragesTheZoneWithOffScreenPartsAsBlack) {
    // s = 1000 on 1920 x 1080: of the centre zone (-540, -460, 3000, 2000) only the screen's
    // 1920 x 1080 pixels are white.
    setup::Setup setup;
    setup.ambiareaedit.setValue(1000);
    PictureSource screen(1920, 1080, PictureSource::bgrx(255, 255, 255));
    PixelBuffer buffer;
    // 255 x 2,073,600 / 6,000,000 = 88.128
    EXPECT_EQ(ZoneAverage(kCentre, buffer, screen, setup), packColour(88, 88, 88));
    // The grab asks for the whole zone, off-screen parts included: x = 960 − 1500 = −540 and y =
    // 540 − 1000 = −460.
    EXPECT_EQ(screen.grabs.back(), (Rect{-540, -460, 3000, 2000}));
}

TEST(ZoneAverage, WithoutATickFailsBeforeAnythingIsRead) {
    // A source that cannot be read now gives no tick: the zone's average is an error, and
    // neither the screen size nor a pixel is read.
    setup::Setup setup;
    PictureSource screen(1920, 1080, PictureSource::bgrx(255, 255, 255));
    screen.onAvailable = [] { return false; };
    PixelBuffer buffer;
    EXPECT_THROW(ZoneAverage(kCentre, buffer, screen, setup), Error);
    // calls records each source call by name in order; only the availability check ran, so the
    // size was never read and nothing was grabbed.
    EXPECT_EQ(screen.calls, (std::vector<std::string>{"available"}));
    EXPECT_FALSE(buffer.hasPixels());
}

}  // namespace
}  // namespace rimglow::engine
