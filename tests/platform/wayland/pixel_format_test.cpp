// Every 32-bit layout that a screen cast may deliver becomes exactly the capture buffer's
// BGRX. The expected bytes are written out from the layouts' definitions (byte order in
// memory for the 8-bit ones, bit fields of the little-endian word for the 10-bit ones), not
// taken from the backend's table.
#include <gtest/gtest.h>

#include <spa/param/video/raw.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/wayland/pixel_format.h"

namespace rimglow::platform::wayland {
namespace {

struct Rgb {
    int r, g, b;
};

// An 8-bit layout: what each of the four bytes in memory holds ('R', 'G', 'B', or 'x'/'A').
struct ByteLayout {
    std::uint32_t format;
    const char* bytes;
};

constexpr std::array<ByteLayout, 8> kByteLayouts = {{{SPA_VIDEO_FORMAT_BGRx, "BGRx"},
                                                     {SPA_VIDEO_FORMAT_BGRA, "BGRA"},
                                                     {SPA_VIDEO_FORMAT_RGBx, "RGBx"},
                                                     {SPA_VIDEO_FORMAT_RGBA, "RGBA"},
                                                     {SPA_VIDEO_FORMAT_xRGB, "xRGB"},
                                                     {SPA_VIDEO_FORMAT_ARGB, "ARGB"},
                                                     {SPA_VIDEO_FORMAT_xBGR, "xBGR"},
                                                     {SPA_VIDEO_FORMAT_ABGR, "ABGR"}}};

// A 10-bit layout: the lowest bit of red, green and blue in the little-endian word.
struct WordLayout {
    std::uint32_t format;
    int red, green, blue;
};

constexpr std::array<WordLayout, 8> kWordLayouts = {{
    {SPA_VIDEO_FORMAT_xRGB_210LE, 20, 10, 0},  // x:R:G:B 2:10:10:10
    {SPA_VIDEO_FORMAT_ARGB_210LE, 20, 10, 0},
    {SPA_VIDEO_FORMAT_xBGR_210LE, 0, 10, 20},  // x:B:G:R 2:10:10:10
    {SPA_VIDEO_FORMAT_ABGR_210LE, 0, 10, 20},
    {SPA_VIDEO_FORMAT_RGBx_102LE, 22, 12, 2},  // R:G:B:x 10:10:10:2
    {SPA_VIDEO_FORMAT_RGBA_102LE, 22, 12, 2},
    {SPA_VIDEO_FORMAT_BGRx_102LE, 2, 12, 22},  // B:G:R:x 10:10:10:2
    {SPA_VIDEO_FORMAT_BGRA_102LE, 2, 12, 22},
}};

constexpr std::array<Rgb, 6> kColours = {
    {{0, 0, 0}, {255, 255, 255}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {200, 100, 50}}};

std::uint32_t bgrx(const Rgb& c) {
    return (std::uint32_t(c.r) << 16) | (std::uint32_t(c.g) << 8) | std::uint32_t(c.b);
}

std::vector<std::uint32_t> convert(std::uint32_t videoFormat,
                                   const std::vector<std::uint8_t>& bytes) {
    const PixelFormat* format = findFormat(videoFormat);
    EXPECT_NE(format, nullptr);
    std::vector<std::uint32_t> out(bytes.size() / 4, 0xDEADBEEF);
    if (format != nullptr) {
        convertPixels(*format, bytes.data(), out.data(), out.size());
    }
    return out;
}

TEST(PixelFormat, EveryEightBitLayoutGivesTheColoursExactly) {
    for (const ByteLayout& layout : kByteLayouts) {
        SCOPED_TRACE(layout.bytes);
        std::vector<std::uint8_t> bytes;
        for (const Rgb& c : kColours) {
            for (int i = 0; i < 4; ++i) {
                switch (layout.bytes[i]) {
                    case 'R':
                        bytes.push_back(std::uint8_t(c.r));
                        break;
                    case 'G':
                        bytes.push_back(std::uint8_t(c.g));
                        break;
                    case 'B':
                        bytes.push_back(std::uint8_t(c.b));
                        break;
                    default:
                        bytes.push_back(0x5A);
                        break;  // padding or alpha: ignored
                }
            }
        }
        const std::vector<std::uint32_t> out = convert(layout.format, bytes);
        for (std::size_t i = 0; i < kColours.size(); ++i) {
            EXPECT_EQ(out[i], bgrx(kColours[i])) << "colour " << i;
        }
    }
}

std::vector<std::uint8_t> littleEndian(const std::vector<std::uint32_t>& words) {
    std::vector<std::uint8_t> bytes;
    for (const std::uint32_t w : words) {
        for (int shift = 0; shift < 32; shift += 8) {
            bytes.push_back(static_cast<std::uint8_t>(w >> shift));
        }
    }
    return bytes;
}

TEST(PixelFormat, EveryTenBitLayoutGivesTheNearestEightBitValue) {
    // 10-bit value -> nearest 8-bit value (v * 255 / 1023 rounded): 0, the largest that still
    // rounds down to 0, the first that rounds to 1, the middle, and full.
    struct Level {
        std::uint32_t ten;
        int eight;
    };
    constexpr std::array<Level, 8> kLevels = {
        {{0, 0}, {2, 0}, {3, 1}, {511, 127}, {512, 128}, {1020, 254}, {1021, 255}, {1023, 255}}};
    for (const WordLayout& layout : kWordLayouts) {
        SCOPED_TRACE(layout.format);
        std::vector<std::uint32_t> words;
        for (const Level& level : kLevels) {
            // Each level once in each colour, the others at other levels, and the two spare
            // bits set: they must be ignored.
            const std::uint32_t spare = layout.blue == 0 || layout.red == 0 ? 0xC0000000u : 0x3u;
            words.push_back((level.ten << layout.red) | (0u << layout.green) |
                            (1023u << layout.blue) | spare);
            words.push_back((1023u << layout.red) | (level.ten << layout.green) | spare);
            words.push_back((level.ten << layout.blue) | spare);
        }
        const std::vector<std::uint32_t> out = convert(layout.format, littleEndian(words));
        for (std::size_t i = 0; i < kLevels.size(); ++i) {
            const int v = kLevels[i].eight;
            EXPECT_EQ(out[3 * i], bgrx({v, 0, 255})) << kLevels[i].ten;
            EXPECT_EQ(out[3 * i + 1], bgrx({255, v, 0})) << kLevels[i].ten;
            EXPECT_EQ(out[3 * i + 2], bgrx({0, 0, v})) << kLevels[i].ten;
        }
    }
}

TEST(PixelFormat, EveryEightBitColourSurvivesATenBitScreen) {
    // A ten-bit desktop widens 8-bit content by repeating the top bits; every such value
    // must come back as the colour it was.
    const PixelFormat* format = findFormat(SPA_VIDEO_FORMAT_xRGB_210LE);
    ASSERT_NE(format, nullptr);
    for (std::uint32_t v = 0; v < 256; ++v) {
        const std::uint32_t ten = (v << 2) | (v >> 6);
        const std::vector<std::uint8_t> bytes = littleEndian({(ten << 20) | (ten << 10) | ten});
        std::uint32_t out = 0;
        convertPixels(*format, bytes.data(), &out, 1);
        EXPECT_EQ(out, (v << 16) | (v << 8) | v) << v;
    }
}

TEST(PixelFormat, TheEnginesOwnLayoutIsOfferedFirstAndAllSixteenAreKnown) {
    const auto formats = supportedFormats();
    ASSERT_EQ(formats.size(), kByteLayouts.size() + kWordLayouts.size());
    EXPECT_EQ(formats.front().videoFormat, std::uint32_t{SPA_VIDEO_FORMAT_BGRx});
    EXPECT_EQ(findFormat(SPA_VIDEO_FORMAT_RGB), nullptr);  // 24-bit: not offered
    EXPECT_EQ(findFormat(SPA_VIDEO_FORMAT_NV12), nullptr);
}

}  // namespace
}  // namespace rimglow::platform::wayland
