/*
 * Checks visiblePart, which turns a zone given in monitor coordinates into the part of the root
 * window an X request may grab, together with where that part starts inside the zone's own buffer.
 * A table of named cases pins exact results for edges, inset and cut-off monitors, 32-bit and
 * 64-bit extremes and the 16-bit limit of request coordinates. A sweep over many starts and
 * lengths then checks the rules that every non-empty result must keep. When a case expects an
 * empty area, the test only requires an empty result, whatever its other fields hold.
 */
#include "platform/x11/capture_area.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <ostream>

#include "support/test_names.h"

namespace rimglow::platform::x11 {
namespace {

// The extremes of the zone's 64-bit fields, used to probe sums such as x plus width that do not
// fit in 64 bits.
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

// A 1920 x 1080 monitor that is the whole root window.
constexpr ScreenGeometry kFullHd{0, 0, 1920, 1080, 1920, 1080};
// An 800 x 600 monitor at (100, 50) on a 1920 x 1080 root window.
constexpr ScreenGeometry kInset{100, 50, 800, 600, 1920, 1080};
// A 1920 x 1080 monitor at (1000, -20) that the 2560 x 1440 root window cuts off at the
// right and at the top.
constexpr ScreenGeometry kCutOff{1000, -20, 1920, 1080, 2560, 1440};
// A root window beyond the protocol's 16-bit coordinates.
constexpr ScreenGeometry kHuge{0, 0, 40000, 40000, 40000, 40000};

struct Case {
    const char* name;
    ScreenGeometry screen;
    engine::Rect zone;
    CaptureArea expected;  // rootX, rootY, width, height, bufferX, bufferY
};

// Worked example for "over the left edge": the zone starts 30 pixels left of the monitor, so the
// grab starts at root x 0, keeps 100 - 30 = 70 columns, and they land at column 30 of the buffer.
// With kCutOff, zone x 1500 is root x 2500, and the 2560-wide root leaves 60 columns; zone y 0 is
// root y -20, so rows start 20 into the buffer and 10 remain. On kHuge a zone from 32760 keeps 8
// columns and ends at 32768, and a zone starting at 32768 gives nothing.
const Case kCases[] = {
    {"inside", kFullHd, {885, 490, 150, 100}, {885, 490, 150, 100, 0, 0}},
    {"whole screen", kFullHd, {0, 0, 1920, 1080}, {0, 0, 1920, 1080, 0, 0}},
    {"over the left edge", kFullHd, {-30, 10, 100, 20}, {0, 10, 70, 20, 30, 0}},
    {"over the top edge", kFullHd, {10, -5, 20, 10}, {10, 0, 20, 5, 0, 5}},
    {"over the right edge", kFullHd, {1900, 0, 50, 10}, {1900, 0, 20, 10, 0, 0}},
    {"over the bottom edge", kFullHd, {0, 1075, 10, 10}, {0, 1075, 10, 5, 0, 0}},
    {"over all four edges", kFullHd, {-1, -2, 1923, 1084}, {0, 0, 1920, 1080, 1, 2}},
    {"right of the screen", kFullHd, {1920, 0, 10, 10}, {}},
    {"below the screen", kFullHd, {0, 1080, 10, 10}, {}},
    {"ends at the left edge", kFullHd, {-10, 0, 10, 10}, {}},
    {"empty", kFullHd, {5, 5, 0, 10}, {}},
    {"monitor inset", kInset, {0, 0, 10, 10}, {100, 50, 10, 10, 0, 0}},
    {"inset: root pixels beside the monitor stay black",
     kInset,
     {790, -10, 20, 20},
     {890, 50, 10, 10, 0, 10}},
    {"inset: left of the monitor", kInset, {-100, 0, 100, 10}, {}},
    {"monitor cut off by the root window", kCutOff, {1500, 0, 100, 30}, {2500, 0, 60, 10, 0, 20}},
    {"near 2^31", kFullHd, {2147483647, 2147483647, 50, 50}, {}},
    {"near -2^31", kFullHd, {-2147483648LL, 0, 2147483648LL + 5, 3}, {0, 0, 5, 3, 2147483648LL, 0}},
    {"64-bit extremes", kFullHd, {kMax, kMin, kMax, kMax}, {}},
    {"from the lowest 64-bit value across the screen", kFullHd, {kMin, 0, kMax, 1}, {}},
    {"huge width from the middle", kFullHd, {1000, 0, kMax, 1}, {1000, 0, 920, 1, 0, 0}},
    {"beyond 16-bit coordinates", kHuge, {32760, 0, 100, 1}, {32760, 0, 8, 1, 0, 0}},
    {"starts beyond 16-bit coordinates", kHuge, {32768, 0, 100, 1}, {}},
};

// Lets gtest print a case by its name alone in failure messages.
void PrintTo(const Case& c, std::ostream* out) {
    *out << c.name;
}

class VisiblePartTest : public ::testing::TestWithParam<Case> {};

TEST_P(VisiblePartTest, ClipsToMonitorRootAndProtocol) {
    const Case& c = GetParam();
    const CaptureArea area = visiblePart(c.zone, c.screen);
    if (c.expected.empty()) {
        EXPECT_TRUE(area.empty()) << c.name;
    } else {
        EXPECT_EQ(area, c.expected) << c.name;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, VisiblePartTest, ::testing::ValuesIn(kCases), test::PrintedName{});

// Every area must be a request the server accepts: inside the root window, within 16-bit
// coordinates, and inside the zone's buffer.
TEST(VisiblePart, EveryAreaIsAValidRequestInsideTheBuffer) {
    // Starts around 0, the screen edges, the 16-bit limit (32767, 32768) and the 32-bit and 64-bit
    // limits. Each start serves as both x and y, so both axes are swept together.
    const std::int64_t starts[] = {kMin,  -2147483648LL, -70000, -1920, -1,    0,
                                   1,     900,           1919,   1920,  32767, 32768,
                                   70000, 2147483647LL,  kMax};
    // Lengths from empty to the 64-bit maximum, so start plus length also exceeds 64 bits.
    const std::int64_t lengths[] = {0, 1, 50, 1080, 1921, 70000, 2147483648LL, kMax};
    for (const ScreenGeometry& screen : {kFullHd, kInset, kCutOff, kHuge}) {
        for (const std::int64_t start : starts) {
            for (const std::int64_t length : lengths) {
                const engine::Rect zone{start, start, length, length};
                const CaptureArea a = visiblePart(zone, screen);
                if (a.empty()) {
                    continue;
                }
                // The position must lie on the root window, inside the monitor and no further than
                // kMaxRequestCoordinate, and the width must fit a 16-bit unsigned field (at most
                // 65535).
                EXPECT_GE(a.rootX, 0);
                EXPECT_LE(a.rootX, kMaxRequestCoordinate);
                EXPECT_LE(a.rootX + a.width, screen.rootWidth);
                EXPECT_GE(a.rootX, screen.monitorX);
                EXPECT_LE(a.rootX + a.width, screen.monitorX + screen.monitorWidth);
                EXPECT_LE(a.width, 65535);
                EXPECT_GE(a.bufferX, 0);
                EXPECT_LE(a.bufferX + a.width, length);
                // The buffer offset and the root position name the same pixel.
                EXPECT_EQ(a.rootX - screen.monitorX - a.bufferX, start);
                EXPECT_EQ(a.rootY - screen.monitorY - a.bufferY, start);
            }
        }
    }
}

}  // namespace
}  // namespace rimglow::platform::x11
