// Capture through the real desktop portal and PipeWire, from private headless desktops (sway,
// GNOME, KDE Plasma) whose screen the tests paint themselves (tests/support/wayland_desktop.h).
// The cases of WaylandCaptureOn run on every desktop; those with a picker standing in for the
// share dialog, or a compositor that is killed, on sway.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "common/error.h"
#include "engine/colour.h"
#include "engine/screen_source.h"
#include "platform/wayland/restore_token.h"
#include "platform/wayland/wayland_screen_source.h"
#include "support/desktop_cases.h"
#include "support/test_helpers.h"
#include "support/wayland_desktop.h"

namespace rimglow::platform::wayland {
namespace {

using namespace std::chrono_literals;
using test::Desktop;
using test::eventually;
using test::expectedAverage;
using test::Picture;
using test::WaylandDesktop;
using Clock = std::chrono::steady_clock;

constexpr int kW = WaylandDesktop::kWidth;
constexpr int kH = WaylandDesktop::kHeight;

// The designed zones on 1920 x 1080 (scan width 50, distance 25), and rectangles that reach
// beyond each edge of the monitor.
constexpr std::array<engine::Rect, 9> kRects = {{
    {885, 490, 150, 100},
    {25, 25, 50, 1030},
    {75, 25, 1770, 50},
    {1845, 25, 50, 1030},
    {75, 1005, 1770, 50},
    {-20, 300, 60, 40},        // left edge: a third outside
    {1900, -10, 40, 30},       // top right corner
    {600, 1070, 30, 40},       // bottom edge
    {-400, -300, 2720, 1680},  // the whole monitor and a margin all round
}};

engine::Colour readAverage(WaylandScreenSource& source, const engine::Rect& rect) {
    engine::PixelBuffer buffer;
    buffer.setWidth(rect.w);
    buffer.setHeight(rect.h);
    buffer.pixels();
    source.grab(rect.x, rect.y, buffer);
    return engine::averageColour(buffer.pixels());
}

// A picture with a colour of its own in each rectangle (later ones over earlier ones) and
// stripes elsewhere, so that a misplaced or mis-sized read shows.
Picture zonePicture(std::uint32_t seed) {
    Picture picture(kW, kH, 0x102030);
    for (int x = 0; x < kW; x += 64) {
        picture.fillRect(x, 0, 8, kH, 0xF0E0D0 ^ seed);
    }
    std::uint32_t colour = 0x3C8DE1 ^ seed;
    for (const engine::Rect& rect : kRects) {
        if (rect.w < kW) {
            picture.fillRect(static_cast<int>(rect.x), static_cast<int>(rect.y),
                             static_cast<int>(rect.w), static_cast<int>(rect.h), colour);
        }
        colour = (colour * 2654435761u + 0x9E3779B9u) & 0xFFFFFF;
    }
    picture.fillRect(900, 500, 37, 11, 0xFFFFFF);  // part of the centre zone: no uniform zone
    return picture;
}

// startTick() as the engine sees it: a tick or none, or the text of the error it threw.
struct TickView {
    bool ready = false;
    std::optional<std::string> error;
};
TickView tick(WaylandScreenSource& source) {
    TickView view;
    try {
        view.ready = source.startTick() != nullptr;
    } catch (const Error& e) {
        view.error = e.what();
    }
    return view;
}

// The average of one rectangle, read by a tick of its own.
engine::Colour tickAverage(WaylandScreenSource& source, const engine::Rect& rect) {
    const std::unique_ptr<engine::ScreenTick> running = source.startTick();
    if (running == nullptr) {
        throw Error("no tick");
    }
    const engine::ZoneRequest zone{0, rect};
    running->plan(std::span(&zone, 1));
    engine::PixelBuffer unused;
    return running->average(0, unused);
}

bool showsPicture(WaylandScreenSource& source, const Picture& picture) {
    const std::unique_ptr<engine::ScreenTick> running = source.startTick();
    if (running == nullptr) {
        return false;
    }
    std::vector<engine::ZoneRequest> zones;
    for (const engine::Rect& rect : kRects) {
        zones.push_back({0, rect});
    }
    running->plan(zones);
    engine::PixelBuffer unused;
    bool shown = true;
    for (std::size_t i = 0; i < kRects.size(); ++i) {
        shown = shown && running->average(i, unused) == expectedAverage(picture, kRects[i]);
    }
    // The tick's end gives the frame back to the desktop, as the program's ticks do.
    return shown;
}

WaylandScreenSource::Options quickRetries() {
    WaylandScreenSource::Options options;
    options.retryFirst = 200ms;
    options.retryMax = 500ms;
    return options;
}

// KWin 5.27's virtual output, on which the KDE cases run, records a frame that a lower frame
// rate held back from the framebuffer that the test's preloaded fix has to point it to, and that
// one may still hold an earlier picture (seen here; a real screen records from its own). So the
// KDE cases ask for every frame; sway and GNOME show that the limited rate follows changes.
WaylandScreenSource::Options optionsOn(Desktop desktop) {
    WaylandScreenSource::Options options = quickRetries();
    options.limitFrameRate = desktop != Desktop::Kde;
    return options;
}

class WaylandCaptureOn : public test::OnEveryDesktop {};

TEST_P(WaylandCaptureOn, ZonesAreExactAndFollowChanges) {
    WaylandDesktop desktop(GetParam());
    const Picture first = zonePicture(0);
    desktop.show(first);
    WaylandScreenSource source(optionsOn(GetParam()));
    ASSERT_TRUE(eventually([&] { return tick(source).ready; }, 15s)) << "no frame from the portal";
    EXPECT_EQ(source.screenSize().width, kW);
    EXPECT_EQ(source.screenSize().height, kH);
    // A desktop that sends its first frame before the picture is drawn: the picture follows.
    EXPECT_TRUE(eventually([&] { return showsPicture(source, first); }, 5s));
    for (const engine::Rect& rect : kRects) {
        EXPECT_EQ(readAverage(source, rect), expectedAverage(first, rect))
            << rect.x << "," << rect.y << " " << rect.w << "x" << rect.h;
        EXPECT_EQ(tickAverage(source, rect), expectedAverage(first, rect));
    }
    EXPECT_EQ(source.state(), CaptureState::Capturing);

    for (const std::uint32_t seed : {0x5A5A5Au, 0x0F0F0Fu}) {
        const Picture next = zonePicture(seed);
        desktop.show(next);
        EXPECT_TRUE(eventually([&] { return showsPicture(source, next); }, 5s))
            << "the change of the screen did not reach the zones; frames: "
            << source.framesReceived();
    }
}

// A second session right after the first, with the stored choice. Not on KDE: there KWin's
// virtual output sometimes gave the second session no picture at all (about one run in three
// in the sanitizer build under load, with or without the frame-rate limit), which the test
// fixture does not explain yet. The KDE end-to-end test starts with a stored choice too.
class WaylandCaptureAgain : public test::OnEveryDesktop {};

TEST_P(WaylandCaptureAgain, TheStoredChoiceStartsTheNextSessionWithoutAsking) {
    WaylandDesktop desktop(GetParam());
    const Picture picture = zonePicture(0x123456);
    desktop.show(picture);
    const std::string before = loadRestoreToken(defaultTokenFile());
    {
        WaylandScreenSource source(optionsOn(GetParam()));
        ASSERT_TRUE(eventually([&] { return showsPicture(source, picture); }, 15s));
    }
    const std::string stored = loadRestoreToken(defaultTokenFile());
    ASSERT_FALSE(stored.empty());
    if (GetParam() != Desktop::Sway) {
        // The seeded grant's token, given back by the portal for the next time.
        EXPECT_EQ(stored, before);
    }
    // sway's portal backend sends frames only when the screen is drawn again.
    WaylandScreenSource again(optionsOn(GetParam()));
    EXPECT_TRUE(eventually(
        [&] {
            if (showsPicture(again, picture)) {
                return true;
            }
            desktop.redraw();
            return false;
        },
        30s));
    EXPECT_EQ(loadRestoreToken(defaultTokenFile()), stored);
}

INSTANTIATE_TEST_SUITE_P(Desktops, WaylandCaptureOn, test::kEveryDesktop, test::DesktopCaseName{});
INSTANTIATE_TEST_SUITE_P(Desktops, WaylandCaptureAgain,
                         testing::Values(Desktop::Sway, Desktop::Gnome), test::DesktopCaseName{});

// The desktop's own share dialog, answered with clicks as a user would.
class WaylandCaptureDialog : public test::OnEveryDesktop {
  protected:
    // Clicks the monitor and "Share" in the dialog (centred on 1920 x 1080) until `answered`.
    static bool share(WaylandDesktop& desktop, const std::function<bool()>& answered) {
        // GNOME lists the monitor in a row; KDE shows "New Virtual Output" first, then it.
        const bool gnome = desktop.desktop() == Desktop::Gnome;
        for (int attempt = 0; attempt < 3; ++attempt) {
            desktop.click(gnome ? 960 : 1112, gnome ? 565 : 510);
            std::this_thread::sleep_for(500ms);
            desktop.click(gnome ? 1172 : 1150, gnome ? 413 : 782);
            if (eventually(answered, 5s)) {
                return true;
            }
        }
        return false;
    }
};

TEST_P(WaylandCaptureDialog, StoppingWhileTheDialogIsOpenWaitsForTheAnswerAndThePortalLives) {
    WaylandDesktop desktop(GetParam(), WaylandDesktop::Picker::Dialog);
    const Picture picture = zonePicture(0x2468AC);
    desktop.show(picture);
    const char* backend = GetParam() == Desktop::Gnome ? "xdp-gnome" : "xdp-kde";
    auto source = std::make_unique<WaylandScreenSource>();
    ASSERT_TRUE(eventually([&] { return desktop.windowAt(960, 540); }, 20s))
        << "the share dialog did not open";

    // The program stops (its window closed) while the dialog is open.
    std::atomic<bool> stopped = false;
    std::thread stopper([&] {
        source.reset();
        stopped = true;
    });
    std::this_thread::sleep_for(1500ms);
    EXPECT_FALSE(stopped) << "the session was given up under the open dialog";
    const bool answered = share(desktop, [&] { return stopped.load(); });
    if (!answered) {
        // Whatever happened, the thread must end before the test does.
        desktop.click(1172, 413);
    }
    stopper.join();
    EXPECT_TRUE(answered);
    std::this_thread::sleep_for(1s);
    EXPECT_TRUE(desktop.running(backend)) << "the desktop's portal backend crashed";
    EXPECT_FALSE(desktop.windowAt(960, 540)) << "the dialog stayed on the screen";

    // The portal still serves: the next start asks again, and the answer brings the screen.
    WaylandScreenSource again;
    ASSERT_TRUE(eventually([&] { return desktop.windowAt(960, 540); }, 20s))
        << "no dialog for the next start";
    EXPECT_TRUE(share(desktop, [&] { return tick(again).ready; }));
    EXPECT_TRUE(eventually([&] { return showsPicture(again, picture); }, 10s));
    EXPECT_TRUE(desktop.running(backend));
}

INSTANTIATE_TEST_SUITE_P(Desktops, WaylandCaptureDialog,
                         testing::Values(Desktop::Gnome, Desktop::Kde), test::DesktopCaseName{});

TEST(WaylandCapture, ZonesAreExactFollowChangesAndASecondStartNeedsNoPicker) {
    WaylandDesktop desktop(WaylandDesktop::Picker::Choose);
    const Picture first = zonePicture(0);
    desktop.show(first);
    {
        WaylandScreenSource source;
        ASSERT_TRUE(eventually([&] { return tick(source).ready; }, 15s))
            << "no frame from the portal";
        EXPECT_EQ(source.screenSize().width, kW);
        EXPECT_EQ(source.screenSize().height, kH);
        for (const engine::Rect& rect : kRects) {
            EXPECT_EQ(readAverage(source, rect), expectedAverage(first, rect))
                << rect.x << "," << rect.y << " " << rect.w << "x" << rect.h;
            EXPECT_EQ(tickAverage(source, rect), expectedAverage(first, rect));
        }
        EXPECT_EQ(source.state(), CaptureState::Capturing);

        const Picture second = zonePicture(0x5A5A5A);
        desktop.show(second);
        EXPECT_TRUE(eventually([&] { return showsPicture(source, second); }, 5s))
            << "the change of the screen did not reach the zones; frames: "
            << source.framesReceived();
    }
    EXPECT_EQ(desktop.pickerRuns(), 1);
    EXPECT_FALSE(loadRestoreToken(defaultTokenFile()).empty());

    // The second start: a picker that would cancel proves that none is asked.
    desktop.restartPortalBackend(WaylandDesktop::Picker::Cancel);
    const Picture third = zonePicture(0x0F0F0F);
    desktop.show(third);
    WaylandScreenSource again;
    EXPECT_TRUE(eventually([&] { return showsPicture(again, third); }, 15s))
        << "the restore token did not bring the monitor back";
    EXPECT_EQ(desktop.pickerRuns(), 1);
}

TEST(WaylandCapture, ARefusedPickerIsReportedOnceAndNotAskedAgain) {
    WaylandDesktop desktop(WaylandDesktop::Picker::Cancel);
    WaylandScreenSource source(quickRetries());
    std::optional<std::string> error;
    ASSERT_TRUE(eventually(
        [&] {
            error = tick(source).error;
            return error.has_value();
        },
        15s));
    EXPECT_EQ(*error,
              "Die Freigabe des Bildschirms wurde abgelehnt oder abgebrochen; Rimglow fragt beim "
              "nächsten Start erneut");
    // Many retry intervals later: no second report, no second picker, no picture.
    std::this_thread::sleep_for(1500ms);
    const TickView later = tick(source);
    EXPECT_FALSE(later.ready);
    EXPECT_FALSE(later.error.has_value()) << *later.error;
    EXPECT_EQ(source.state(), CaptureState::Refused);
    EXPECT_EQ(desktop.pickerRuns(), 1);
}

TEST(WaylandCapture, AKilledCompositorIsReportedOnceAndCaptureResumesWithTheNewOne) {
    WaylandDesktop desktop;
    const Picture before = zonePicture(0x112233);
    desktop.show(before);
    WaylandScreenSource source(quickRetries());
    ASSERT_TRUE(eventually([&] { return showsPicture(source, before); }, 15s));

    desktop.killCompositor();
    std::vector<std::string> errors;
    const auto collect = [&] {
        const TickView view = tick(source);
        if (view.error) {
            errors.push_back(*view.error);
        }
        return view;
    };
    ASSERT_TRUE(eventually([&] { return collect().error.has_value(); }, 5s))
        << "the lost compositor was never reported";
    EXPECT_EQ(errors.front(),
              "Die Bildschirmaufnahme wurde vom Desktop beendet (Desktop neu gestartet, "
              "Bildschirm entfernt oder Sitzung gesperrt); sie wird von selbst fortgesetzt, "
              "sobald der Bildschirm wieder freigegeben werden kann");
    // While no compositor runs, every try to restore fails: still one report, no picture.
    eventually([&] { return collect().ready; }, 1500ms);
    EXPECT_EQ(source.state(), CaptureState::Lost);

    desktop.startCompositor();
    const Picture after = zonePicture(0x445566);
    desktop.show(after);
    EXPECT_TRUE(eventually(
        [&] {
            const TickView view = collect();
            if (!view.ready) {
                return false;
            }
            for (const engine::Rect& rect : kRects) {
                if (readAverage(source, rect) != expectedAverage(after, rect)) {
                    return false;
                }
            }
            return true;
        },
        20s))
        << "capture did not come back with the new compositor";
    EXPECT_EQ(errors.size(), 1u);
    EXPECT_EQ(source.state(), CaptureState::Capturing);
}

}  // namespace
}  // namespace rimglow::platform::wayland
