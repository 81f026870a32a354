// The program as a user runs it on a Wayland desktop: a private headless sway, GNOME or KDE
// Plasma showing a known picture, the real rimglow started with a fresh configuration, its
// window found and moved off the zones, "Verbinden" clicked with a real pointer event, and the
// "SC" lines that a lighting server on loopback receives compared with the values the colour
// rules give. Then the window is closed from the desktop as by a user, and the setup is stored.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <ostream>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/desktop_cases.h"
#include "support/virtual_pointer.h"
#include "support/wayland_desktop.h"

extern char** environ;

namespace rimglow::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

struct Rgb {
    int r, g, b;
};
struct Zone {
    int x, y, w, h;
};

// The zones on 1920 x 1080 with the designed setup: centre, left, top, right, bottom.
constexpr std::array<Zone, 5> kZones = {{{885, 490, 150, 100},
                                         {25, 25, 50, 1030},
                                         {75, 25, 1770, 50},
                                         {1845, 25, 50, 1030},
                                         {75, 1005, 1770, 50}}};

// Zone averages whose corrected values with the designed setup are known.
struct Corrected {
    Rgb average;
    Rgb sent;
};
constexpr Corrected kRedBrown{{200, 100, 50}, {249, 81, 0}};
constexpr Corrected kRed{{255, 0, 0}, {253, 0, 0}};
constexpr Corrected kNavyDark{{10, 20, 30}, {0, 22, 41}};
constexpr Corrected kLime{{137, 228, 1}, {143, 254, 230}};
constexpr Corrected kGrey{{128, 128, 128}, {128, 128, 128}};
constexpr Corrected kWhite{{255, 255, 255}, {253, 253, 253}};

// The window's place, clear of every zone, and the middle of "Verbinden" in it.
constexpr int kWindowX = 1040;
constexpr int kWindowY = 110;
constexpr int kButton2X = 504 + 8 + 136;  // GroupBox5 + Button2, its middle
constexpr int kButton2Y = 400 + 64 + 12;
constexpr int kCompensate43CheckX = 504 + 16 + 6;  // GroupBox4 + compensate43's box
constexpr int kCompensate43CheckY = 112 + 16 + 8;

using Frame = std::array<int, 15>;

Frame expectedFrame(const std::array<Corrected, 5>& zones) {
    Frame frame{};
    for (std::size_t z = 0; z < zones.size(); ++z) {
        frame[3 * z] = zones[z].sent.r;
        frame[3 * z + 1] = zones[z].sent.g;
        frame[3 * z + 2] = zones[z].sent.b;
    }
    return frame;
}

std::string frameText(const Frame& frame) {
    std::string text;
    for (int v : frame) {
        text += std::to_string(v) + " ";
    }
    return text;
}

Picture zonePicture(const std::array<Corrected, 5>& zones) {
    Picture picture(WaylandDesktop::kWidth, WaylandDesktop::kHeight, 0x28283C);
    for (std::size_t z = 0; z < zones.size(); ++z) {
        const Rgb& c = zones[z].average;
        picture.fillRect(
            kZones[z].x, kZones[z].y, kZones[z].w, kZones[z].h,
            (std::uint32_t(c.r) << 16) | (std::uint32_t(c.g) << 8) | std::uint32_t(c.b));
    }
    return picture;
}

// A lighting server on loopback that hands out the lines it receives.
class LineServer {
  public:
    LineServer() {
        listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (listener_ < 0 ||
            bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            listen(listener_, 1) != 0) {
            throw std::runtime_error("cannot listen on 127.0.0.1");
        }
        socklen_t length = sizeof address;
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
    }
    ~LineServer() {
        if (client_ >= 0) {
            close(client_);
        }
        close(listener_);
    }
    LineServer(const LineServer&) = delete;
    LineServer& operator=(const LineServer&) = delete;

    int port() const { return port_; }

    bool accept(std::chrono::milliseconds timeout) {
        pollfd p{listener_, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(timeout.count())) != 1) {
            return false;
        }
        client_ = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        return client_ >= 0;
    }

    // The next line without its CR LF; nothing when none came in time. A line must end in
    // CR LF: a lone LF stays part of the line and fails the comparison.
    std::optional<std::string> nextLine(std::chrono::milliseconds timeout) {
        const auto deadline = Clock::now() + timeout;
        for (;;) {
            if (const auto end = buffer_.find("\r\n"); end != std::string::npos) {
                std::string line = buffer_.substr(0, end);
                buffer_.erase(0, end + 2);
                return line;
            }
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            pollfd p{client_, POLLIN, 0};
            if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) != 1) {
                return std::nullopt;
            }
            char chunk[4096];
            const ssize_t n = read(client_, chunk, sizeof chunk);
            if (n <= 0) {
                return std::nullopt;
            }
            buffer_.append(chunk, static_cast<std::size_t>(n));
        }
    }

    // The next frame of fifteen separate lines, each exactly "SC <channel> <value>".
    std::optional<Frame> nextFrame(std::chrono::milliseconds timeout) {
        Frame frame{};
        for (int k = 0; k < 15; ++k) {
            const auto line = nextLine(timeout);
            if (!line) {
                return std::nullopt;
            }
            static const std::regex command("SC ([0-9]|[1-9][0-9]*) (0|[1-9][0-9]{0,2})");
            std::smatch match;
            EXPECT_TRUE(std::regex_match(*line, match, command)) << "line " << k << ": " << *line;
            EXPECT_EQ(match.size() == 3 ? std::stoi(match[1]) : -1, k + 1) << *line;
            frame[static_cast<std::size_t>(k)] = match.size() == 3 ? std::stoi(match[2]) : -1;
        }
        return frame;
    }

    // Reads frames until one equals the expected one.
    bool until(const Frame& expected, std::chrono::milliseconds timeout) {
        const auto deadline = Clock::now() + timeout;
        while (Clock::now() < deadline) {
            const auto frame = nextFrame(2s);
            if (!frame) {
                return false;
            }
            last_ = *frame;
            if (*frame == expected) {
                return true;
            }
        }
        return false;
    }
    const Frame& last() const { return last_; }

  private:
    int listener_ = -1;
    int client_ = -1;
    int port_ = 0;
    std::string buffer_;
    Frame last_{};
};

