// Whole sampling ticks through the X11 backend against real X servers that keep drawing: the
// averages a tick gives, kept or read, must be those of a fresh read of every zone at that tick.
#include <gtest/gtest.h>
#include <pthread.h>

#include <array>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "common/error.h"
#include "engine/zones.h"
#include "platform/x11/x11_screen_source.h"
#include "screen_painter.h"
#include "screen_scribbler.h"
#include "setup/setup_values.h"
#include "support/xvfb.h"

namespace rimglow::platform::x11 {
namespace {

using engine::Colour;
using engine::kZoneCount;
using engine::ZoneRequest;
using test::ScreenScribbler;
using test::XvfbServer;

using Averages = std::array<Colour, kZoneCount>;
using Zones = std::array<ZoneRequest, kZoneCount>;

struct TickPath {
    const char* name;
    std::vector<std::string> serverArgs;
    CaptureMethod fastest;
};

void PrintTo(const TickPath& path, std::ostream* out) {
    *out << path.name;
}

const TickPath kTickPaths[] = {
    {"MemfdSharedMemory", {}, CaptureMethod::SharedMemoryFd},
    {"SystemVSharedMemory", {}, CaptureMethod::SharedMemorySysV},
    {"GetImageWithoutMitShm", {"-extension", "MIT-SHM"}, CaptureMethod::SharedMemoryFd},
};

// The zones as the sampling tick works them out: each reads the screen size and the setup.
Zones planZones(engine::ScreenSource& source, const setup::Setup& setup) {
    const std::unique_ptr<engine::ScreenTick> sizes = source.startTick();
    Zones zones;
    for (int zone = 0; zone < kZoneCount; ++zone) {
        zones[static_cast<std::size_t>(zone)] = engine::readZoneRequest(zone, *sizes, setup);
    }
    return zones;
}

// One tick of the given zones, read in order, as the engine reads them.
std::vector<Colour> tick(engine::ScreenSource& source, std::span<const ZoneRequest> zones,
                         engine::PixelBuffer& buffer) {
    std::vector<Colour> averages;
    const std::unique_ptr<engine::ScreenTick> running = source.startTick();
    running->plan(zones);
    for (std::size_t i = 0; i < zones.size(); ++i) {
        averages.push_back(running->average(i, buffer));
    }
    return averages;
}

// The same rectangles read afresh, one plain grab each, from a source that keeps nothing.
std::vector<Colour> fresh(X11ScreenSource& reference, std::span<const ZoneRequest> zones) {
    std::vector<Colour> averages;
    engine::PixelBuffer buffer;
    for (const ZoneRequest& zone : zones) {
        buffer.setWidth(zone.rect.w);
        buffer.setHeight(zone.rect.h);
        reference.grab(zone.rect.x, zone.rect.y, buffer);
        averages.push_back(engine::averageColour(buffer.pixels()));
    }
    return averages;
}

class TickTest : public ::testing::TestWithParam<TickPath> {
  protected:
    TickTest()
        : server(640, 480, GetParam().serverArgs),
          source(server.display(), GetParam().fastest),
          reference(server.display(), GetParam().fastest, ZoneReuse::ReadEveryTick) {}

    // A tick of all five zones, compared with fresh reads; false after a difference.
    bool tickMatches(const std::string& what) {
        const Zones zones = planZones(source, setup);
        const std::vector<Colour> got = tick(source, zones, buffer);
        const std::vector<Colour> expected = fresh(reference, zones);
        EXPECT_EQ(got, expected) << "after " << what;
        return got == expected;
    }

