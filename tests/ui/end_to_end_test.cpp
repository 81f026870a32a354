// The program as a user runs it: a known picture on a 1920 x 1080 display, the real rimglow
// started with a fresh configuration folder, the connect button pressed with the mouse, and
// the lines that a lighting server on loopback receives compared with the values that the
// colour rules give for that picture. Then the window is closed, the store holds the setup,
// and a second start loads it.
#include <gtest/gtest.h>

#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "setup/store_test_support.h"
#include "setup/store_texts.h"
#include "support/end_to_end_posix.h"
#include "support/end_to_end_scene.h"
#include "support/full_queue_server.h"
#include "support/test_helpers.h"
#include "support/x11_close_request.h"
#include "support/xvfb.h"

namespace rimglow::test {
namespace {

using test::FullQueueServer;

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Where the window goes so that it covers none of the zones, and its controls in it.
constexpr int kWindowX = 1040;
constexpr int kWindowY = 80;
constexpr int kButton2X = kWindowX + 504 + 8 + 136;  // GroupBox5 + Button2, its middle
constexpr int kButton2Y = kWindowY + 400 + 64 + 12;
constexpr int kFadingCheckX = kWindowX + 504 + 160 + 6;  // GroupBox1 + fadingcheck's box
constexpr int kFadingCheckY = kWindowY + 264 + 64 + 8;
constexpr int kCompensate43CheckX = kWindowX + 504 + 16 + 6;  // GroupBox4 + compensate43's box
constexpr int kCompensate43CheckY = kWindowY + 112 + 16 + 8;

// Paints the root window of the display: a dark background with each zone in one colour.
class RootPicture {
  public:
    explicit RootPicture(const std::string& display) {
        connection_ = xcb_connect(display.c_str(), nullptr);
        if (xcb_connection_has_error(connection_) != 0) {
            throw std::runtime_error("cannot connect to " + display);
        }
        screen_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
    }
    ~RootPicture() { xcb_disconnect(connection_); }
    RootPicture(const RootPicture&) = delete;
    RootPicture& operator=(const RootPicture&) = delete;

    void paint(const std::array<Corrected, 5>& zones) {
        const xcb_pixmap_t pixmap = xcb_generate_id(connection_);
        xcb_create_pixmap(connection_, screen_->root_depth, pixmap, screen_->root, kSceneWidth,
                          kSceneHeight);
        const xcb_gcontext_t gc = xcb_generate_id(connection_);
        xcb_create_gc(connection_, gc, pixmap, 0, nullptr);
        fill(pixmap, gc, kSceneBackground, {0, 0, kSceneWidth, kSceneHeight});
        for (std::size_t z = 0; z < zones.size(); ++z) {
            fill(pixmap, gc, zones[z].average, kZones[z]);
        }
        const std::uint32_t background = pixmap;
        xcb_change_window_attributes(connection_, screen_->root, XCB_CW_BACK_PIXMAP, &background);
        xcb_clear_area(connection_, 0, screen_->root, 0, 0, 0, 0);
        xcb_free_gc(connection_, gc);
        xcb_free_pixmap(connection_, pixmap);  // the root keeps it as its background
        sync();
    }

    // Asks the window to close, as a window manager's close button does.
    void requestClose(xcb_window_t window) {
        sendCloseRequest(connection_, window);
        sync();
    }

  private:
    void fill(xcb_pixmap_t pixmap, xcb_gcontext_t gc, Rgb colour, Zone area) {
        const std::uint32_t pixel = rgbValue(colour);
        xcb_change_gc(connection_, gc, XCB_GC_FOREGROUND, &pixel);
        const xcb_rectangle_t rect{
            static_cast<std::int16_t>(area.x), static_cast<std::int16_t>(area.y),
            static_cast<std::uint16_t>(area.w), static_cast<std::uint16_t>(area.h)};
        xcb_poly_fill_rectangle(connection_, pixmap, gc, 1, &rect);
    }

