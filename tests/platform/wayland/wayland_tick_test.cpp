// The sampling tick on the Wayland source, through the real portal and PipeWire from a private
// headless sway: every read of a tick comes from one frame, a cast lost in the middle of a tick
// is reported once, and a choice that cannot be stored still brings capture back after the
// compositor returned.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/error.h"
#include "engine/colour.h"
#include "engine/screen_source.h"
#include "platform/wayland/pipewire_stream.h"
#include "platform/wayland/restore_token.h"
#include "platform/wayland/wayland_screen_source.h"
#include "support/test_helpers.h"
#include "support/wayland_desktop.h"

namespace rimglow::platform::wayland {
namespace {

using namespace std::chrono_literals;
using test::eventually;
using test::WaylandDesktop;
using Clock = std::chrono::steady_clock;

constexpr const char* kEndedText =
    "Die Bildschirmaufnahme wurde vom Desktop beendet (Desktop neu gestartet, Bildschirm "
    "entfernt oder Sitzung gesperrt); sie wird von selbst fortgesetzt, sobald der Bildschirm "
    "wieder freigegeben werden kann";

// The designed zones on 1920 x 1080.
const std::array<engine::ZoneRequest, 5> kZones = {{{0, {885, 490, 150, 100}},
                                                    {1, {25, 25, 50, 1030}},
                                                    {2, {75, 25, 1770, 50}},
                                                    {3, {1845, 25, 50, 1030}},
                                                    {4, {75, 1005, 1770, 50}}}};

// A solid screen's colour as a zone average (red in the low byte).
engine::Colour zoneColour(std::uint32_t rgb) {
    return engine::packColour((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
}

// What the ticks of a test were told: every error text, in order.
struct Ticks {
    WaylandScreenSource& source;
    std::vector<std::string> errors;

    // startTick() as the engine calls it: a tick, none, or an error noted here.
    std::unique_ptr<engine::ScreenTick> start() {
        try {
            return source.startTick();
        } catch (const Error& e) {
            errors.push_back(e.what());
            return nullptr;
        }
    }

    // A whole tick of the five zones as the engine runs it, each zone's average; nothing
    // when the screen is not available. `between` runs after the first zone.
    std::optional<std::array<engine::Colour, 5>> run(const std::function<void()>& between = {}) {
        const std::unique_ptr<engine::ScreenTick> tick = start();
        if (tick == nullptr) {
            return std::nullopt;
        }
        std::array<engine::Colour, 5> averages{};
        try {
            for (std::size_t i = 0; i < kZones.size(); ++i) {
                const engine::ScreenSize size = tick->screenSize();
                EXPECT_EQ(size.width, WaylandDesktop::kWidth);
                EXPECT_EQ(size.height, WaylandDesktop::kHeight);
            }
            tick->plan(kZones);
            engine::PixelBuffer buffer;
            for (std::size_t i = 0; i < kZones.size(); ++i) {
                averages[i] = tick->average(i, buffer);
                if (i == 0 && between) {
                    between();
                }
            }
        } catch (const Error& e) {
            errors.push_back(e.what());
            return std::nullopt;
        }
        return averages;
    }

    // Whether a tick now reads the solid colour in every zone.
    bool shows(std::uint32_t rgb) {
        const auto averages = run();
        if (!averages) {
            return false;
        }
        for (const engine::Colour average : *averages) {
            if (average != zoneColour(rgb)) {
                return false;
            }
        }
        return true;
    }
};

WaylandScreenSource::Options quickRetries() {
    WaylandScreenSource::Options options;
    options.retryFirst = 200ms;
    options.retryMax = 500ms;
    return options;
}

TEST(WaylandTick, EveryZoneOfATickComesFromTheFrameItBeganWith) {
    WaylandDesktop desktop;
    constexpr std::uint32_t kBefore = 0x3C8DE1;
    constexpr std::uint32_t kAfter = 0xE1703C;
    desktop.show(kBefore);
    WaylandScreenSource source;
    Ticks ticks{source, {}};
    ASSERT_TRUE(eventually([&] { return ticks.shows(kBefore); }, 15s)) << "no frame";

    // The screen changes after the first zone was read, and new frames arrive before the
    // other zones are read: they still read the frame that the tick began with.
    std::uint64_t framesDuringTick = 0;
    const auto averages = ticks.run([&] {
        const std::uint64_t before = source.framesReceived();
        desktop.show(kAfter);
        eventually([&] { return source.framesReceived() > before; }, 5s);
        std::this_thread::sleep_for(500ms);  // the frames of the new picture are in
        framesDuringTick = source.framesReceived() - before;
    });
    ASSERT_TRUE(averages.has_value());
    ASSERT_GT(framesDuringTick, 0u) << "no frame arrived during the tick: nothing was tested";
    for (std::size_t i = 0; i < kZones.size(); ++i) {
        EXPECT_EQ((*averages)[i], zoneColour(kBefore)) << "zone " << i;
    }
    // The next tick takes the newest frame.
    EXPECT_TRUE(eventually([&] { return ticks.shows(kAfter); }, 5s));
    EXPECT_TRUE(ticks.errors.empty()) << ticks.errors.front();
}

TEST(WaylandTick, ACastLostInTheMiddleOfATickIsReportedOnceAfterIt) {
    WaylandDesktop desktop;
    constexpr std::uint32_t kColour = 0x2E8B57;
    desktop.show(kColour);
    WaylandScreenSource source(quickRetries());
    Ticks ticks{source, {}};
    ASSERT_TRUE(eventually([&] { return ticks.shows(kColour); }, 15s)) << "no frame";

    // The compositor dies after the first zone; the source has let go of its stream before
    // the tick reads on. The tick ends with the frame it had, without a report of its own.
    const auto averages = ticks.run([&] {
        desktop.killCompositor();
        EXPECT_TRUE(eventually([&] { return source.state() == CaptureState::Lost; }, 5s));
    });
    ASSERT_TRUE(averages.has_value()) << ticks.errors.front();
    for (const engine::Colour average : *averages) {
        EXPECT_EQ(average, zoneColour(kColour));
    }
    // Then one report, however many ticks find no screen.
    const auto end = Clock::now() + 1500ms;
    while (Clock::now() < end) {
        EXPECT_FALSE(ticks.run().has_value());
        std::this_thread::sleep_for(50ms);
    }
    EXPECT_EQ(ticks.errors, std::vector<std::string>{kEndedText});
}

// Makes `folder` read-only for the threads that the calling thread starts from now on: its
// own mount namespace, with the folder bound over itself without write access. Tests run as
// root, for whom a folder's permission bits alone would not stop a write.
void makeReadOnlyForNewThreads(const std::filesystem::path& folder) {
    const auto check = [](int result, const char* what) {
        if (result != 0) {
            throw std::runtime_error(std::string(what) + ": " + std::strerror(errno));
        }
    };
    check(unshare(CLONE_NEWNS), "unshare");
    check(mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr), "private mounts");
    check(mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr), "bind");
    check(mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr),
          "read-only");
}

TEST(WaylandTick, AChoiceThatCannotBeStoredIsToldOnceAndStillRestoresTheCast) {
    WaylandDesktop desktop(WaylandDesktop::Picker::Choose);
    constexpr std::uint32_t kBefore = 0x8B2E5A;
    constexpr std::uint32_t kAfter = 0x5A8B2E;
    desktop.show(kBefore);
    const std::filesystem::path tokenFile = defaultTokenFile();
    std::filesystem::create_directories(tokenFile.parent_path());

    // The source's own thread starts in the namespace where the state folder is read-only.
    std::unique_ptr<WaylandScreenSource> made;
    std::string failure;
    std::thread([&] {
        try {
            makeReadOnlyForNewThreads(desktop.stateHome());
            made = std::make_unique<WaylandScreenSource>(quickRetries());
        } catch (const std::exception& e) {
            failure = e.what();
        }
    }).join();
    ASSERT_TRUE(made != nullptr) << failure;
    WaylandScreenSource& source = *made;
    Ticks ticks{source, {}};
    ASSERT_TRUE(eventually([&] { return ticks.shows(kBefore); }, 15s)) << "no frame";
    EXPECT_TRUE(eventually([&] { return ticks.shows(kBefore) && !ticks.errors.empty(); }, 2s));
    const std::vector<std::string> told = {
        "Die Freigabe des Bildschirms konnte nicht in " + tokenFile.string() +
        " gespeichert werden; sie gilt, bis Rimglow beendet wird, und Rimglow fragt beim "
        "nächsten Start erneut"};
    EXPECT_EQ(ticks.errors, told);
    EXPECT_FALSE(std::filesystem::exists(tokenFile));

    // The compositor goes and comes back: the choice kept in memory restores the cast,
    // without the picker.
    desktop.killCompositor();
    eventually([&] { return !ticks.errors.empty() && ticks.errors.back() == kEndedText; }, 5s);
    desktop.startCompositor();
    desktop.show(kAfter);
    EXPECT_TRUE(eventually([&] { return ticks.shows(kAfter); }, 20s))
        << "capture did not come back with the new compositor; state "
        << static_cast<int>(source.state());
    std::vector<std::string> expected = told;
    expected.push_back(kEndedText);
    EXPECT_EQ(ticks.errors, expected);
    EXPECT_EQ(desktop.pickerRuns(), 1);
    EXPECT_EQ(source.state(), CaptureState::Capturing);
}

TEST(WaylandTick, TheTimeToTheFirstFrameIsThereAsSoonAsAFrameIsCounted) {
    WaylandDesktop desktop;
    desktop.show(0x446688);
    // A reader that watches the count closely: the time must never be missing or read as the
    // clock's zero once a frame has been counted. Several sessions, since the moment is short.
    for (int session = 0; session < 8; ++session) {
        SCOPED_TRACE(session);
        WaylandScreenSource source;
        desktop.redraw();  // a later session on the same portal backend gets frames at a change
        const auto end = Clock::now() + 15s;
        while (source.framesReceived() == 0 && Clock::now() < end) {
        }
        ASSERT_GT(source.framesReceived(), 0u) << "no frame";
        const auto first = source.timeToFirstFrame();
        ASSERT_TRUE(first.has_value());
        EXPECT_GT(first->count(), 0);
        EXPECT_LT(*first, 15s);
    }
}

TEST(WaylandTick, ANewSamplingIntervalKeepsTheFrameAndTheStream) {
    WaylandDesktop desktop;
    std::uint32_t colour = 0x203040;
    desktop.show(colour);
    WaylandScreenSource source;
    Ticks ticks{source, {}};
    ASSERT_TRUE(eventually([&] { return ticks.shows(colour); }, 15s)) << "no frame";
    // Each new rate is negotiated with the desktop afresh: meanwhile the ticks read the frame
    // they had, and afterwards the screen's changes come through as before.
    for (const int interval : {1000, 10, 250, 100}) {
        SCOPED_TRACE(interval);
        source.setSamplingInterval(std::chrono::milliseconds(interval));
        for (int i = 0; i < 10; ++i) {
            EXPECT_TRUE(ticks.shows(colour));
            std::this_thread::sleep_for(20ms);
        }
        colour ^= 0x5A5A5A;
        desktop.show(colour);
        EXPECT_TRUE(eventually([&] { return ticks.shows(colour); }, 10s));
    }
    EXPECT_TRUE(ticks.errors.empty()) << ticks.errors.front();
}

TEST(WaylandTick, TheFrameRateFollowsTheSamplingInterval) {
    // Table: interval, frame rate asked of the desktop.
    const std::pair<int, int> cases[] = {{10, 100}, {30, 34},  {100, 10}, {333, 4},
                                         {1000, 1}, {1001, 1}, {60000, 1}};
    for (const auto& [interval, rate] : cases) {
        EXPECT_EQ(WaylandScreenSource::frameRateFor(std::chrono::milliseconds(interval)), rate)
            << interval << " ms";
    }
}

}  // namespace
}  // namespace rimglow::platform::wayland
