/*
 * Checks how PixelConverter turns pixels in an X server's layout into 32-bit words with blue in
 * bits 0-7, green in 8-15 and red in 16-23, and which layouts unsupportedReason refuses. Each
 * conversion case passes one pixel's bytes through convertRow. Further tests cover a whole row,
 * row padding through rowBytes, and when a row can be copied unchanged. Each refused case must get
 * a reason naming the problem and must make the constructor throw Error, and every layout in the
 * conversion table must get an empty reason.
 */
#include "platform/x11/pixel_layout.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <vector>

#include "common/error.h"
#include "support/test_names.h"

namespace rimglow::platform::x11 {
namespace {

// Builds a TrueColor layout with a scanline pad of 32 bits, as the rowBytes expectations bear out.
// The caller picks the depth, the bits per pixel, the byte order and the three masks.
PixelLayout layout(int depth, int bitsPerPixel, bool msbFirst, std::uint32_t red,
                   std::uint32_t green, std::uint32_t blue) {
    return {VisualClass::TrueColor, depth, bitsPerPixel, 32, msbFirst, red, green, blue};
}

// kBgrx is the only layout copied unchanged; the others vary byte order, component order, pixel
// size or mask widths.
const PixelLayout kBgrx = layout(24, 32, false, 0xFF0000, 0x00FF00, 0x0000FF);
const PixelLayout kBgrxMsb = layout(24, 32, true, 0xFF0000, 0x00FF00, 0x0000FF);
const PixelLayout kRgbx = layout(24, 32, false, 0x0000FF, 0x00FF00, 0xFF0000);
const PixelLayout kPacked24 = layout(24, 24, false, 0xFF0000, 0x00FF00, 0x0000FF);
const PixelLayout kPacked24Msb = layout(24, 24, true, 0xFF0000, 0x00FF00, 0x0000FF);
const PixelLayout k565 = layout(16, 16, false, 0xF800, 0x07E0, 0x001F);
const PixelLayout k565Msb = layout(16, 16, true, 0xF800, 0x07E0, 0x001F);
const PixelLayout k555 = layout(15, 16, false, 0x7C00, 0x03E0, 0x001F);
// Depth 30 with 10-bit components: conversion has to reduce components as well as widen them.
const PixelLayout k101010 = layout(30, 32, false, 0x3FF00000, 0x000FFC00, 0x000003FF);
const PixelLayout k332 = layout(8, 8, false, 0xE0, 0x1C, 0x03);

struct ConversionCase {
    const char* name;
    PixelLayout layout;
    std::vector<std::uint8_t> bytes;  // one pixel as the server sends it
    std::uint32_t expected;           // blue bits 0-7, green 8-15, red 16-23
};

// Components of fewer than 8 bits go to the nearest 8-bit value: 16 of 31 is 131.6, so 132.
const ConversionCase kConversions[] = {
    {"BGRX as is", kBgrx, {0x33, 0x22, 0x11, 0x00}, 0x112233},
    {"BGRX, most significant byte first", kBgrxMsb, {0x00, 0x11, 0x22, 0x33}, 0x112233},
    {"RGBX", kRgbx, {0x11, 0x22, 0x33, 0x00}, 0x112233},
    {"24 bits per pixel", kPacked24, {0x33, 0x22, 0x11}, 0x112233},
    {"24 bits per pixel, most significant byte first", kPacked24Msb, {0x11, 0x22, 0x33}, 0x112233},
    {"5-6-5 full red", k565, {0x00, 0xF8}, 0xFF0000},
    {"5-6-5 full green", k565, {0xE0, 0x07}, 0x00FF00},
    {"5-6-5 full blue", k565, {0x1F, 0x00}, 0x0000FF},
    {"5-6-5 halves", k565, {0x10, 0x84}, 0x848284},
    {"5-6-5 halves, most significant byte first", k565Msb, {0x84, 0x10}, 0x848284},
    {"5-5-5 lowest red", k555, {0x00, 0x04}, 0x080000},
    {"5-5-5 white", k555, {0xFF, 0x7F}, 0xFFFFFF},
    {"10-10-10", k101010, {0x01, 0xFC, 0x0F, 0x20}, 0x80FF00},
    {"3-3-2", k332, {0xAB}, 0xB649FF},
};

void PrintTo(const ConversionCase& c, std::ostream* out) {
    *out << c.name;
}

class ConversionTest : public ::testing::TestWithParam<ConversionCase> {};

// Worked example for "5-6-5 halves": the bytes 0x10, 0x84, least significant first, give 0x8410.
// Red is 16 of 31, giving 132 (0x84); green is 32 of 63, giving 129.5, rounded to 130 (0x82); blue
// is 16 (0x84). For "3-3-2", 0xAB gives red 5 of 7, which is 182 (0xB6); green 2 of 7, which is 73
// (0x49); and blue 3 of 3, which is 255.
TEST_P(ConversionTest, GivesTheNearestEightBitColour) {
    const ConversionCase& c = GetParam();
    const PixelConverter converter(c.layout);
    // A non-zero start value, so that a converter that writes nothing fails. Only the low 24 bits
    // are compared, which leaves bits 24-31 free.
    std::uint32_t pixel = 0xDEADBEEF;
    converter.convertRow(c.bytes.data(), &pixel, 1);
    EXPECT_EQ(pixel & 0xFFFFFFu, c.expected) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Layouts, ConversionTest, ::testing::ValuesIn(kConversions),
                         test::PrintedName{});

TEST(PixelConverter, CopiesOnlyTheBuffersOwnLayoutAsIs) {
    // The same masks with the most significant byte first, or with 24 bits per pixel, already need
    // converting.
    EXPECT_TRUE(PixelConverter(kBgrx).copiesAsIs());
    for (const PixelLayout& other : {kBgrxMsb, kRgbx, kPacked24, k565, k101010}) {
        EXPECT_FALSE(PixelConverter(other).copiesAsIs());
    }
}

TEST(PixelConverter, ConvertsEveryPixelOfARow) {
    // Four 5-6-5 pixels, two bytes each and least significant first: full red, full green, full
    // blue, then the halves case.
    const std::vector<std::uint8_t> row = {0x00, 0xF8, 0xE0, 0x07, 0x1F, 0x00, 0x10, 0x84};
    std::vector<std::uint32_t> pixels(4);
    PixelConverter(k565).convertRow(row.data(), pixels.data(), 4);
    EXPECT_EQ(pixels, (std::vector<std::uint32_t>{0xFF0000, 0x00FF00, 0x0000FF, 0x848284}));
}

TEST(PixelConverter, RowsArePaddedToTheScanlinePad) {
    // Worked examples: 5 pixels of 4 bytes are 20 bytes. 3 pixels of 16 bits are 6 bytes, padded
    // to 8 for a 32-bit pad but left at 6 for a 16-bit pad. One packed 24-bit pixel is 3 bytes,
    // padded to 4. 5 pixels of 8 bits are 5 bytes, padded to 8.
    EXPECT_EQ(PixelConverter(kBgrx).rowBytes(5), 20u);
    EXPECT_EQ(PixelConverter(k565).rowBytes(3), 8u);
    EXPECT_EQ(PixelConverter(kPacked24).rowBytes(1), 4u);
    EXPECT_EQ(PixelConverter(k332).rowBytes(5), 8u);
    PixelLayout pad16 = k565;
    pad16.scanlinePad = 16;
    EXPECT_EQ(PixelConverter(pad16).rowBytes(3), 6u);
}

struct RefusedCase {
    const char* name;
    PixelLayout layout;
    const char* mentions;
};

// Keeps kBgrx's masks and pixel size, so only the visual class and the depth can cause the
// refusal.
PixelLayout withClass(VisualClass visualClass, int depth) {
    PixelLayout l = kBgrx;
    l.visualClass = visualClass;
    l.depth = depth;
    return l;
}

// The mentions are words the reason must contain, in the language of the program's messages. Green
// 0x00F0F0 is split into two runs of bits, 0xFFFF00 overlaps red, and red 0xFF0000 lies beyond a
// 16-bit pixel.
const RefusedCase kRefused[] = {
    {"colour map", withClass(VisualClass::PseudoColor, 8), "PseudoColor"},
    {"direct colour", withClass(VisualClass::DirectColor, 24), "DirectColor"},
    {"grey", withClass(VisualClass::StaticGray, 8), "StaticGray"},
    {"4 bits per pixel", layout(4, 4, false, 0x8, 0x4, 0x3), "4 Bit je Pixel"},
    {"no red", layout(24, 32, false, 0, 0x00FF00, 0x0000FF), "Rot"},
    {"split green", layout(24, 32, false, 0xFF0000, 0x00F0F0, 0x00000F), "Grün"},
    {"overlapping", layout(24, 32, false, 0xFF0000, 0xFFFF00, 0x0000FF), "überlappende"},
    {"mask beyond the pixel", layout(16, 16, false, 0xFF0000, 0x07E0, 0x001F), "Rot"},
    {"20-bit component", layout(30, 32, false, 0xFFFFF000, 0x00000F00, 0x000000FF), "Rot"},
};

void PrintTo(const RefusedCase& c, std::ostream* out) {
    *out << c.name;
}

class RefusedTest : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedTest, ThrowsAnErrorNamingTheProblem) {
    const RefusedCase& c = GetParam();
    const std::string reason = unsupportedReason(c.layout);
    // Every reason must name "Pixelformat" as well as the particular problem.
    EXPECT_NE(reason.find("Pixelformat"), std::string::npos) << c.name << ": " << reason;
    EXPECT_NE(reason.find(c.mentions), std::string::npos) << c.name << ": " << reason;
    EXPECT_THROW(PixelConverter{c.layout}, Error) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Layouts, RefusedTest, ::testing::ValuesIn(kRefused), test::PrintedName{});

TEST(PixelConverter, AcceptsEveryTrueColourLayoutItConverts) {
    // Keeps the refused set apart from the converted set: no layout used for conversion may get a
    // reason.
    for (const ConversionCase& c : kConversions) {
        EXPECT_EQ(unsupportedReason(c.layout), "") << c.name;
    }
}

}  // namespace
}  // namespace rimglow::platform::x11