    // A round trip: everything sent before has been handled by the server.
    void sync() {
        std::free(
            xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
    }

    xcb_connection_t* connection_ = nullptr;
    xcb_screen_t* screen_ = nullptr;
};

// Runs a command of the test display and returns what it printed.
std::string commandOutput(const std::string& command) {
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return output;
    }
    char chunk[256];
    while (std::fgets(chunk, sizeof chunk, pipe) != nullptr) {
        output += chunk;
    }
    pclose(pipe);
    return output;
}

void run(const std::string& command) {
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

class EndToEnd : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/rimglow-e2e-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        configHome_ = pattern;
        setenv("DISPLAY", xvfb_.display().c_str(), 1);
        setenv("XDG_CONFIG_HOME", configHome_.c_str(), 1);
        setenv("QT_QPA_PLATFORM", "xcb", 1);
        // An X11 session, also when the tests run inside a Wayland desktop.
        unsetenv("WAYLAND_DISPLAY");
        unsetenv("XDG_SESSION_TYPE");
    }
    void TearDown() override { std::filesystem::remove_all(configHome_); }

    std::filesystem::path storeFile() const { return storeFileIn(configHome_); }
    std::string readStore() const { return readFileText(storeFile()); }
    void writeStoreValues(const std::string& lines) const { writeStore(kStoreHead + lines); }
    void writeStore(const std::string& text) const { writeFileText(storeFile(), text); }

    // Waits for the setup window, moves it off the zones, and returns its id.
    xcb_window_t placeWindow() {
        const std::string id = findWindow("^Rimglow-Setup$");
        EXPECT_FALSE(id.empty()) << "the setup window did not appear";
        const auto window = static_cast<xcb_window_t>(std::strtoul(id.c_str(), nullptr, 10));
        run("xdotool windowmove --sync " + std::to_string(window) + " " + std::to_string(kWindowX) +
            " " + std::to_string(kWindowY));
        return window;
    }

    // The id of the first visible window whose name matches, or empty after 30 s. Debian 12's
    // xdotool (3.20160805) ends with an X error (BadWindow) when a window it listed goes away
    // before it has read the window's name (the splash window at the end of the start, an
    // error box that closes); later versions ignore such windows. So each search is one
    // listing, repeated until one finds the window, instead of one "search --sync".
    static std::string findWindow(const std::string& namePattern) {
        const auto deadline = Clock::now() + 30s;
        do {
            std::string id = commandOutput("xdotool search --onlyvisible --name '" + namePattern +
                                           "' 2>/dev/null | head -n 1");
            if (!id.empty()) {
                return id;
            }
            std::this_thread::sleep_for(100ms);
        } while (Clock::now() < deadline);
        return {};
    }

    static void click(int x, int y) {
        run("xdotool mousemove --sync " + std::to_string(x) + " " + std::to_string(y) + " click 1");
    }

