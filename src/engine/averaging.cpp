#include <algorithm>
#include <cstring>

#include "engine/screen_source.h"

namespace rimglow::engine {

namespace {

// Component sums of a run of pixels, exact for any pixel count (255 times 2^56 pixels and more
// fit): 32-bit sums would overflow above 8,421,504 pixels, a zone of about 2900 x 2900.
struct Sums {
    std::uint64_t red = 0;
    std::uint64_t green = 0;
    std::uint64_t blue = 0;
};

void addScalar(std::span<const std::uint32_t> pixels, Sums& sums) {
    for (const std::uint32_t p : pixels) {
        sums.blue += p & 0xFFu;
        sums.green += (p >> 8) & 0xFFu;
        sums.red += (p >> 16) & 0xFFu;
    }
}

#if defined(__GNUC__) || defined(__clang__)

// Four pixels side by side. A compiler does not vectorise the plain per-pixel loop at -O2 (the
// three 64-bit sums defeat it), so the vector form is written out with the compilers' generic
// vector types, which work on every target they support.
using U32x4 = std::uint32_t __attribute__((vector_size(16)));

// Pixels per block: within a block the sums run in narrow lanes that cannot overflow, and
// only the block's totals go into the 64-bit sums.
//  - blue and red: "p & 0x00FF00FF" keeps blue in the low and red in the high 16 bits of the
//    lane; a 16-bit half holds 257 additions of 255 without carrying into its neighbour.
//  - green: "p & 0x0000FF00" is green * 256 in a 32-bit lane, room for 65793 additions.
// Two vectors per step, each with its own lanes: 256 steps give each half 256 additions.
constexpr std::size_t kStepPixels = 8;
constexpr std::size_t kBlockSteps = 256;

U32x4 load(const std::uint32_t* p) {
    U32x4 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

std::uint64_t laneSum(U32x4 v) {
    return std::uint64_t{v[0]} + v[1] + v[2] + v[3];
}

void addBlock(const std::uint32_t* p, std::size_t steps, Sums& sums) {
    U32x4 blueRed0{}, blueRed1{}, green0{}, green1{};
    for (std::size_t i = 0; i < steps; ++i, p += kStepPixels) {
        const U32x4 a = load(p);
        const U32x4 b = load(p + 4);
        blueRed0 += a & 0x00FF00FFu;
        blueRed1 += b & 0x00FF00FFu;
        green0 += a & 0x0000FF00u;
        green1 += b & 0x0000FF00u;
    }
    sums.blue += laneSum(blueRed0 & 0xFFFFu) + laneSum(blueRed1 & 0xFFFFu);
    sums.red += laneSum(blueRed0 >> 16) + laneSum(blueRed1 >> 16);
    sums.green += (laneSum(green0) + laneSum(green1)) >> 8;
}

Sums sumPixels(std::span<const std::uint32_t> pixels) {
    Sums sums;
    const std::uint32_t* p = pixels.data();
    std::size_t left = pixels.size();
    while (left >= kStepPixels) {
        const std::size_t steps = std::min(left / kStepPixels, kBlockSteps);
        addBlock(p, steps, sums);
        p += steps * kStepPixels;
        left -= steps * kStepPixels;
    }
    addScalar({p, left}, sums);
    return sums;
}

#else

Sums sumPixels(std::span<const std::uint32_t> pixels) {
    Sums sums;
    addScalar(pixels, sums);
    return sums;
}

#endif

}  // namespace

void PixelSums::add(std::span<const std::uint32_t> pixels) {
    const Sums sums = sumPixels(pixels);
    red_ += sums.red;
    green_ += sums.green;
    blue_ += sums.blue;
}

Colour PixelSums::average(std::uint64_t count) const {
    // Integer division: each average is rounded down.
    return packColour(static_cast<int>(red_ / count), static_cast<int>(green_ / count),
                      static_cast<int>(blue_ / count));
}

Colour averageColour(std::span<const std::uint32_t> pixels) {
    if (pixels.empty()) {
        return 0;  // a zone without pixels fails before it is averaged; no division by zero
    }
    PixelSums sums;
    sums.add(pixels);
    return sums.average(pixels.size());
}

}  // namespace rimglow::engine
