#include "platform/wayland/pixel_format.h"

#include <spa/param/video/raw.h>

#include <array>
#include <cstring>

namespace rimglow::platform::wayland {

namespace {

// The 8-bit names give the order of the bytes in memory (BGRx: blue first); the 10-bit
// names give the fields of the word from its top bit down (xRGB_210LE: two unused bits, then
// red, green and blue).
constexpr std::array<PixelFormat, 16> kFormats = {{
    {"BGRx", SPA_VIDEO_FORMAT_BGRx, 16, 8, 0, 8},
    {"BGRA", SPA_VIDEO_FORMAT_BGRA, 16, 8, 0, 8},
    {"RGBx", SPA_VIDEO_FORMAT_RGBx, 0, 8, 16, 8},
    {"RGBA", SPA_VIDEO_FORMAT_RGBA, 0, 8, 16, 8},
    {"xRGB", SPA_VIDEO_FORMAT_xRGB, 8, 16, 24, 8},
    {"ARGB", SPA_VIDEO_FORMAT_ARGB, 8, 16, 24, 8},
    {"xBGR", SPA_VIDEO_FORMAT_xBGR, 24, 16, 8, 8},
    {"ABGR", SPA_VIDEO_FORMAT_ABGR, 24, 16, 8, 8},
    {"xRGB_210LE", SPA_VIDEO_FORMAT_xRGB_210LE, 20, 10, 0, 10},
    {"ARGB_210LE", SPA_VIDEO_FORMAT_ARGB_210LE, 20, 10, 0, 10},
    {"xBGR_210LE", SPA_VIDEO_FORMAT_xBGR_210LE, 0, 10, 20, 10},
    {"ABGR_210LE", SPA_VIDEO_FORMAT_ABGR_210LE, 0, 10, 20, 10},
    {"RGBx_102LE", SPA_VIDEO_FORMAT_RGBx_102LE, 22, 12, 2, 10},
    {"RGBA_102LE", SPA_VIDEO_FORMAT_RGBA_102LE, 22, 12, 2, 10},
    {"BGRx_102LE", SPA_VIDEO_FORMAT_BGRx_102LE, 2, 12, 22, 10},
    {"BGRA_102LE", SPA_VIDEO_FORMAT_BGRA_102LE, 2, 12, 22, 10},
}};

// The nearest 8-bit value of a 10-bit one. 1023 is odd, so the exact quotient is never
// halfway between two integers and no tie rule is needed.
constexpr std::array<std::uint8_t, 1024> makeTenBitTable() {
    std::array<std::uint8_t, 1024> table{};
    for (std::uint32_t v = 0; v < table.size(); ++v) {
        table[v] = static_cast<std::uint8_t>((v * 510 + 1023) / 2046);
    }
    return table;
}
constexpr std::array<std::uint8_t, 1024> kTenBit = makeTenBitTable();

std::uint32_t wordAt(const std::uint8_t* p) {
    // Little-endian by definition of the layouts, whatever the machine's own order.
    return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) |
           (std::uint32_t{p[3]} << 24);
}

}  // namespace

std::span<const PixelFormat> supportedFormats() {
    return kFormats;
}

const PixelFormat* findFormat(std::uint32_t videoFormat) {
    for (const PixelFormat& format : kFormats) {
        if (format.videoFormat == videoFormat) {
            return &format;
        }
    }
    return nullptr;
}

void convertPixels(const PixelFormat& format, const std::uint8_t* source, std::uint32_t* target,
                   std::size_t count) {
    if (format.bits == 8) {
        for (std::size_t i = 0; i < count; ++i, source += 4) {
            const std::uint32_t w = wordAt(source);
            target[i] = (((w >> format.redShift) & 0xFFu) << 16) |
                        (((w >> format.greenShift) & 0xFFu) << 8) |
                        ((w >> format.blueShift) & 0xFFu);
        }
        return;
    }
    for (std::size_t i = 0; i < count; ++i, source += 4) {
        const std::uint32_t w = wordAt(source);
        target[i] = (std::uint32_t{kTenBit[(w >> format.redShift) & 0x3FFu]} << 16) |
                    (std::uint32_t{kTenBit[(w >> format.greenShift) & 0x3FFu]} << 8) |
                    kTenBit[(w >> format.blueShift) & 0x3FFu];
    }
}

}  // namespace rimglow::platform::wayland