    XvfbServer xvfb_{kSceneWidth, kSceneHeight};
    std::filesystem::path configHome_;
};

void expectEveryValueStored(const std::string& stored) {
    for (const std::string& name : texts::kNames) {
        EXPECT_NE(stored.find("\"" + name + "\"="), std::string::npos) << name << " in\n" << stored;
    }
}

bool between(int value, int a, int b) {
    return value > std::min(a, b) && value < std::max(a, b);
}

TEST_F(EndToEnd, SendsTheCorrectedZonesFadingAndNotAndKeepsTheSetupAcrossRuns) {
    RootPicture root(xvfb_.display());
    root.paint(kPicture);
    LineServer server;
    writeStoreValues(dwordLine("IP Port", server.port()));

    {
        Program program(RIMGLOW_PROGRAM);
        const xcb_window_t window = placeWindow();
        click(kButton2X, kButton2Y);
        ASSERT_TRUE(server.accept(10s)) << "no connection after pressing Verbinden";
        FrameReader frames(server, false);

        // Fading on: the frames reach the corrected values of the picture.
        ASSERT_TRUE(frames.until(expectedFrame(kPicture), 15s)) << frameText(frames.last());

        // A change of the picture fades in: some frame lies between the old and the new foot.
        root.paint(kPictureWhiteFoot);
        bool faded = false;
        ASSERT_TRUE(frames.until(expectedFrame(kPictureWhiteFoot), 15s, [&](const Frame& f) {
            faded = faded || between(f[12], kGrey.sent.r, kWhite.sent.r);
        })) << frameText(frames.last());
        EXPECT_TRUE(faded);

        // Fading off by a mouse click: the next change jumps at once.
        click(kFadingCheckX, kFadingCheckY);
        root.paint(kPicture);
        bool jumped = true;
        ASSERT_TRUE(frames.until(expectedFrame(kPicture), 15s, [&](const Frame& f) {
            jumped = jumped && !between(f[12], kGrey.sent.r, kWhite.sent.r);
        })) << frameText(frames.last());
        EXPECT_TRUE(jumped);

        root.requestClose(window);
        EXPECT_EQ(program.waitForExit(10s), std::optional<int>(0));
    }

    const std::string stored = readStore();
    expectEveryValueStored(stored);

    // The second run loads the store: the port, and the merged form switched on in it.
    std::string merged = stored;
    const std::string off = "\"Send merged messaged\"=dword:00000000";
    ASSERT_NE(merged.find(off), std::string::npos) << stored;
    merged.replace(merged.find(off), off.size(), "\"Send merged messaged\"=dword:00000001");
    writeStore(merged);
    {
        Program program(RIMGLOW_PROGRAM);
        const xcb_window_t window = placeWindow();
        click(kButton2X, kButton2Y);
        ASSERT_TRUE(server.accept(10s)) << "no connection in the second run";
        FrameReader frames(server, true);
        ASSERT_TRUE(frames.until(expectedFrame(kPicture), 15s)) << frameText(frames.last());
        root.requestClose(window);
        EXPECT_EQ(program.waitForExit(10s), std::optional<int>(0));
    }
    EXPECT_NE(readStore().find("\"Send merged messaged\"=dword:00000001"), std::string::npos);
}

TEST_F(EndToEnd, TheWindowClosesAndStoresTheSetupWhileAnErrorBoxIsOpen) {
    // 1080 pixels from the frame leave the side zones of a 1080-line screen empty: every
    // sampling tick fails, and its box comes back as soon as it is closed.
    writeStoreValues("\"Pixels from frame\"=dword:00000438\r\n");
    Program program(RIMGLOW_PROGRAM);
    const xcb_window_t window = placeWindow();
    EXPECT_FALSE(findWindow("^VELDRIX Rimglow$").empty()) << "no error box";
    RootPicture(xvfb_.display()).requestClose(window);
    EXPECT_EQ(program.waitForExit(10s), std::optional<int>(0));
    expectEveryValueStored(readStore());
    EXPECT_NE(readStore().find("\"Pixels from frame\"=dword:00000438"), std::string::npos);
}

// Where a top-level window lies in the X server's stacking (higher is nearer the top), or
// nothing when it is no child of the root window.
std::optional<std::size_t> stackingPlace(const std::string& display, xcb_window_t window) {
    xcb_connection_t* connection = xcb_connect(display.c_str(), nullptr);
    std::optional<std::size_t> place;
    if (xcb_connection_has_error(connection) == 0) {
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
        xcb_query_tree_reply_t* tree =
            xcb_query_tree_reply(connection, xcb_query_tree(connection, root), nullptr);
        if (tree != nullptr) {
            // The children come from the bottom up.
            const xcb_window_t* children = xcb_query_tree_children(tree);
            for (int i = 0; i < xcb_query_tree_children_length(tree); ++i) {
                if (children[i] == window) {
                    place = static_cast<std::size_t>(i);
                }
            }
            std::free(tree);
        }
    }
    xcb_disconnect(connection);
    return place;
}

// An error box of the start opens above the setup window, whether its error came at the load
// of the stored setup (held while the splash is shown) or at the first ticks.
TEST_F(EndToEnd, AnErrorBoxOfTheStartOpensOnTopOfTheSetupWindow) {
    for (const StartError& c : kStartErrors) {
        SCOPED_TRACE(c.what);
        writeStoreValues(c.storedValue);
        Program program(RIMGLOW_PROGRAM);
        const auto setup = static_cast<xcb_window_t>(
            std::strtoul(findWindow("^Rimglow-Setup$").c_str(), nullptr, 10));
        const auto box = static_cast<xcb_window_t>(
            std::strtoul(findWindow("^VELDRIX Rimglow$").c_str(), nullptr, 10));
        ASSERT_NE(setup, 0u);
        ASSERT_NE(box, 0u) << "no error box";
        // Both settled: as the user sees them a moment later.
        std::this_thread::sleep_for(1s);
        const auto boxPlace = stackingPlace(xvfb_.display(), box);
        const auto setupPlace = stackingPlace(xvfb_.display(), setup);
        ASSERT_TRUE(boxPlace && setupPlace);
        EXPECT_GT(*boxPlace, *setupPlace);
    }
}

TEST_F(EndToEnd, TheEndOfTheSessionStoresTheSetupAndEndsTheProgram) {
    for (const int signal : {SIGTERM, SIGHUP, SIGINT}) {
        SCOPED_TRACE(strsignal(signal));
        writeStoreValues("\"R\"=dword:00000005\r\n\"Fremd\"=\"bleibt\"\r\n");
        Program program(RIMGLOW_PROGRAM);
        placeWindow();
        program.signal(signal);
        EXPECT_EQ(program.waitForExit(10s), std::optional<int>(0));
        const std::string stored = readStore();
        expectEveryValueStored(stored);
        EXPECT_NE(stored.find("\"R\"=dword:00000005"), std::string::npos);
        EXPECT_NE(stored.find("\"Fremd\"=\"bleibt\""), std::string::npos);
    }
}

// The pixels of an area of the screen as the X server shows them.
std::vector<std::uint8_t> screenArea(const std::string& display, Zone area) {
    std::vector<std::uint8_t> pixels;
    xcb_connection_t* connection = xcb_connect(display.c_str(), nullptr);
    if (xcb_connection_has_error(connection) == 0) {
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
        xcb_get_image_reply_t* image = xcb_get_image_reply(
            connection,
            xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, root,
                          static_cast<std::int16_t>(area.x), static_cast<std::int16_t>(area.y),
                          static_cast<std::uint16_t>(area.w), static_cast<std::uint16_t>(area.h),
                          ~0u),
            nullptr);
        if (image != nullptr) {
            const std::uint8_t* data = xcb_get_image_data(image);
            pixels.assign(data, data + xcb_get_image_data_length(image));
            std::free(image);
        }
    }
    xcb_disconnect(connection);
    return pixels;
}

