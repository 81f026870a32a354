// The program as a user runs it on a Wayland desktop: a private headless sway, GNOME or KDE
// Plasma showing a known picture, the real rimglow started with a fresh configuration, its
// window found and moved off the zones, "Verbinden" clicked with a real pointer event, and the
// "SC" lines that a lighting server on loopback receives compared with the values the colour
// rules give. Then the window is closed from the desktop as by a user, and the setup is stored.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <optional>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/desktop_cases.h"
#include "support/end_to_end_posix.h"
#include "support/end_to_end_scene.h"
#include "support/test_helpers.h"
#include "support/virtual_pointer.h"
#include "support/wayland_desktop.h"

namespace rimglow::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// How often a wait looks again; each look starts a desktop tool (swaymsg, grim).
constexpr std::chrono::milliseconds kLook = 50ms;

// Qt's Wayland plugin brings up EGL, and Mesa's software driver keeps 128 bytes that it never
// frees; LeakSanitizer reports them after the driver is unloaded, where no suppression can
// name it. In a sanitizer build the program's own leaks are checked by the X11 end-to-end
// tests, which run the same code without that driver.
constexpr Program::Options kOnWayland{.checkLeaks = false};

// The window's place, clear of every zone, and the middle of "Verbinden" in it.
constexpr int kWindowX = 1040;
constexpr int kWindowY = 110;
constexpr int kButton2X = 504 + 8 + 136;  // GroupBox5 + Button2, its middle
constexpr int kButton2Y = 400 + 64 + 12;
constexpr int kCompensate43CheckX = 504 + 16 + 6;  // GroupBox4 + compensate43's box
constexpr int kCompensate43CheckY = 112 + 16 + 8;

// Where the program keeps its setup on the test desktop.
std::filesystem::path storeFile(const WaylandDesktop& desktop) {
    return storeFileIn(desktop.folder() / "cfg");
}

Picture zonePicture(const std::array<Corrected, 5>& zones) {
    Picture picture(WaylandDesktop::kWidth, WaylandDesktop::kHeight, rgbValue(kSceneBackground));
    for (std::size_t z = 0; z < zones.size(); ++z) {
        picture.fillRect(kZones[z].x, kZones[z].y, kZones[z].w, kZones[z].h,
                         rgbValue(zones[z].average));
    }
    return picture;
}

class WaylandEndToEnd : public OnEveryDesktop {};

