// Zones read from a frame in memory: the part on the frame, the rest black, whatever the
// layout, the row padding or the alignment of the rows.
#include <gtest/gtest.h>

#include <spa/param/video/raw.h>

#include <cstdint>
#include <vector>

#include "engine/screen_source.h"
#include "platform/wayland/frame.h"

namespace rimglow::platform::wayland {
namespace {

constexpr int kWidth = 7;
constexpr int kHeight = 5;

// The colour of each pixel of the test frame, as BGRX; all different.
std::uint32_t colourAt(int x, int y) {
    return (std::uint32_t(40 * x + 3) << 16) | (std::uint32_t(50 * y + 7) << 8) |
           std::uint32_t(10 * x + 20 * y + 1);
}

struct Layout {
    std::uint32_t format;
    const char* bytes;  // what each byte in memory holds
};

// The frame in the given 8-bit layout, `pad` bytes after each row, starting `shift` bytes
// into its memory (an unaligned start shows that no row is read as aligned words).
struct TestFrame {
    std::vector<std::uint8_t> memory;
    FrameView view;
    TestFrame(const Layout& layout, int pad, int shift) {
        const int stride = kWidth * 4 + pad;
        memory.assign(static_cast<std::size_t>(shift + stride * kHeight), 0xEE);
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                const std::uint32_t c = colourAt(x, y);
                for (int i = 0; i < 4; ++i) {
                    std::uint8_t v = 0x99;
                    switch (layout.bytes[i]) {
                        case 'R':
                            v = std::uint8_t(c >> 16);
                            break;
                        case 'G':
                            v = std::uint8_t(c >> 8);
                            break;
                        case 'B':
                            v = std::uint8_t(c);
                            break;
                        default:
                            break;
                    }
                    memory[static_cast<std::size_t>(shift + y * stride + x * 4 + i)] = v;
                }
            }
        }
        view = {memory.data() + shift, kWidth, kHeight, stride, findFormat(layout.format)};
    }
};

std::uint32_t expectedPixel(std::int64_t x, std::int64_t y) {
    return x >= 0 && y >= 0 && x < kWidth && y < kHeight
               ? colourAt(static_cast<int>(x), static_cast<int>(y))
               : 0u;
}

TEST(FrameRead, RectanglesOnAndOffTheFrameInEveryShape) {
    const Layout layouts[] = {{SPA_VIDEO_FORMAT_BGRx, "BGRx"}, {SPA_VIDEO_FORMAT_xBGR, "xBGR"}};
    const engine::Rect rects[] = {{0, 0, 7, 5}, {2, 1, 3, 2},   {-2, -1, 4, 3},
                                  {5, 3, 4, 4}, {-3, 2, 13, 1}, {1, -4, 2, 12},
                                  {8, 0, 2, 2}, {0, 6, 3, 1},   {-10, -10, 30, 30}};
    for (const Layout& layout : layouts) {
        for (const int pad : {0, 12}) {
            for (const int shift : {0, 1}) {
                const TestFrame frame(layout, pad, shift);
                for (const engine::Rect& r : rects) {
                    SCOPED_TRACE(::testing::Message()
                                 << layout.bytes << " pad " << pad << " shift " << shift << " rect "
                                 << r.x << "," << r.y << " " << r.w << "x" << r.h);
                    engine::PixelBuffer buffer;
                    buffer.setWidth(r.w);
                    buffer.setHeight(r.h);
                    buffer.pixels();
                    copyRect(frame.view, r.x, r.y, buffer);
                    std::vector<std::uint32_t> expected;
                    for (std::int64_t y = r.y; y < r.y + r.h; ++y) {
                        for (std::int64_t x = r.x; x < r.x + r.w; ++x) {
                            expected.push_back(expectedPixel(x, y));
                        }
                    }
                    std::vector<std::uint32_t> got;
                    for (const std::uint32_t p : std::as_const(buffer).pixels()) {
                        got.push_back(p & 0xFFFFFF);
                    }
                    EXPECT_EQ(got, expected);
                    std::vector<std::uint32_t> scratch;
                    EXPECT_EQ(averageRect(frame.view, r, scratch), engine::averageColour(expected));
                }
            }
        }
    }
}

}  // namespace
}  // namespace rimglow::platform::wayland