TEST_F(EndToEnd, ALostDisplayStoresTheSetupOnTheWayOut) {
    writeStoreValues("\"R\"=dword:00000005\r\n\"Fremd\"=\"bleibt\"\r\n");
    Program program(RIMGLOW_PROGRAM, {.readErrors = true});
    placeWindow();
    // A change made in the window, then the X server goes away under the program. The check
    // box's new tick on the screen shows that the program has taken the click.
    // The pointer goes there first, and the box's look under the pointer settles, so that
    // only the tick can change it.
    const Zone checkBox{kCompensate43CheckX - 6, kCompensate43CheckY - 7, 13, 13};
    run("xdotool mousemove --sync " + std::to_string(kCompensate43CheckX) + " " +
        std::to_string(kCompensate43CheckY));
    std::vector<std::uint8_t> unticked = screenArea(xvfb_.display(), checkBox);
    for (int look = 0; look < 20; ++look) {
        std::this_thread::sleep_for(300ms);
        std::vector<std::uint8_t> now = screenArea(xvfb_.display(), checkBox);
        if (now == unticked) {
            break;
        }
        unticked = std::move(now);
    }
    run("xdotool click 1");
    const auto deadline = Clock::now() + 10s;
    while (screenArea(xvfb_.display(), checkBox) == unticked && Clock::now() < deadline) {
        std::this_thread::sleep_for(20ms);
    }
    ASSERT_NE(screenArea(xvfb_.display(), checkBox), unticked) << "the click was not taken";
    ::kill(xvfb_.pid(), SIGKILL);
    EXPECT_EQ(program.waitForExit(10s), std::optional<int>(1));
    const std::string stored = readStore();
    expectEveryValueStored(stored);
    EXPECT_NE(stored.find("\"Compensate 4:3 Video\"=dword:00000001"), std::string::npos) << stored;
    EXPECT_NE(stored.find("\"R\"=dword:00000005"), std::string::npos);
    EXPECT_NE(stored.find("\"Fremd\"=\"bleibt\""), std::string::npos);
    EXPECT_NE(program.errors().find("rimglow: Die Verbindung zur Anzeige ist abgebrochen; die "
                                    "Einstellungen wurden gespeichert.\n"),
              std::string::npos)
        << program.errors();
}