TEST_P(WaylandEndToEnd, SendsTheCorrectedZonesOfTheSharedMonitorAndStoresTheSetup) {
    WaylandDesktop desktop(GetParam());
    desktop.show(zonePicture(kPicture));
    LineServer server;
    const std::filesystem::path store = storeFile(desktop);
    const std::string port = dwordEntry("IP Port", server.port());
    writeFileText(store, kStoreHead + port + "\r\n");
    // Qt picks its Wayland plugin by itself in a Wayland session (there is no X display here).
    unsetenv("QT_QPA_PLATFORM");

    Program program(RIMGLOW_PROGRAM, kOnWayland);
    const WaylandDesktop::Area window =
        desktop.placeWindow("Rimglow-Setup", kWindowX, kWindowY, 800, 505, 20s);
    EXPECT_EQ(window.width, 800);
    EXPECT_EQ(window.height, 505);

    // The splash window may still lie over the button for a moment on a busy machine: a click
    // that met it is made again (once connected, the button is disabled).
    bool connected = false;
    for (int attempt = 0; attempt < 5 && !connected; ++attempt) {
        desktop.click(window.x + kButton2X, window.y + kButton2Y);
        connected = server.accept(3s);
    }
    ASSERT_TRUE(connected) << "no connection after pressing Verbinden";
    FrameReader frames(server, false);

    // Fading is on as designed: the frames reach the corrected values of the picture.
    ASSERT_TRUE(frames.until(expectedFrame(kPicture), 20s)) << frameText(frames.last());
    // A change of the screen follows. The window lies over it, with the frame that the desktop
    // or Qt draws around it.
    desktop.show(zonePicture(kPictureWhiteFoot),
                 {{window.x - 10, window.y - 40, window.width + 20, window.height + 50}});
    ASSERT_TRUE(frames.until(expectedFrame(kPictureWhiteFoot), 15s)) << frameText(frames.last());

    // Closed from the desktop as by the user: the program ends and stores the setup.
    desktop.closeWindow("Rimglow-Setup");
    EXPECT_EQ(program.waitForExit(10s), std::optional<int>(0));
    const std::string stored = readFileText(store);
    EXPECT_NE(stored.find(port), std::string::npos) << stored;
    EXPECT_NE(stored.find("\"Scanwidth\"="), std::string::npos);
    // The desktop's choice is kept for the next start, and no picker was needed.
    EXPECT_TRUE(std::filesystem::exists(desktop.stateHome() / "Orvanta" / "VELDRIX" /
                                        "Rimglow.screencast-token"));
    if (GetParam() == Desktop::Sway) {
        EXPECT_EQ(desktop.pickerRuns(), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Desktops, WaylandEndToEnd, kEveryDesktop, DesktopCaseName{});

// The compositor dies under the running program (a crash, a session that ends without the
// signals): the program ends with it, and the setup changed in the window is stored.
TEST(SwayEndToEnd, ALostCompositorStoresTheSetupOnTheWayOut) {
    WaylandDesktop desktop;
    const std::filesystem::path store = storeFile(desktop);
    unsetenv("QT_QPA_PLATFORM");

    Program program(RIMGLOW_PROGRAM, kOnWayland);
    const WaylandDesktop::Area window =
        desktop.placeWindow("Rimglow-Setup", kWindowX, kWindowY, 800, 505, 20s);
    // A change in the window: "4:3 Balken auf 16:9 Monitoren kompensieren" ticked with the
    // pointer, once sway lists no splash window that could lie over it.
    ASSERT_TRUE(eventually(
        [&] {
            return desktop.swaymsg({"-t", "get_tree"}).find("splashscreenform") ==
                   std::string::npos;
        },
        10s, kLook));
    // The check box's new tick on the screen shows that the program has taken the click.
    const std::string area = std::to_string(window.x + kCompensate43CheckX - 6) + "," +
                             std::to_string(window.y + kCompensate43CheckY - 7) + " 13x13";
    const auto checkBox = [&area] {
        std::string pixels;
        if (FILE* grim = popen(("grim -t ppm -g '" + area + "' - 2>/dev/null").c_str(), "r")) {
            char chunk[4096];
            for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, grim)) > 0;) {
                pixels.append(chunk, n);
            }
            pclose(grim);
        }
        return pixels;
    };
    // The pointer goes there first, and the box's look under the pointer settles, so that
    // only the tick can change it.
    VirtualPointer pointer;
    pointer.moveTo(window.x + kCompensate43CheckX, window.y + kCompensate43CheckY);
    std::string unticked = checkBox();
    ASSERT_TRUE(eventually(
        [&] {
            std::this_thread::sleep_for(300ms);
            std::string now = checkBox();
            const bool settled = now == unticked;
            unticked = std::move(now);
            return settled;
        },
        10s, kLook));
    pointer.click(window.x + kCompensate43CheckX, window.y + kCompensate43CheckY);
    ASSERT_TRUE(eventually([&] { return checkBox() != unticked; }, 10s, kLook))
        << "the click was not taken";

    desktop.killCompositor();
    EXPECT_EQ(program.waitForExit(10s), std::optional<int>(1));
    const std::string stored = readFileText(store);
    EXPECT_NE(stored.find("\"Compensate 4:3 Video\"=dword:00000001"), std::string::npos) << stored;
    EXPECT_NE(stored.find("\"Scanwidth\"="), std::string::npos);
}

// Where a window of the given name lies in sway's stacking of the floating windows (higher is
// nearer the top), or nothing while sway shows no such window. Sway lists a workspace's
// floating windows from the bottom up.
std::optional<std::size_t> stackingPlace(const WaylandDesktop& desktop, const std::string& name) {
    std::string tree = desktop.swaymsg({"-r", "-t", "get_tree"});
    // Without blanks, whichever way sway lays the JSON out (the name's own blanks go too).
    const auto blank = [](char c) { return c == ' ' || c == '\n' || c == '\t'; };
    std::erase_if(tree, blank);
    std::string bare = name;
    std::erase_if(bare, blank);
    const auto place = tree.find("\"name\":\"" + bare + "\"");
    if (place == std::string::npos) {
        return std::nullopt;
    }
    return place;
}

