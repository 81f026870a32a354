/*
 * Checks whether the server's pixel layout can be read exactly and converts image rows of such a
 * layout into buffer pixels. unsupportedReason() runs the checks and words the first problem
 * found; the PixelConverter constructor throws with that text, then decides whether rows can be
 * copied as they are and builds, for each colour, a table from the component's value to 8 bits.
 * convertRow() either copies a row or reads each pixel's value in the server's byte order and
 * looks it up in the three tables, while rowBytes() gives the stride with padding.
 */
#include "platform/x11/pixel_layout.h"

#include <bit>
#include <cstring>
#include <utility>

#include "common/error.h"

namespace rimglow::platform::x11 {

namespace {

// The widest colour component we scale through a table; real visuals have 5 to 10 bits.
constexpr int kMaxComponentBits = 16;

const char* className(VisualClass visualClass) {
    switch (visualClass) {
        case VisualClass::StaticGray:
            return "StaticGray";
        case VisualClass::GrayScale:
            return "GrayScale";
        case VisualClass::StaticColor:
            return "StaticColor";
        case VisualClass::PseudoColor:
            return "PseudoColor";
        case VisualClass::TrueColor:
            return "TrueColor";
        case VisualClass::DirectColor:
            return "DirectColor";
    }
    return "unbekannt";
}

bool isContiguous(std::uint32_t mask) {
    // Shifts the low zero bits away; a contiguous run is then 2^n - 1, which shares no bit with
    // its successor. For 0x0F0 the shifted value is 0xF and 0xF & 0x10 is 0, whereas 0x5 & 0x6 is
    // not. Needs a nonzero mask, which maskProblem checks first.
    const std::uint32_t shifted = mask >> std::countr_zero(mask);
    return (shifted & (shifted + 1)) == 0;
}

std::string maskProblem(const char* name, std::uint32_t mask, int bitsPerPixel) {
    if (mask == 0) {
        return std::string("keine Bits für ") + name;
    }
    if (!isContiguous(mask) || std::popcount(mask) > kMaxComponentBits ||
        (bitsPerPixel < 32 && (mask >> bitsPerPixel) != 0)) {
        return std::string("unbrauchbare Bitmaske für ") + name;
    }
    return {};
}

// What keeps the layout from being read exactly, as a few words; empty when nothing does.
std::string layoutProblem(const PixelLayout& layout) {
    if (layout.visualClass != VisualClass::TrueColor) {
        // The colours of the other classes live in colour maps that can change at any time.
        return std::string("Farbklasse ") + className(layout.visualClass);
    }
    const int bpp = layout.bitsPerPixel;
    if (bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32) {
        return std::to_string(bpp) + " Bit je Pixel";
    }
    // The padding is later turned into whole bytes, so it must be a positive multiple of eight
    // bits.
    if (layout.scanlinePad <= 0 || layout.scanlinePad % 8 != 0) {
        return "Zeilen auf " + std::to_string(layout.scanlinePad) + " Bit aufgefüllt";
    }
    const std::pair<const char*, std::uint32_t> components[] = {
        {"Rot", layout.redMask}, {"Grün", layout.greenMask}, {"Blau", layout.blueMask}};
    for (const auto& [name, mask] : components) {
        if (std::string problem = maskProblem(name, mask, bpp); !problem.empty()) {
            return problem;
        }
    }
    // Each bit of the pixel value may belong to at most one component.
    if ((layout.redMask & layout.greenMask) != 0 || (layout.redMask & layout.blueMask) != 0 ||
        (layout.greenMask & layout.blueMask) != 0) {
        return "überlappende Bitmasken";
    }
    return {};
}

}  // namespace

std::string unsupportedReason(const PixelLayout& layout) {
    const std::string problem = layoutProblem(layout);
    if (problem.empty()) {
        return {};
    }
    return "Das Pixelformat des Bildschirms wird nicht unterstützt (Farbtiefe " +
           std::to_string(layout.depth) + ", " + problem + ")";
}

PixelConverter::PixelConverter(const PixelLayout& layout)
    : bytesPerPixel_(layout.bitsPerPixel / 8),
      scanlinePad_(layout.scanlinePad),
      msbFirst_(layout.msbFirst) {
    if (std::string reason = unsupportedReason(layout); !reason.empty()) {
        throw Error(reason);
    }
    // The bytes of a 32-bit pixel are already in host order when the server's byte order equals
    // this machine's.
    const bool hostOrder = msbFirst_ == (std::endian::native == std::endian::big);
    copiesAsIs_ = layout.bitsPerPixel == 32 && hostOrder && layout.redMask == 0xFF0000 &&
                  layout.greenMask == 0x00FF00 && layout.blueMask == 0x0000FF;
    prepare(red_, layout.redMask);
    prepare(green_, layout.greenMask);
    prepare(blue_, layout.blueMask);
}

void PixelConverter::prepare(Channel& channel, std::uint32_t mask) {
    channel.shift = std::countr_zero(mask);
    channel.maximum = mask >> channel.shift;
    // A contiguous mask makes maximum 2^n - 1; for 5 bits, value 16 gives (8160 + 31) / 62 = 132,
    // the nearest to 16 * 255 / 31 = 131.6, and 31 gives 255.
    channel.scaled.resize(channel.maximum + 1);
    // The nearest 8-bit value: full intensity stays full and 5 or 6 bits spread evenly. With
    // an odd maximum the exact quotient is never halfway, so no tie rule is needed.
    const std::uint64_t maximum = channel.maximum;
    for (std::uint64_t value = 0; value <= maximum; ++value) {
        channel.scaled[value] = static_cast<std::uint8_t>((value * 510 + maximum) / (2 * maximum));
    }
}

std::size_t PixelConverter::rowBytes(std::int64_t width) const {
    const auto bits =
        static_cast<std::size_t>(width) * static_cast<std::size_t>(bytesPerPixel_) * 8;
    const auto pad = static_cast<std::size_t>(scanlinePad_);
    // Rounds the row's bits up to the pad before turning them into bytes: 3 pixels of 3 bytes with
    // a 32-bit pad give 72 bits, rounded up to 96, so 12 bytes.
    return (bits + pad - 1) / pad * pad / 8;
}

std::uint32_t PixelConverter::pixelValue(const std::uint8_t* pixel) const {
    std::uint32_t value = 0;
    for (int i = 0; i < bytesPerPixel_; ++i) {
        // Byte i counts from the most significant end, so LSB-first bytes 0x34, 0x12 give the
        // value 0x1234.
        const int byte = msbFirst_ ? i : bytesPerPixel_ - 1 - i;
        value = (value << 8) | pixel[byte];
    }
    return value;
}

void PixelConverter::convertRow(const std::uint8_t* row, std::uint32_t* target,
                                std::int64_t width) const {
    if (copiesAsIs_) {
        std::memcpy(target, row, static_cast<std::size_t>(width) * sizeof(std::uint32_t));
        return;
    }
    for (std::int64_t x = 0; x < width; ++x) {
        const std::uint32_t value = pixelValue(row + x * bytesPerPixel_);
        // Masking with maximum after the shift strips the other components' bits before the table
        // lookup.
        target[x] = (std::uint32_t{red_.scaled[(value >> red_.shift) & red_.maximum]} << 16) |
                    (std::uint32_t{green_.scaled[(value >> green_.shift) & green_.maximum]} << 8) |
                    blue_.scaled[(value >> blue_.shift) & blue_.maximum];
    }
}

}  // namespace rimglow::platform::x11
