#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace rimglow::ui {

// A pixel of an off-screen bitmap: 0xFFRRGGBB, blue in bits 0-7, green 8-15, red 16-23 and
// the top byte set. In memory (little-endian) that is B, G, R, 0xFF: the layout of Qt's
// Format_RGB32 and of a 32-bit Windows DIB, so either toolkit shows it without conversion.
using Pixel = std::uint32_t;

constexpr Pixel rgbPixel(int red, int green, int blue) {
    return 0xFF000000u | ((static_cast<Pixel>(red) & 0xFFu) << 16) |
           ((static_cast<Pixel>(green) & 0xFFu) << 8) | (static_cast<Pixel>(blue) & 0xFFu);
}

// A size in pixels.
struct Size {
    int width = 0;
    int height = 0;
    friend bool operator==(const Size&, const Size&) = default;
};

// The off-screen bitmap that the two previews draw into: width x height pixels, rows top to
// bottom. No toolkit: a view copies it into its paint box.
class Bitmap {
  public:
    Bitmap() = default;
    // A negative side counts as 0.
    Bitmap(int width, int height, Pixel fill = rgbPixel(0, 0, 0))
        : width_(width < 0 ? 0 : width),
          height_(height < 0 ? 0 : height),
          pixels_(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_), fill) {}

    int width() const { return width_; }
    int height() const { return height_; }
    Size size() const { return {width_, height_}; }
    bool isNull() const { return pixels_.empty(); }

    Pixel pixel(int x, int y) const { return pixels_[index(x, y)]; }
    void setPixel(int x, int y, Pixel p) { pixels_[index(x, y)] = p; }
    Pixel* row(int y) { return pixels_.data() + index(0, y); }
    const Pixel* row(int y) const { return pixels_.data() + index(0, y); }
    const Pixel* data() const { return pixels_.data(); }
    // Bytes from one row to the next.
    std::size_t bytesPerLine() const { return static_cast<std::size_t>(width_) * sizeof(Pixel); }

    friend bool operator==(const Bitmap&, const Bitmap&) = default;

  private:
    std::size_t index(int x, int y) const {
        return static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) +
               static_cast<std::size_t>(x);
    }

    int width_ = 0;
    int height_ = 0;
    std::vector<Pixel> pixels_;
};

}  // namespace rimglow::ui