// An error box that opens at the start is seen: above the setup window, whenever its error
// came: at the first contact with the desktop's portal, while the splash window is being
// painted (the portal missing), at the load of the stored setup, or at the first ticks.
TEST(SwayEndToEnd, AnErrorBoxOfTheStartOpensOnTopOfTheSetupWindow) {
    struct Case {
        StartError error;
        bool withoutPortal;
    };
    const Case cases[] = {
        {kStartErrors[0], false},
        {kStartErrors[1], false},
        {{"no portal", ""}, true},
    };
    unsetenv("QT_QPA_PLATFORM");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error.what);
        // A desktop of its own for each case: the first start, without a token.
        WaylandDesktop desktop;
        const std::filesystem::path store = storeFile(desktop);
        if (c.withoutPortal) {
            ::kill(desktop.pid("xdpw"), SIGKILL);
            ::kill(desktop.pid("portal"), SIGKILL);
        }
        writeFileText(store, kStoreHead + c.error.storedValue);
        Program program(RIMGLOW_PROGRAM, kOnWayland);
        std::optional<std::size_t> box;
        std::optional<std::size_t> setup;
        ASSERT_TRUE(eventually(
            [&] {
                box = stackingPlace(desktop, "VELDRIX Rimglow");
                setup = stackingPlace(desktop, "Rimglow-Setup");
                return box && setup;
            },
            20s, kLook))
            << "no setup window with its error box: " << desktop.swaymsg({"-t", "get_tree"});
        // Both settled: the window and the box as the user sees them a moment later.
        std::this_thread::sleep_for(1s);
        box = stackingPlace(desktop, "VELDRIX Rimglow");
        setup = stackingPlace(desktop, "Rimglow-Setup");
        ASSERT_TRUE(box && setup);
        EXPECT_GT(*box, *setup) << desktop.swaymsg({"-t", "get_tree"});
    }
}

// GNOME: mutter tells no program where its windows are, so what is on top is read from the
// screen. Over a plain picture, the windows are where the screen is not the picture; the error
// box's critical icon is a red disc that nothing else shows, so its pixels seen inside the
// setup window's area show the box lying over the window there.
constexpr std::uint32_t kPlainPicture = 0x208080;
// The setup window with the frame that Qt draws around it on GNOME (its title bar 30 pixels,
// its border 3).
constexpr int kSetupFrameWidth = 800 + 2 * 3;
constexpr int kSetupFrameHeight = 505 + 30 + 3;
// The icon's disc is some 40 pixels across; a few of its pixels left visible are not enough.
constexpr int kIconPixels = 400;

struct WindowsSeen {
    int left = WaylandDesktop::kWidth;
    int top = WaylandDesktop::kHeight;
    int right = -1;  // exclusive
    int bottom = -1;
    int iconPixels = 0;  // of the error box's icon, inside [left, right) x [top, bottom)

    int width() const { return right - left; }
    int height() const { return bottom - top; }
    bool oneWindowOfTheSetupSize() const {
        return width() == kSetupFrameWidth && height() == kSetupFrameHeight;
    }
};

std::ostream& operator<<(std::ostream& out, const WindowsSeen& seen) {
    return out << "windows seen at " << seen.left << "," << seen.top << " " << seen.width() << "x"
               << seen.height() << " (the setup window: " << kSetupFrameWidth << "x"
               << kSetupFrameHeight << "), " << seen.iconPixels << " pixels of the box's icon";
}