class Program {
  public:
    Program() {
        // Qt's Wayland plugin brings up EGL, and Mesa's software driver keeps 128 bytes that it
        // never frees; LeakSanitizer reports them after the driver is unloaded, where no
        // suppression can name it. In a sanitizer build the program's own leaks are checked by
        // the X11 end-to-end tests, which run the same code without that driver.
        std::vector<std::string> variables;
        for (char** v = environ; *v != nullptr; ++v) {
            std::string variable = *v;
            if (variable.starts_with("ASAN_OPTIONS=")) {
                variable += ":detect_leaks=0";
            }
            variables.push_back(std::move(variable));
        }
        std::vector<char*> env;
        for (std::string& variable : variables) {
            env.push_back(variable.data());
        }
        env.push_back(nullptr);
        char* argv[] = {const_cast<char*>(RIMGLOW_PROGRAM), nullptr};
        if (posix_spawn(&pid_, RIMGLOW_PROGRAM, nullptr, nullptr, argv, env.data()) != 0) {
            throw std::runtime_error("cannot start " RIMGLOW_PROGRAM);
        }
    }
    ~Program() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    std::optional<int> waitForExit(std::chrono::milliseconds timeout) {
        const auto deadline = Clock::now() + timeout;
        while (Clock::now() < deadline) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            std::this_thread::sleep_for(20ms);
        }
        return std::nullopt;
    }

  private:
    pid_t pid_ = -1;
};

bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto end = Clock::now() + limit;
    while (Clock::now() < end) {
        if (done()) {
            return true;
        }
        std::this_thread::sleep_for(50ms);
    }
    return done();
}

const std::array<Corrected, 5> kPicture = {kRedBrown, kRed, kNavyDark, kLime, kGrey};
const std::array<Corrected, 5> kPictureWhiteFoot = {kRedBrown, kRed, kNavyDark, kLime, kWhite};

class WaylandEndToEnd : public OnEveryDesktop {};