// Without any display the program says which session is missing and ends, before Qt would
// abort on a platform that it cannot open; a platform that needs no display is left alone.
TEST_F(EndToEnd, WithoutADisplayTheProgramSaysWhichSessionIsMissing) {
    struct Case {
        const char* platform;  // QT_QPA_PLATFORM, or null for none
        const char* message;   // on standard error, or null when the program starts
    };
    const Case cases[] = {
        {nullptr,
         "rimglow: Keine grafische Sitzung gefunden: weder DISPLAY (X11) noch WAYLAND_DISPLAY "
         "(Wayland) ist gesetzt.\n"},
        {"xcb", "rimglow: Keine X11-Sitzung gefunden: DISPLAY ist nicht gesetzt.\n"},
        {"wayland",
         "rimglow: Keine Wayland-Sitzung gefunden: WAYLAND_DISPLAY ist nicht gesetzt.\n"},
        // Qt's own platform without a display: the program goes on to its screen source, which
        // finds no session either and says so in its box.
        {"offscreen", nullptr},
    };
    unsetenv("DISPLAY");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.platform != nullptr ? c.platform : "no platform");
        if (c.platform != nullptr) {
            setenv("QT_QPA_PLATFORM", c.platform, 1);
        } else {
            unsetenv("QT_QPA_PLATFORM");
        }
        Program program(RIMGLOW_PROGRAM, {.readErrors = true});
        // The program that starts shows its box and waits there: a few seconds tell.
        const auto status = program.waitForExit(c.message != nullptr ? 20s : 3s);
        if (c.message != nullptr) {
            EXPECT_EQ(status, std::optional<int>(1));
            EXPECT_EQ(program.errors(), c.message);
        } else {
            EXPECT_EQ(program.errors().find("rimglow: Keine"), std::string::npos)
                << program.errors();
            EXPECT_NE(status, std::optional<int>(134));
        }
    }
}

TEST_F(EndToEnd, ASaveThatFailsAtTheEndOfTheSessionGoesToStandardErrorAndTheProgramEnds) {
    Program program(RIMGLOW_PROGRAM, {.readErrors = true});
    placeWindow();
    // A folder in the store file's place: the save cannot create the file.
    std::filesystem::remove(storeFile());
    std::filesystem::create_directory(storeFile());
    program.signal(SIGTERM);
    EXPECT_EQ(program.waitForExit(10s), std::optional<int>(1));
    EXPECT_NE(program.errors().find("rimglow: Erzeugung von Schlüssel Rimglow misslungen: '" +
                                    storeFile().string() + "' ist ein Ordner und keine Datei.\n"),
              std::string::npos)
        << program.errors();
}

// ---- Stores that cannot be written ---------------------------------------------------------
//
// A read-only home folder and a full disk, made for the program alone: the test moves into a
// mount namespace of its own (the program it starts inherits it), so that the mounts are seen
// by nobody else and vanish with the test.