WindowsSeen windowsSeen(const WaylandDesktop& desktop) {
    WindowsSeen seen;
    const std::vector<std::uint8_t> screen = desktop.screen();
    if (screen.size() < std::size_t(WaylandDesktop::kWidth) * WaylandDesktop::kHeight * 3) {
        return seen;
    }
    const auto pixel = [&](int x, int y) {
        return screen.data() + (std::size_t(y) * WaylandDesktop::kWidth + x) * 3;
    };
    for (int y = 0; y < WaylandDesktop::kHeight; ++y) {
        for (int x = 0; x < WaylandDesktop::kWidth; ++x) {
            const std::uint8_t* p = pixel(x, y);
            if (p[0] != std::uint8_t(kPlainPicture >> 16) ||
                p[1] != std::uint8_t(kPlainPicture >> 8) || p[2] != std::uint8_t(kPlainPicture)) {
                seen.left = std::min(seen.left, x);
                seen.top = std::min(seen.top, y);
                seen.right = std::max(seen.right, x + 1);
                seen.bottom = std::max(seen.bottom, y + 1);
            }
        }
    }
    for (int y = std::max(seen.top, 0); y < seen.bottom; ++y) {
        for (int x = std::max(seen.left, 0); x < seen.right; ++x) {
            const std::uint8_t* p = pixel(x, y);
            if (p[0] >= 180 && p[1] <= 80 && p[2] <= 80) {
                ++seen.iconPixels;
            }
        }
    }
    return seen;
}

class GnomeEndToEnd : public OnEveryDesktop {};

// How often one case may start again on a fresh desktop when mutter left the setup window in
// the screen's corner (below).
constexpr int kGnomeStarts = 3;

// The GNOME counterpart of the test above: the setup window opens in the screen's middle, and
// the error box, smaller, lies over it there. The box is seen when the screen shows one window
// of the setup window's size, no other, with the box's icon visible inside it. The portal
// missing is left to sway: on GNOME the setup window then opens in the screen's corner and the
// box beside it, over only the window's corner, where no part of the box is sure to lie.
//
// On a busy machine mutter (43) now and then leaves the setup window in the screen's corner:
// its log says it centred the window, yet the window is drawn at the origin, the box centred on
// the screen beside it. Seen only on a loaded machine, about one start in ten beside six busy
// processes; the box maps a few milliseconds after the window on every start, so what differs
// is the timing of mutter and the program. The two windows then do not overlap and nothing of
// their order can be seen: such a start is not counted, and the case starts again on a fresh
// desktop.
TEST_P(GnomeEndToEnd, AnErrorBoxOfTheStartIsSeenOverTheSetupWindow) {
    unsetenv("QT_QPA_PLATFORM");
    for (const StartError& c : kStartErrors) {
        SCOPED_TRACE(c.what);
        for (int start = 1;; ++start) {
            SCOPED_TRACE("start " + std::to_string(start) + " on a fresh desktop");
            WaylandDesktop desktop(GetParam());
            desktop.show(kPlainPicture);
            const std::filesystem::path store = storeFile(desktop);
            writeFileText(store, kStoreHead + c.storedValue);
            Program program(RIMGLOW_PROGRAM, kOnWayland);
            WindowsSeen seen;
            const auto boxOnTop = [&] {
                seen = windowsSeen(desktop);
                return seen.oneWindowOfTheSetupSize() && seen.iconPixels >= kIconPixels;
            };
            // The window in the corner with the whole box beside it, for a few seconds on end.
            std::optional<std::chrono::steady_clock::time_point> inTheCornerSince;
            const auto leftInTheCorner = [&] {
                if (seen.left != 0 || seen.top != 0 || seen.iconPixels < kIconPixels) {
                    inTheCornerSince.reset();
                    return false;
                }
                const auto now = std::chrono::steady_clock::now();
                if (!inTheCornerSince) {
                    inTheCornerSince = now;
                }
                return now - *inTheCornerSince >= 3s;
            };
            const bool settled =
                eventually([&] { return boxOnTop() || leftInTheCorner(); }, 30s, kLook);
            if (!boxOnTop()) {
                if (settled && start < kGnomeStarts) {
                    std::cerr << "mutter left the setup window in the corner (" << seen
                              << "): starting again on a fresh desktop\n";
                    continue;
                }
                FAIL() << seen;
            }
            // Both settled: the window and the box as the user sees them a moment later.
            std::this_thread::sleep_for(1s);
            EXPECT_TRUE(boxOnTop()) << seen;
            break;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Desktops, GnomeEndToEnd, testing::Values(Desktop::Gnome),
                         DesktopCaseName{});

}  // namespace
}  // namespace rimglow::test