    XvfbServer server;
    X11ScreenSource source;
    X11ScreenSource reference;
    setup::Setup setup;
    engine::PixelBuffer buffer;
};

TEST_P(TickTest, EveryTickOfARandomDrawingSequenceMatchesFreshReads) {
    ASSERT_TRUE(source.keepsUnchangedZones());
    ScreenScribbler scribbler(server.display(), 20240611);
    std::mt19937 random(7);
    int ticks = 0;
    for (int step = 0; step < 1500; ++step) {
        // A quarter of the ticks see no drawing at all, as on a still desktop.
        const int operations = std::uniform_int_distribution<int>(0, 3)(random) == 0
                                   ? 0
                                   : std::uniform_int_distribution<int>(1, 4)(random);
        std::string what = "step " + std::to_string(step) + ": " + scribbler.scribble(operations);
        if (step % 97 == 96) {
            // Now and then the zones themselves change, as when the user moves a slider.
            setup.ambiareaedit.setValue(std::uniform_int_distribution<int>(20, 90)(random));
            setup.pixeloffsetedit.setValue(std::uniform_int_distribution<int>(0, 60)(random));
            what += " new zones";
        }
        ++ticks;
        ASSERT_TRUE(tickMatches(what));
    }
    // The point of it: most zones were kept, not read (a fresh read of every zone at every
    // tick would pass the comparison too).
    EXPECT_LT(source.zonesRead(), static_cast<std::uint64_t>(ticks) * kZoneCount * 3 / 4)
        << "zones read: " << source.zonesRead() << " in " << ticks << " ticks";
}

TEST_P(TickTest, WindowsDraggedOverTheZonesAreSeenAtEveryStep) {
    test::ScreenPainter(server.display()).show(test::gradientPicture(640, 480));
    ScreenScribbler scribbler(server.display(), 99);
    ASSERT_TRUE(tickMatches("the gradient"));
    // Windows with a block of another colour in them, dragged a few pixels at a time from
    // corner to corner over every zone and off the screen's edges, each step a tick; the
    // first ones stay where they end, under the later ones.
    const std::uint32_t colours[] = {0xFF0000, 0x00FF01, 0x000102};
    for (int i = 0; i < 3; ++i) {
        const std::uint32_t window =
            scribbler.showWindow(-60, -40 + i * 30, 60 + i * 10, 40, colours[i]);
        ASSERT_TRUE(tickMatches("window " + std::to_string(i) + " shown"));
        for (int step = 0; step < 120; ++step) {
            const int x = -60 + step * 6 + i * 20;
            const int y = -40 + step * 4 + i * 30;
            scribbler.moveWindow(window, x, y);
            ASSERT_TRUE(tickMatches("window " + std::to_string(i) + " at " + std::to_string(x) +
                                    "," + std::to_string(y)));
        }
    }
    // And a few blocks drawn over everything, windows included.
    for (int step = 0; step < 40; ++step) {
        scribbler.fillRect(step * 16 - 20, 480 - step * 12, 50, 30, 0x808080u + step);
        ASSERT_TRUE(tickMatches("a block at step " + std::to_string(step)));
    }
}

TEST_P(TickTest, MonitorChangesBetweenTicksAreSeen) {
    test::ScreenPainter painter(server.display());
    painter.show(test::gradientPicture(640, 480));
    painter.setMonitorMode(320, 240);
    ASSERT_TRUE(tickMatches("a smaller monitor"));
    ASSERT_TRUE(tickMatches("nothing"));
    // The same size elsewhere on the root window: the same rectangles, other pixels.
    painter.setMonitorMode(320, 240, 320, 240);
    ASSERT_TRUE(tickMatches("the monitor moved"));
    ASSERT_TRUE(tickMatches("nothing"));
    painter.setMonitorMode(320, 240, 100, 0);
    ASSERT_TRUE(tickMatches("the monitor moved again"));
    painter.switchMonitorOff();
    ASSERT_TRUE(tickMatches("the monitor switched off"));
    painter.setMonitorMode(640, 480);
    ASSERT_TRUE(tickMatches("the monitor back"));
    ASSERT_TRUE(tickMatches("nothing"));
}

// The monitor moves while the tick's requests wait at the server (held by a grab): the server
// carries out the move first, then our requests, so the tick must read the monitor where it
// is now. (Should the requests not have left yet, the tick sees the move's event at its start;
// either way it must read what is on the screen.)
TEST_P(TickTest, AMonitorThatMovesDuringTheTickIsReadWhereItIsNow) {
    test::ScreenPainter painter(server.display());
    painter.show(test::gradientPicture(640, 480));
    painter.setMonitorMode(320, 240);
    ASSERT_TRUE(tickMatches("a smaller monitor"));
    const Zones zones = planZones(source, setup);

    painter.grabServer();
    std::vector<Colour> got;
    std::string failure;
    std::thread ticking([&] {
        try {
            got = tick(source, zones, buffer);
        } catch (const Error& e) {
            failure = e.what();
        }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    painter.setMonitorMode(320, 240, 320, 240);  // the same size: the same rectangles
    painter.ungrabServer();
    ticking.join();
    ASSERT_EQ(failure, "");
    EXPECT_EQ(got, fresh(reference, zones));
    ASSERT_TRUE(tickMatches("nothing"));
}

TEST_P(TickTest, AZoneLeftOutOfATickStillLearnsWhatWasDrawn) {
    // A tick can end before its later zones (a zone without pixels ends the list): what was
    // drawn meanwhile into those zones must still be seen by the next tick that has them.
    ScreenScribbler scribbler(server.display(), 5);
    ASSERT_TRUE(tickMatches("the start"));
    const Zones zones = planZones(source, setup);
    const engine::Rect bottom = zones[engine::kBottom].rect;
    scribbler.fillRect(static_cast<int>(bottom.x), static_cast<int>(bottom.y), 100, 20, 0x123456);
    tick(source, std::span(zones).first(2), buffer);  // zones 0 and 1 only
    ASSERT_TRUE(tickMatches("a block in the bottom zone"));

    // Also a tick that reads only its first zone and ends, as after a failed read.
    scribbler.fillRect(static_cast<int>(bottom.x) + 200, static_cast<int>(bottom.y), 100, 20,
                       0x654321);
    {
        const std::unique_ptr<engine::ScreenTick> running = source.startTick();
        running->plan(zones);
        running->average(0, buffer);
    }
    ASSERT_TRUE(tickMatches("a second block in the bottom zone"));
}

TEST_P(TickTest, StillScreenKeepsEveryZoneUntilTheFullReadOfTheSecond) {
    // Every read of this test is younger than this moment, so while less than a second has
    // passed since, no zone is due for its full read.
    const auto firstRead = std::chrono::steady_clock::now();
    ASSERT_TRUE(tickMatches("the start"));
    ASSERT_TRUE(tickMatches("nothing"));  // the first of them may still see the start's drawing
    const std::uint64_t before = source.zonesRead();
    for (int i = 0; i < 20; ++i) {
        ASSERT_TRUE(tickMatches("nothing"));
    }
    if (std::chrono::steady_clock::now() - firstRead < std::chrono::milliseconds(900)) {
        EXPECT_EQ(source.zonesRead(), before);
    }
    // Once a second every zone is read all the same.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    const std::uint64_t beforeFullRead = source.zonesRead();
    ASSERT_TRUE(tickMatches("a second of nothing"));
    EXPECT_EQ(source.zonesRead(), beforeFullRead + kZoneCount);
}

TEST_P(TickTest, TickLeavesTheSignalMaskAsItFoundIt) {
    sigset_t before;
    pthread_sigmask(SIG_SETMASK, nullptr, &before);
    ASSERT_TRUE(tickMatches("the start"));
    sigset_t after;
    pthread_sigmask(SIG_SETMASK, nullptr, &after);
    EXPECT_EQ(sigismember(&after, SIGPIPE), sigismember(&before, SIGPIPE));
}

INSTANTIATE_TEST_SUITE_P(Paths, TickTest, ::testing::ValuesIn(kTickPaths),
                         [](const auto& info) { return std::string(info.param.name); });

// A server without DAMAGE: every zone is read at every tick, and the ticks are right.
TEST(TickWithoutDamage, ReadsEveryZoneEveryTick) {
    XvfbServer server(640, 480, {"-extension", "DAMAGE"});
    X11ScreenSource source(server.display());
    X11ScreenSource reference(server.display(), CaptureMethod::SharedMemoryFd,
                              ZoneReuse::ReadEveryTick);
    EXPECT_FALSE(source.keepsUnchangedZones());
    ScreenScribbler scribbler(server.display(), 3);
    const setup::Setup setup;
    engine::PixelBuffer buffer;
    for (int step = 0; step < 50; ++step) {
        const std::string what = scribbler.scribble(step % 2);
        const Zones zones = planZones(source, setup);
        ASSERT_EQ(tick(source, zones, buffer), fresh(reference, zones)) << what;
    }
    EXPECT_EQ(source.zonesRead(), 50u * kZoneCount);
}

}  // namespace
}  // namespace rimglow::platform::x11
