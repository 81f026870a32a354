// GDI capture against colours painted on the Windows screen (under Wine: the X root of the
// test's Xvfb), read back through the desktop window's device context.
#include "platform/win32/gdi_screen_source.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/zones.h"
#include "screen_painter.h"

namespace rimglow::platform::win32 {
namespace {

using engine::Rect;
using test::ScreenPainter;

// Grabs a rectangle of the screen as the engine does: the buffer sized first.
std::vector<std::uint32_t> grab(GdiScreenSource& source, const Rect& r) {
    engine::PixelBuffer buffer;
    buffer.setWidth(r.w);
    buffer.setHeight(r.h);
    buffer.pixels();
    source.grab(r.x, r.y, buffer);
    const auto pixels = std::as_const(buffer).pixels();
    std::vector<std::uint32_t> words(pixels.begin(), pixels.end());
    for (auto& word : words) {
        word &= 0x00FFFFFFu;  // the top byte is not part of the colour
    }
    return words;
}

class GdiCapture : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { painter_ = std::make_unique<ScreenPainter>(); }
    static void TearDownTestSuite() { painter_.reset(); }
    void SetUp() override { painter_->clear(); }

    static std::unique_ptr<ScreenPainter> painter_;
    GdiScreenSource source;
};

std::unique_ptr<ScreenPainter> GdiCapture::painter_;

TEST_F(GdiCapture, ScreenSizeIsThePrimaryScreens) {
    const engine::ScreenSize size = source.screenSize();
    EXPECT_EQ(size.width, ::GetSystemMetrics(SM_CXSCREEN));
    EXPECT_EQ(size.height, ::GetSystemMetrics(SM_CYSCREEN));
    EXPECT_GT(size.width, 0);
    EXPECT_GT(size.height, 0);
}

TEST_F(GdiCapture, EveryPixelComesBackExactlyWhereItWas) {
    const Rect area{100, 60, 301, 97};
    painter_->pattern(area);
    painter_->show();
    // Rectangles inside the pattern at several offsets and sizes, odd ones included.
    const Rect cases[] = {{100, 60, 301, 97}, {101, 61, 1, 1}, {150, 70, 77, 33}, {399, 156, 2, 1}};
    for (const Rect& r : cases) {
        const auto pixels = grab(source, r);
        std::size_t wrong = 0;
        for (std::int64_t y = 0; y < r.h; ++y) {
            for (std::int64_t x = 0; x < r.w; ++x) {
                if (pixels[static_cast<std::size_t>(y * r.w + x)] !=
                    ScreenPainter::patternPixel(r.x + x, r.y + y)) {
                    ++wrong;
                }
            }
        }
        EXPECT_EQ(wrong, 0u) << r.x << "," << r.y << " " << r.w << "x" << r.h;
    }
}

TEST_F(GdiCapture, PartsOutsideTheScreenReadAsBlack) {
    const engine::ScreenSize size = source.screenSize();
    const std::int64_t w = size.width;
    const std::int64_t h = size.height;
    painter_->fill({0, 0, w, h}, 200, 100, 50);
    painter_->show();
    const std::uint32_t colour = ScreenPainter::bgrx(200, 100, 50);
    const struct {
        Rect rect;
        Rect inside;  // the part on the screen, in the rectangle's own coordinates
    } cases[] = {
        {{w - 10, 5, 20, 4}, {0, 0, 10, 4}},
        {{-7, 5, 20, 4}, {7, 0, 13, 4}},
        {{5, -3, 6, 8}, {0, 3, 6, 5}},
        {{w - 2, h - 3, 5, 5}, {0, 0, 2, 3}},
        {{-5, -5, w + 10, h + 10}, {5, 5, w, h}},
        {{w, 0, 4, 4}, {0, 0, 0, 0}},
        {{0, -40, 4, 4}, {0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.rect.x) + "," + std::to_string(c.rect.y));
        const auto pixels = grab(source, c.rect);
        std::size_t wrong = 0;
        for (std::int64_t y = 0; y < c.rect.h; ++y) {
            for (std::int64_t x = 0; x < c.rect.w; ++x) {
                const bool inside = x >= c.inside.x && x < c.inside.x + c.inside.w &&
                                    y >= c.inside.y && y < c.inside.y + c.inside.h;
                // The marker pixel of the painter sits in the bottom-right corner.
                const bool marker = c.rect.x + x == w - 1 && c.rect.y + y == h - 1;
                if (!marker &&
                    pixels[static_cast<std::size_t>(y * c.rect.w + x)] != (inside ? colour : 0u)) {
                    ++wrong;
                }
            }
        }
        EXPECT_EQ(wrong, 0u);
    }
}

TEST_F(GdiCapture, ZonesAverageExactlyToWhatIsPainted) {
    // The designed setup on this screen: each zone painted in a colour of its own, and the
    // centre split into two halves whose average is known exactly.
    setup::Setup setup;
    const engine::ScreenSize size = source.screenSize();
    const engine::ZoneSettings zones;
    const Rect centre = engine::zoneRect(0, size, zones);
    painter_->fill(engine::zoneRect(1, size, zones), 255, 0, 0);
    painter_->fill(engine::zoneRect(2, size, zones), 0, 255, 0);
    painter_->fill(engine::zoneRect(3, size, zones), 0, 0, 255);
    painter_->fill(engine::zoneRect(4, size, zones), 17, 34, 51);
    painter_->fill(centre, 255, 255, 255);
    painter_->fill({centre.x, centre.y, centre.w, centre.h / 2}, 0, 0, 0);
    painter_->show();
    engine::PixelBuffer buffer;
    const struct {
        int zone;
        engine::Colour colour;  // red in bits 0-7, green 8-15, blue 16-23
    } cases[] = {
        {0, 0x7F7F7Fu},  // half white, half black: 127.5 rounded down
        {1, 0x0000FFu}, {2, 0x00FF00u}, {3, 0xFF0000u}, {4, 0x332211u},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(engine::ZoneAverage(c.zone, buffer, source, setup), c.colour) << c.zone;
    }
}

TEST_F(GdiCapture, AZonePartlyOffTheScreenAveragesItsOutsideAsBlack) {
    // A scan width s with 2s above the screen's height puts the centre zone (3s x 2s around
    // the middle) partly above and below the screen; 3s below its width keeps it clear of the
    // painter's marker in the bottom-right corner. A wide screen (1920 x 1080) has room.
    setup::Setup setup;
    const engine::ScreenSize size = source.screenSize();
    const std::int64_t s = size.height / 2 + (size.width / 3 - size.height / 2) / 2;
    ASSERT_TRUE(2 * s > size.height && 3 * s < size.width) << "needs a screen wider than 3:2";
    painter_->fill({0, 0, size.width, size.height}, 240, 120, 60);
    painter_->show();
    setup.ambiareaedit.setValue(static_cast<std::int32_t>(s));
    const Rect centre = engine::zoneRect(0, size, {s, 25, 0, 0});
    ASSERT_LT(centre.y, 0);
    const std::uint64_t visible = static_cast<std::uint64_t>(centre.w * size.height);
    const std::uint64_t all = static_cast<std::uint64_t>(centre.w * centre.h);
    const auto component = [&](std::uint64_t level) {
        return static_cast<engine::Colour>(level * visible / all);
    };
    engine::PixelBuffer buffer;
    EXPECT_EQ(engine::ZoneAverage(0, buffer, source, setup),
              component(240) | component(120) << 8 | component(60) << 16);
}

TEST_F(GdiCapture, ABufferThatGrowsAndShrinksKeepsEveryZoneExact) {
    painter_->pattern({0, 0, 640, 400});
    painter_->show();
    // Sizes in an order that makes the kept DIB section grow in one direction at a time.
    const Rect cases[] = {{3, 4, 5, 6},   {0, 0, 600, 2},   {1, 1, 2, 390},
                          {10, 20, 7, 7}, {0, 0, 640, 399}, {5, 5, 1, 1}};
    for (const Rect& r : cases) {
        const auto pixels = grab(source, r);
        std::size_t wrong = 0;
        for (std::int64_t y = 0; y < r.h; ++y) {
            for (std::int64_t x = 0; x < r.w; ++x) {
                wrong += pixels[static_cast<std::size_t>(y * r.w + x)] !=
                         ScreenPainter::patternPixel(r.x + x, r.y + y);
            }
        }
        EXPECT_EQ(wrong, 0u) << r.w << "x" << r.h;
    }
}

TEST_F(GdiCapture, TheTicksAverageIsTheAverageOfTheGrab) {
    const engine::ScreenSize size = source.screenSize();
    painter_->pattern({0, 0, size.width, size.height - 1});
    painter_->show();
    const std::int64_t w = size.width;
    const std::int64_t h = size.height - 1;  // clear of the marker in the last row
    const Rect cases[] = {{0, 0, w, h},    {5, 7, 1, 1},        {w - 30, 10, 60, 9},
                          {-4, -6, 9, 40}, {100, h - 5, 70, 5}, {w, 0, 3, 3}};
    engine::PixelBuffer scratch;
    std::vector<engine::ZoneRequest> zones;
    for (const Rect& r : cases) {
        zones.push_back({0, r});
    }
    const std::unique_ptr<engine::ScreenTick> running = source.startTick();
    running->plan(zones);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Rect& r = cases[i];
        engine::PixelBuffer buffer;
        buffer.setWidth(r.w);
        buffer.setHeight(r.h);
        buffer.pixels();
        source.grab(r.x, r.y, buffer);
        const engine::Colour expected = engine::averageColour(std::as_const(buffer).pixels());
        EXPECT_EQ(running->average(i, scratch), expected) << r.x << "," << r.y;
    }
}