class EndToEndStore : public EndToEnd {
  protected:
    void SetUp() override {
        EndToEnd::SetUp();
        if (unshare(CLONE_NEWNS) != 0 ||
            mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            GTEST_SKIP() << "needs a private mount namespace (root): " << std::strerror(errno);
        }
    }
    void TearDown() override {
        for (auto it = mounted_.rbegin(); it != mounted_.rend(); ++it) {
            umount2(it->c_str(), MNT_DETACH);
        }
        EndToEnd::TearDown();
    }

    void mountReadOnly(const std::filesystem::path& folder) {
        ASSERT_EQ(test::mountReadOnly(folder), "");
        mounted_.push_back(folder);
    }
    void mountSmallDisk(const std::filesystem::path& folder) {
        ASSERT_EQ(test::mountSmallDisk(folder, 256 * 1024), "");
        mounted_.push_back(folder);
    }

    // The first close request shows the box and keeps the window open; the second ends the
    // program.
    void closeTwice(Program& program, xcb_window_t window) {
        RootPicture root(xvfb_.display());
        root.requestClose(window);
        EXPECT_FALSE(commandOutput("timeout 30 xdotool search --sync --onlyvisible "
                                   "--name '^VELDRIX Rimglow$' | head -n 1")
                         .empty())
            << "no error box";
        EXPECT_EQ(program.waitForExit(1s), std::nullopt) << "the first request ended the program";
        root.requestClose(window);
        EXPECT_EQ(program.waitForExit(10s), std::optional<int>(0))
            << "the second request did not end the program";
    }

    std::vector<std::filesystem::path> mounted_;
};

TEST_F(EndToEndStore, AReadOnlyHomeFolderIsReportedAndTheSecondCloseEndsTheProgram) {
    const std::filesystem::path home = configHome_ / "home";
    const std::filesystem::path file = storeFileIn(home / ".config");
    const std::string text = kStoreHead + "\"R\"=dword:00000005\r\n";
    writeFileText(file, text);
    mountReadOnly(home);
    setenv("HOME", home.c_str(), 1);
    unsetenv("XDG_CONFIG_HOME");
    Program program(RIMGLOW_PROGRAM, {.readErrors = true});
    closeTwice(program, placeWindow());
    EXPECT_EQ(readFileText(file), text);
}

TEST_F(EndToEndStore, AFullDiskIsReportedAndTheSecondCloseEndsTheProgram) {
    mountSmallDisk(configHome_);
    writeStoreValues("\"R\"=dword:00000005\r\n\"Fremd\"=\"bleibt\"\r\n");
    const std::string text = readStore();
    fillUp(configHome_ / "filler");
    Program program(RIMGLOW_PROGRAM, {.readErrors = true});
    closeTwice(program, placeWindow());
    EXPECT_EQ(readStore(), text);
}

// One value that cannot be read (a text where a number belongs): the box names it, and every
// other stored value survives the run, loaded into the window and stored again at closing.
TEST_F(EndToEnd, AStoredValueThatCannotBeReadCostsNoOtherValue) {
    std::string lines;
    for (std::size_t i = 0; i < texts::kOtherLines.size(); ++i) {
        lines += i == 0 ? std::string("\"R\"=\"abc\"\n") : texts::kOtherLines[i];
    }
    writeStore(texts::kHead + lines + "\"Fremd\"=\"bleibt\"\n");
    Program program(RIMGLOW_PROGRAM);
    const xcb_window_t window = placeWindow();
    EXPECT_FALSE(commandOutput("timeout 30 xdotool search --sync --onlyvisible "
                               "--name '^VELDRIX Rimglow$' | head -n 1")
                     .empty())
        << "no error box";
    RootPicture(xvfb_.display()).requestClose(window);
    EXPECT_EQ(program.waitForExit(10s), std::optional<int>(0));
    const std::string stored = readStore();
    std::size_t kept = 0;
    for (std::size_t i = 1; i < texts::kOtherLines.size(); ++i) {
        if (texts::kNames[i] == "S") {
            continue;  // automatic saturation moves the slider while the program runs
        }
        const std::string& line = texts::kOtherLines[i];
        const bool found = stored.find(line) != std::string::npos;
        EXPECT_TRUE(found) << line << "in\n" << stored;
        kept += found ? 1 : 0;
    }
    std::printf("values kept: %zu of %zu\n", kept, texts::kOtherLines.size() - 2);
    EXPECT_NE(stored.find(texts::kDefaultLines[0]), std::string::npos)
        << "the value that could not be read is stored again with its default";
    EXPECT_NE(stored.find("\"Fremd\"=\"bleibt\""), std::string::npos);
}

