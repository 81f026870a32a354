// The X11 backend against real X servers: pictures put on the screen, zones captured through
// every transfer path and averaged, compared with what the picture must give.
#include <gtest/gtest.h>

#include <chrono>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "common/error.h"
#include "engine/zones.h"
#include "platform/x11/x11_screen_source.h"
#include "screen_painter.h"
#include "setup/setup_values.h"
#include "support/xvfb.h"

namespace rimglow::platform::x11 {
namespace {

using engine::Colour;
using engine::packColour;
using engine::Rect;
using test::Picture;
using test::ScreenPainter;
using test::XvfbServer;

// One way for pixels to travel: the server's options, the method asked for first and the one
// that must be chosen.
struct Path {
    const char* name;
    std::vector<std::string> serverArgs;
    CaptureMethod fastest;
    CaptureMethod expected;
};

const Path kPaths[] = {
    {"MemfdSharedMemory", {}, CaptureMethod::SharedMemoryFd, CaptureMethod::SharedMemoryFd},
    {"SystemVSharedMemory", {}, CaptureMethod::SharedMemorySysV, CaptureMethod::SharedMemorySysV},
    // A server without MIT-SHM, like a remote display: the fallback is found by itself.
    {"GetImageWithoutMitShm",
     {"-extension", "MIT-SHM"},
     CaptureMethod::SharedMemoryFd,
     CaptureMethod::GetImage},
};

struct ScreenCase {
    int width;
    int height;
};

// Short names in test listings instead of the bytes of the parameters.
void PrintTo(const Path& path, std::ostream* out) {
    *out << path.name;
}
void PrintTo(const ScreenCase& screen, std::ostream* out) {
    *out << screen.width << "x" << screen.height;
}

const ScreenCase kScreens[] = {{1920, 1080}, {1366, 768}};

Colour averageOf(engine::PixelBuffer& buffer) {
    return engine::averageColour(buffer.pixels());
}

// Grabs a rectangle straight through the backend, as CaptureZone does.
Colour grabAverage(X11ScreenSource& source, engine::PixelBuffer& buffer, const Rect& r) {
    buffer.setWidth(r.w);
    buffer.setHeight(r.h);
    source.grab(r.x, r.y, buffer);
    return averageOf(buffer);
}

class CaptureTest : public ::testing::TestWithParam<std::tuple<Path, ScreenCase>> {
  protected:
    const Path& path() const { return std::get<0>(GetParam()); }
    const ScreenCase& screen() const { return std::get<1>(GetParam()); }
};

TEST_P(CaptureTest, FiveUniformZonesAverageToTheirOwnColours) {
    XvfbServer server(screen().width, screen().height, path().serverArgs);
    ScreenPainter painter(server.display());
    const setup::Setup setup;  // s = 50, o = 25
    const engine::ScreenSize size{screen().width, screen().height};
    const std::uint32_t colours[engine::kZoneCount] = {0xFF0000, 0x00FF00, 0x0000FF, 0x123456,
                                                       0xFEDCBA};
    Picture picture = test::uniformPicture(size.width, size.height, 0x808080);
    for (int zone = 0; zone < engine::kZoneCount; ++zone) {
        const Rect r = engine::zoneRect(zone, size, {});
        for (std::int64_t y = r.y; y < r.y + r.h; ++y) {
            for (std::int64_t x = r.x; x < r.x + r.w; ++x) {
                picture.pixels[static_cast<std::size_t>(y * size.width + x)] = colours[zone];
            }
        }
    }
    painter.show(picture);

    X11ScreenSource source(server.display(), path().fastest);
    EXPECT_EQ(source.method(), path().expected);
    engine::PixelBuffer buffer;
    const Colour expected[engine::kZoneCount] = {
        packColour(0xFF, 0, 0), packColour(0, 0xFF, 0), packColour(0, 0, 0xFF),
        packColour(0x12, 0x34, 0x56), packColour(0xFE, 0xDC, 0xBA)};
    for (int zone = 0; zone < engine::kZoneCount; ++zone) {
        EXPECT_EQ(engine::ZoneAverage(zone, buffer, source, setup), expected[zone])
            << "zone " << zone;
    }
}

TEST_P(CaptureTest, GradientZonesAverageExactly) {
    XvfbServer server(screen().width, screen().height, path().serverArgs);
    ScreenPainter painter(server.display());
    const Picture picture = test::gradientPicture(screen().width, screen().height);
    painter.show(picture);

    X11ScreenSource source(server.display(), path().fastest);
    ASSERT_EQ(source.method(), path().expected);
    const setup::Setup setup;
    const engine::ScreenSize size = source.screenSize();
    ASSERT_EQ(size.width, screen().width);
    ASSERT_EQ(size.height, screen().height);
    engine::PixelBuffer buffer;
    for (int zone = 0; zone < engine::kZoneCount; ++zone) {
        const Rect r = engine::zoneRect(zone, size, {});
        EXPECT_EQ(engine::ZoneAverage(zone, buffer, source, setup),
                  test::expectedAverage(picture, size.width, size.height, r))
            << "zone " << zone;
    }
}

TEST_P(CaptureTest, PixelsOutsideTheScreenReadBlack) {
    const int w = screen().width;
    const int h = screen().height;
    XvfbServer server(w, h, path().serverArgs);
    ScreenPainter painter(server.display());
    const Picture picture = test::gradientPicture(w, h);
    painter.show(picture);
    X11ScreenSource source(server.display(), path().fastest);
    engine::PixelBuffer buffer;

    const Rect partly[] = {{-40, 100, 100, 30},
                           {200, -7, 60, 20},
                           {w - 10, 500, 50, 40},
                           {300, h - 3, 9, 12},
                           {-5, -5, w + 10, h + 10}};
    for (const Rect& r : partly) {
        EXPECT_EQ(grabAverage(source, buffer, r), test::expectedAverage(picture, w, h, r))
            << r.x << "," << r.y << " " << r.w << "x" << r.h;
        // Pixel by pixel: the picture where it is shown, black elsewhere.
        for (std::int64_t y = 0; y < r.h; ++y) {
            for (std::int64_t x = 0; x < r.w; ++x) {
                const std::int64_t sx = r.x + x;
                const std::int64_t sy = r.y + y;
                const bool shown = sx >= 0 && sy >= 0 && sx < w && sy < h;
                ASSERT_EQ(buffer.pixel(x, y) & 0xFFFFFFu, shown ? picture.at(sx, sy) : 0u)
                    << "pixel " << x << "," << y << " of " << r.x << "," << r.y;
            }
        }
    }

    // Wholly outside, also far beyond 16-bit and 32-bit coordinates: all black, no request
    // that the server would refuse.
    const Rect outside[] = {{w, 0, 10, 10},          {0, h, 10, 10},
                            {-10, 0, 10, 10},        {0, -10, 10, 10},
                            {2147483647, 0, 20, 20}, {-2147483648LL, -2147483648LL, 20, 20},
                            {40000, 40000, 5, 5},    {std::int64_t{1} << 40, 0, 3, 3}};
    for (const Rect& r : outside) {
        buffer.setWidth(r.w);
        buffer.setHeight(r.h);
        std::fill(buffer.pixels().begin(), buffer.pixels().end(), 0xFFFFFFFFu);
        source.grab(r.x, r.y, buffer);
        for (const std::uint32_t pixel : buffer.pixels()) {
            ASSERT_EQ(pixel, 0u) << r.x << "," << r.y;
        }
    }
    // A zone reaching from far beyond 16-bit coordinates over the whole width of the screen.
    const Rect wide{-100000, 5, 100000 + w + 100000, 2};
    EXPECT_EQ(grabAverage(source, buffer, wide), test::expectedAverage(picture, w, h, wide));
}

TEST_P(CaptureTest, HalfOutsideAveragesWithBlack) {
    const int w = screen().width;
    const int h = screen().height;
    XvfbServer server(w, h, path().serverArgs);
    ScreenPainter painter(server.display());
    painter.show(test::uniformPicture(w, h, 0xFFFFFF));
    X11ScreenSource source(server.display(), path().fastest);
    engine::PixelBuffer buffer;
    // Half of 255 is 127.5, rounded down.
    EXPECT_EQ(grabAverage(source, buffer, {-50, 0, 100, 10}), packColour(127, 127, 127));
    EXPECT_EQ(grabAverage(source, buffer, {w - 50, h - 25, 100, 100}), packColour(31, 31, 31));
    EXPECT_EQ(grabAverage(source, buffer, {0, 0, w, h}), packColour(255, 255, 255));
}

std::string caseName(const ::testing::TestParamInfo<CaptureTest::ParamType>& info) {
    const auto& [path, screen] = info.param;
    return std::string(path.name) + "_" + std::to_string(screen.width) + "x" +
           std::to_string(screen.height);
}

INSTANTIATE_TEST_SUITE_P(Paths, CaptureTest,
                         ::testing::Combine(::testing::ValuesIn(kPaths),
                                            ::testing::ValuesIn(kScreens)),
                         caseName);

// The monitor's size is read for every zone: a change of mode, a monitor switched off and a
// resized root window each take effect with the next zone after the server made them. Here the
// monitor is RandR's primary output; the tests above set none, so there it is the first active
// CRTC.
class MonitorChangeTest : public ::testing::TestWithParam<Path> {};

TEST_P(MonitorChangeTest, ScreenSizeFollowsTheMonitor) {
    XvfbServer server(1920, 1080, GetParam().serverArgs);
    ScreenPainter painter(server.display());
    painter.setPrimaryOutput();
    painter.show(test::uniformPicture(1920, 1080, 0xFFFFFF));
    X11ScreenSource source(server.display(), GetParam().fastest);
    engine::PixelBuffer buffer;
    EXPECT_EQ(source.screenSize().width, 1920);
    EXPECT_EQ(source.screenSize().height, 1080);

    // An 800 x 600 monitor on the 1920 x 1080 root window: the root window beside it is white,
    // but it is not the screen, so it reads black.
    painter.setMonitorMode(800, 600);
    EXPECT_EQ(grabAverage(source, buffer, {700, 0, 200, 10}), packColour(127, 127, 127));
    EXPECT_EQ(source.screenSize().width, 800);
    EXPECT_EQ(source.screenSize().height, 600);
    EXPECT_EQ(grabAverage(source, buffer, {0, 590, 10, 20}), packColour(127, 127, 127));

    // No active monitor: the root window is the screen.
    painter.switchMonitorOff();
    EXPECT_EQ(grabAverage(source, buffer, {700, 0, 200, 10}), packColour(255, 255, 255));
    EXPECT_EQ(source.screenSize().width, 1920);
    EXPECT_EQ(source.screenSize().height, 1080);

    // A smaller root window: what lay beyond it is no longer on the screen.
    painter.setRootSize(1024, 768);
    EXPECT_EQ(grabAverage(source, buffer, {1000, 0, 48, 10}), packColour(127, 127, 127));
    EXPECT_EQ(source.screenSize().width, 1024);
    EXPECT_EQ(source.screenSize().height, 768);

    // And the monitor back at its full size.
    painter.setRootSize(1920, 1080);
    painter.setMonitorMode(1920, 1080);
    painter.show(test::uniformPicture(1920, 1080, 0xFFFFFF));
    EXPECT_EQ(grabAverage(source, buffer, {1000, 0, 48, 10}), packColour(255, 255, 255));
    EXPECT_EQ(source.screenSize().width, 1920);
    EXPECT_EQ(source.screenSize().height, 1080);
}

// A change that the server makes after our request was sent but before it is carried out: the
// request, made from the size we knew, now reaches beyond the root window and is refused.
// The grab asks for the new size and tries again. (The server is held so that the request
// waits behind the change; if it was not yet sent, the grab sees the change's event instead.
// Either way it must read what is on the screen.)
TEST_P(MonitorChangeTest, AGrabThatMeetsAResizeIsMadeAgain) {
    XvfbServer server(1920, 1080, GetParam().serverArgs);
    ScreenPainter painter(server.display());
    painter.show(test::uniformPicture(1920, 1080, 0xFFFFFF));
    painter.switchMonitorOff();  // the root window is the screen and may shrink
    X11ScreenSource source(server.display(), GetParam().fastest);
    ASSERT_EQ(source.screenSize().width, 1920);

    painter.grabServer();
    engine::PixelBuffer buffer;
    buffer.setWidth(48);
    buffer.setHeight(10);
    std::string failure;
    std::thread grab([&] {
        try {
            source.grab(1000, 0, buffer);
        } catch (const Error& e) {
            failure = e.what();
        }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    painter.setRootSize(1024, 768);
    painter.ungrabServer();
    grab.join();
    ASSERT_EQ(failure, "");
    // 24 of the 48 columns are left on the screen: 255 * 24 / 48 = 127.5, rounded down.
    EXPECT_EQ(averageOf(buffer), packColour(127, 127, 127));
    EXPECT_EQ(source.screenSize().width, 1024);
}

INSTANTIATE_TEST_SUITE_P(Paths, MonitorChangeTest, ::testing::ValuesIn(kPaths),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace rimglow::platform::x11
