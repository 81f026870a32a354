#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

namespace rimglow::test {

// An expected picture, built by the tests from rectangle tables, independent of the drawing
// code under test.
class PixelGrid {
  public:
    PixelGrid(int width, int height, std::uint32_t fill)
        : width_(width), height_(height), pixels_(static_cast<std::size_t>(width * height), fill) {}

    int width() const { return width_; }
    int height() const { return height_; }
    std::uint32_t at(int x, int y) const { return pixels_[index(x, y)]; }
    void set(int x, int y, std::uint32_t colour) {
        if (x >= 0 && y >= 0 && x < width_ && y < height_) {
            pixels_[index(x, y)] = colour;
        }
    }
    // Inclusive columns and rows.
    void fill(int left, int top, int right, int bottom, std::uint32_t colour) {
        for (int y = top; y <= bottom; ++y) {
            for (int x = left; x <= right; ++x) {
                set(x, y, colour);
            }
        }
    }

  private:
    std::size_t index(int x, int y) const { return static_cast<std::size_t>(y * width_ + x); }
    int width_;
    int height_;
    std::vector<std::uint32_t> pixels_;
};

inline std::string hexColour(std::uint32_t c) {
    std::ostringstream out;
    out << "#" << std::hex << (c & 0xFFFFFFu);
    return out.str();
}

// Compares every pixel (colour bits only) of an image with width(), height() and pixel(x, y)
// giving 0xAARRGGBB (a preview bitmap, a QImage); reports how many differ and the first few.
template <class Image>
::testing::AssertionResult sameGrid(const Image& image, const PixelGrid& expected) {
    if (image.width() != expected.width() || image.height() != expected.height()) {
        return ::testing::AssertionFailure() << "size " << image.width() << "x" << image.height();
    }
    int wrong = 0;
    std::ostringstream first;
    for (int y = 0; y < expected.height(); ++y) {
        for (int x = 0; x < expected.width(); ++x) {
            const std::uint32_t got = static_cast<std::uint32_t>(image.pixel(x, y)) & 0xFFFFFFu;
            const std::uint32_t want = expected.at(x, y) & 0xFFFFFFu;
            if (got != want) {
                if (++wrong <= 8) {
                    first << " (" << x << "," << y << ") got " << hexColour(got) << " want "
                          << hexColour(want) << ";";
                }
            }
        }
    }
    if (wrong == 0) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << wrong << " pixels differ:" << first.str();
}

}  // namespace rimglow::test