TEST_P(WaylandEndToEnd, SendsTheCorrectedZonesOfTheSharedMonitorAndStoresTheSetup) {
    WaylandDesktop desktop(GetParam());
    desktop.show(zonePicture(kPicture));
    LineServer server;
    const std::filesystem::path store =
        desktop.folder() / "cfg" / "Orvanta" / "VELDRIX" / "Rimglow.reg";
    std::filesystem::create_directories(store.parent_path());
    char port[16];
    std::snprintf(port, sizeof port, "%08x", server.port());
    std::ofstream(store, std::ios::binary)
        << "Windows Registry Editor Version 5.00\r\n\r\n"
           "[HKEY_CURRENT_USER\\Software\\Orvanta\\VELDRIX\\Rimglow]\r\n"
           "\"IP Port\"=dword:"
        << port << "\r\n";
    // Qt picks its Wayland plugin by itself in a Wayland session (there is no X display here).
    unsetenv("QT_QPA_PLATFORM");

    Program program;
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

    // Fading is on as designed: the frames reach the corrected values of the picture.
    ASSERT_TRUE(server.until(expectedFrame(kPicture), 20s)) << frameText(server.last());
    // A change of the screen follows. The window lies over it, with the frame that the desktop
    // or Qt draws around it.
    desktop.show(zonePicture(kPictureWhiteFoot),
                 {{window.x - 10, window.y - 40, window.width + 20, window.height + 50}});
    ASSERT_TRUE(server.until(expectedFrame(kPictureWhiteFoot), 15s)) << frameText(server.last());

    // Closed from the desktop as by the user: the program ends and stores the setup.
    desktop.closeWindow("Rimglow-Setup");
    EXPECT_EQ(program.waitForExit(10s), std::optional<int>(0));
    std::ifstream in(store, std::ios::binary);
    std::ostringstream stored;
    stored << in.rdbuf();
    EXPECT_NE(stored.str().find("\"IP Port\"=dword:" + std::string(port)), std::string::npos);
    EXPECT_NE(stored.str().find("\"Scanwidth\"="), std::string::npos);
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
    const std::filesystem::path store =
        desktop.folder() / "cfg" / "Orvanta" / "VELDRIX" / "Rimglow.reg";
    unsetenv("QT_QPA_PLATFORM");

    Program program;
    const WaylandDesktop::Area window =
        desktop.placeWindow("Rimglow-Setup", kWindowX, kWindowY, 800, 505, 20s);
    // A change in the window: "4:3 Balken auf 16:9 Monitoren kompensieren" ticked with the
    // pointer, once sway lists no splash window that could lie over it.
    ASSERT_TRUE(eventually(
        [&] {
            return desktop.swaymsg({"-t", "get_tree"}).find("splashscreenform") ==
                   std::string::npos;
        },
        10s));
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
        10s));
    pointer.click(window.x + kCompensate43CheckX, window.y + kCompensate43CheckY);
    ASSERT_TRUE(eventually([&] { return checkBox() != unticked; }, 10s))
        << "the click was not taken";

    desktop.killCompositor();
    EXPECT_EQ(program.waitForExit(10s), std::optional<int>(1));
    std::ifstream in(store, std::ios::binary);
    std::ostringstream stored;
    stored << in.rdbuf();
    EXPECT_NE(stored.str().find("\"Compensate 4:3 Video\"=dword:00000001"), std::string::npos)
        << stored.str();
    EXPECT_NE(stored.str().find("\"Scanwidth\"="), std::string::npos);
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
        const char* what;
        const char* storedValue;
        bool withoutPortal;
    };
    const Case cases[] = {
        {"load", "\"R\"=\"abc\"\r\n", false},
        // A distance from the edge that leaves no zone on the screen.
        {"tick", "\"Pixels from frame\"=dword:00000438\r\n", false},
        {"no portal", "", true},
    };
    unsetenv("QT_QPA_PLATFORM");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A desktop of its own for each case: the first start, without a token.
        WaylandDesktop desktop;
        const std::filesystem::path store =
            desktop.folder() / "cfg" / "Orvanta" / "VELDRIX" / "Rimglow.reg";
        std::filesystem::create_directories(store.parent_path());
        if (c.withoutPortal) {
            ::kill(desktop.pid("xdpw"), SIGKILL);
            ::kill(desktop.pid("portal"), SIGKILL);
        }
        std::ofstream(store, std::ios::binary)
            << "Windows Registry Editor Version 5.00\r\n\r\n"
               "[HKEY_CURRENT_USER\\Software\\Orvanta\\VELDRIX\\Rimglow]\r\n"
            << c.storedValue;
        Program program;
        std::optional<std::size_t> box;
        std::optional<std::size_t> setup;
        ASSERT_TRUE(eventually(
            [&] {
                box = stackingPlace(desktop, "VELDRIX Rimglow");
                setup = stackingPlace(desktop, "Rimglow-Setup");
                return box && setup;
            },
            20s))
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

// The GNOME counterpart of the test above: the setup window opens in the screen's middle, and
// the error box, smaller, lies over it there. The box is seen when the screen shows one window
// of the setup window's size, no other, with the box's icon visible inside it. The portal
// missing is left to sway: on GNOME the setup window then opens in the screen's corner and the
// box beside it, over only the window's corner, where no part of the box is sure to lie.
TEST_P(GnomeEndToEnd, AnErrorBoxOfTheStartIsSeenOverTheSetupWindow) {
    struct Case {
        const char* what;
        const char* storedValue;
    };
    const Case cases[] = {
        {"load", "\"R\"=\"abc\"\r\n"},
        // A distance from the edge that leaves no zone on the screen.
        {"tick", "\"Pixels from frame\"=dword:00000438\r\n"},
    };
    unsetenv("QT_QPA_PLATFORM");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WaylandDesktop desktop(GetParam());
        desktop.show(kPlainPicture);
        const std::filesystem::path store =
            desktop.folder() / "cfg" / "Orvanta" / "VELDRIX" / "Rimglow.reg";
        std::filesystem::create_directories(store.parent_path());
        std::ofstream(store, std::ios::binary)
            << "Windows Registry Editor Version 5.00\r\n\r\n"
               "[HKEY_CURRENT_USER\\Software\\Orvanta\\VELDRIX\\Rimglow]\r\n"
            << c.storedValue;
        Program program;
        WindowsSeen seen;
        const auto boxOnTop = [&] {
            seen = windowsSeen(desktop);
            return seen.oneWindowOfTheSetupSize() && seen.iconPixels >= kIconPixels;
        };
        ASSERT_TRUE(eventually(boxOnTop, 30s)) << seen;
        // Both settled: the window and the box as the user sees them a moment later.
        std::this_thread::sleep_for(1s);
        EXPECT_TRUE(boxOnTop()) << seen;
    }
}

INSTANTIATE_TEST_SUITE_P(Desktops, GnomeEndToEnd, testing::Values(Desktop::Gnome),
                         DesktopCaseName{});

}  // namespace
}  // namespace rimglow::test