TEST_F(GdiCapture, AWholeTickReadsWhatSingleReadsRead) {
    // The engine's order: startTick(), every zone's size and rectangle, plan(), the averages,
    // the tick's end. The tick's one device context must give what a context of each read's
    // own gives, also after a tick that stopped before plan().
    setup::Setup setup;
    const engine::ScreenSize size = source.screenSize();
    const engine::ZoneSettings settings;
    painter_->pattern({0, 0, size.width, size.height - 1});
    painter_->fill(engine::zoneRect(1, size, settings), 255, 0, 0);
    painter_->fill(engine::zoneRect(3, size, settings), 0, 0, 255);
    painter_->show();
    engine::PixelBuffer buffer;
    std::vector<engine::Colour> single;
    for (int zone = 0; zone < engine::kZoneCount; ++zone) {
        single.push_back(engine::ZoneAverage(zone, buffer, source, setup));
    }
    const auto tick = [&] {
        const std::unique_ptr<engine::ScreenTick> screenTick = source.startTick();
        EXPECT_NE(screenTick, nullptr);
        std::vector<engine::ZoneRequest> zones;
        for (int zone = 0; zone < engine::kZoneCount; ++zone) {
            zones.push_back(engine::readZoneRequest(zone, *screenTick, setup));
        }
        screenTick->plan(zones);
        std::vector<engine::Colour> averages;
        for (std::size_t i = 0; i < zones.size(); ++i) {
            averages.push_back(screenTick->average(i, buffer));
        }
        return averages;
    };
    const struct {
        const char* before;
        bool stoppedTick;  // a tick that ended after its first size read
        bool grab;         // a single grab between the ticks
    } cases[] = {
        {"fresh", false, false},
        {"after a stopped tick", true, false},
        {"after a stopped tick and a grab", true, true},
    };
    for (const auto& c : cases) {
        if (c.stoppedTick) {
            const std::unique_ptr<engine::ScreenTick> stopped = source.startTick();
            EXPECT_EQ(stopped->screenSize().width, size.width);
        }
        if (c.grab) {
            const Rect r{10, 20, 30, 40};
            const auto pixels = grab(source, r);
            EXPECT_EQ(pixels[0], ScreenPainter::patternPixel(r.x, r.y)) << c.before;
        }
        EXPECT_EQ(tick(), single) << c.before;
        EXPECT_EQ(tick(), single) << c.before << ", twice";
    }
    // Outside a tick each read takes its context again.
    for (int zone = 0; zone < engine::kZoneCount; ++zone) {
        EXPECT_EQ(engine::ZoneAverage(zone, buffer, source, setup),
                  single[static_cast<std::size_t>(zone)])
            << zone;
    }
}

}  // namespace
}  // namespace rimglow::platform::win32