// ---- A connect that waits: the server's handshake never completes ---------------------------

TEST_F(EndToEnd, ACloseRequestWhileConnectingStoresTheSetupAndEndsTheProgram) {
    FullQueueServer server;
    writeStoreValues(dwordLine("IP Port", server.port()) + dwordLine("R", 5));
    Program program(RIMGLOW_PROGRAM);
    const xcb_window_t window = placeWindow();
    click(kButton2X, kButton2Y);
    std::this_thread::sleep_for(kIntoTheConnect);
    const auto asked = Clock::now();
    RootPicture(xvfb_.display()).requestClose(window);
    // Not the connect's 21 s, and far from the system's two minutes.
    EXPECT_EQ(program.waitForExit(10s), std::optional<int>(0));
    figure("close request to exit during a connect", millisecondsSince(asked));
    const std::string stored = readStore();
    expectEveryValueStored(stored);
    EXPECT_NE(stored.find("\"R\"=dword:00000005"), std::string::npos) << stored;
}

TEST_F(EndToEnd, TheEndOfTheSessionWhileConnectingStoresTheSetupAndEndsTheProgram) {
    FullQueueServer server;
    for (const int signal : {SIGTERM, SIGHUP, SIGINT}) {
        SCOPED_TRACE(strsignal(signal));
        writeStoreValues(dwordLine("IP Port", server.port()) + dwordLine("R", 7));
        Program program(RIMGLOW_PROGRAM);
        placeWindow();
        click(kButton2X, kButton2Y);
        std::this_thread::sleep_for(kIntoTheConnect);
        const auto sent = Clock::now();
        program.signal(signal);
        EXPECT_EQ(program.waitForExit(10s), std::optional<int>(0));
        figure(std::string(sigabbrev_np(signal)) + " to exit during a connect",
               millisecondsSince(sent));
        const std::string stored = readStore();
        expectEveryValueStored(stored);
        EXPECT_NE(stored.find("\"R\"=dword:00000007"), std::string::npos) << stored;
    }
}

TEST_F(EndToEnd, AConnectThatRunsOutOfTimeEndsWithItsBoxAndTheWindowStaysUsable) {
    FullQueueServer server;
    writeStoreValues(dwordLine("IP Port", server.port()));
    Program program(RIMGLOW_PROGRAM);
    const xcb_window_t window = placeWindow();
    const auto pressed = Clock::now();
    click(kButton2X, kButton2Y);
    // The time-out's box ("Socket Error # 10060", "Connection timed out.", whose text the
    // connect button test reads) comes after about 21 s, not after the system's two minutes.
    EXPECT_FALSE(commandOutput("timeout 60 xdotool search --sync --onlyvisible "
                               "--name '^VELDRIX Rimglow$' | head -n 1")
                     .empty())
        << "no error box";
    const long long took = millisecondsSince(pressed);
    figure("connect button to the time-out's box", took);
    EXPECT_GE(took, 21000);
    EXPECT_LT(took, 40000);
    RootPicture(xvfb_.display()).requestClose(window);
    EXPECT_EQ(program.waitForExit(10s), std::optional<int>(0));
    expectEveryValueStored(readStore());
}

}  // namespace
}  // namespace rimglow::test
