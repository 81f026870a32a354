#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/colour.h"
#include "engine/screen_source.h"

namespace rimglow::test {

// A picture that a test shows on a screen, rows top to bottom, one 32-bit value per pixel:
// 0xRRGGBB, or for a depth-16 X display the display's own 5-6-5 value.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;

    Picture() = default;
    Picture(int w, int h, std::uint32_t fill)
        : width(w), height(h), pixels(std::size_t(w) * std::size_t(h), fill) {}

    std::uint32_t at(std::int64_t x, std::int64_t y) const {
        return pixels[static_cast<std::size_t>(y * width + x)];
    }
    // Paints the rectangle in one value; what lies outside the picture is left out.
    void fillRect(int x, int y, int w, int h, std::uint32_t value) {
        for (int row = std::max(y, 0); row < std::min(y + h, height); ++row) {
            for (int col = std::max(x, 0); col < std::min(x + w, width); ++col) {
                pixels[std::size_t(row) * std::size_t(width) + std::size_t(col)] = value;
            }
        }
    }
};

// The average colour that a zone must give on a screen showing `picture` (0xRRGGBB), whose
// monitor covers it from (0, 0) to (monitorWidth, monitorHeight): every pixel of the zone
// counts once, those outside the monitor or the picture as black; each component's sum
// divided by the pixel count, rounded down.
inline engine::Colour expectedAverage(const Picture& picture, int monitorWidth, int monitorHeight,
                                      const engine::Rect& zone) {
    std::uint64_t red = 0;
    std::uint64_t green = 0;
    std::uint64_t blue = 0;
    for (std::int64_t y = zone.y; y < zone.y + zone.h; ++y) {
        for (std::int64_t x = zone.x; x < zone.x + zone.w; ++x) {
            const bool shown = x >= 0 && y >= 0 && x < std::min(monitorWidth, picture.width) &&
                               y < std::min(monitorHeight, picture.height);
            const std::uint32_t value = shown ? picture.at(x, y) : 0;
            red += (value >> 16) & 0xFF;
            green += (value >> 8) & 0xFF;
            blue += value & 0xFF;
        }
    }
    const auto n = static_cast<std::uint64_t>(zone.w * zone.h);
    return engine::packColour(static_cast<int>(red / n), static_cast<int>(green / n),
                              static_cast<int>(blue / n));
}

// The same for a monitor of the picture's size.
inline engine::Colour expectedAverage(const Picture& picture, const engine::Rect& zone) {
    return expectedAverage(picture, picture.width, picture.height, zone);
}

}  // namespace rimglow::test
