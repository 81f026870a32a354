#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace rimglow::platform::x11 {

// The X visual classes, numbered as the X protocol numbers them.
enum class VisualClass : std::uint8_t {
    StaticGray = 0,
    GrayScale = 1,
    StaticColor = 2,
    PseudoColor = 3,
    TrueColor = 4,
    DirectColor = 5,
};

// How the X server lays out the pixels of the root window in an image (Z format).
struct PixelLayout {
    VisualClass visualClass = VisualClass::TrueColor;
    int depth = 24;
    int bitsPerPixel = 32;
    int scanlinePad = 32;   // bits; each image row is padded to a multiple of this
    bool msbFirst = false;  // the server's image byte order
    std::uint32_t redMask = 0xFF0000;
    std::uint32_t greenMask = 0x00FF00;
    std::uint32_t blueMask = 0x0000FF;
};

// Turns image rows of the server into capture-buffer pixels (blue in bits 0-7, green 8-15,
// red 16-23). Only layouts whose colours are fixed by the pixel value alone (TrueColor) can
// be read exactly; anything else is refused rather than averaged wrongly.
class PixelConverter {
  public:
    // Throws rimglow::Error naming the layout when it cannot be converted exactly.
    explicit PixelConverter(const PixelLayout& layout);

    // True when the server's rows already are buffer pixels, so a row is copied as it is.
    bool copiesAsIs() const { return copiesAsIs_; }
    // Bytes of one image row of the given width, padding included.
    std::size_t rowBytes(std::int64_t width) const;
    // Converts `width` pixels of one image row.
    void convertRow(const std::uint8_t* row, std::uint32_t* target, std::int64_t width) const;

  private:
    // One colour component: where it sits in the pixel value, and its value scaled to 0-255.
    struct Channel {
        int shift = 0;
        std::uint32_t maximum = 0;
        std::vector<std::uint8_t> scaled;  // indexed by the component's value
    };
    static void prepare(Channel& channel, std::uint32_t mask);
    std::uint32_t pixelValue(const std::uint8_t* pixel) const;

    int bytesPerPixel_ = 4;
    int scanlinePad_ = 32;
    bool msbFirst_ = false;
    bool copiesAsIs_ = false;
    Channel red_;
    Channel green_;
    Channel blue_;
};

// Why a layout cannot be read, worded for the user; empty when it can.
std::string unsupportedReason(const PixelLayout& layout);

}  // namespace rimglow::platform::x11
