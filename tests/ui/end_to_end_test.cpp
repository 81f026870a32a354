// The program as a user runs it: a known picture on a 1920 x 1080 display, the real rimglow
// started with a fresh configuration folder, the connect button pressed with the mouse, and
// the lines that a lighting server on loopback receives compared with the values that the
// colour rules give for that picture. Then the window is closed, the store holds the setup,
// and a second start loads it.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "setup/store_texts.h"
#include "support/full_queue_server.h"
#include "support/xvfb.h"

extern char** environ;

namespace rimglow::test {
namespace {

using test::FullQueueServer;

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

struct Rgb {
    int r, g, b;
};

struct Zone {
    int x, y, w, h;
};

// Where the zones lie on a 1920 x 1080 screen with the designed setup (scan width 50,
// distance 25, no compensation): centre, left, top, right, bottom.
constexpr std::array<Zone, 5> kZones = {{{885, 490, 150, 100},
                                         {25, 25, 50, 1030},
                                         {75, 25, 1770, 50},
                                         {1845, 25, 50, 1030},
                                         {75, 1005, 1770, 50}}};

// Zone colours whose corrected values with the designed setup (automatic saturation up to
// 400 %, luminance position 128, full brightness and gains) are known: each average on the
// left gives the channel values on the right.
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

// Where the window goes so that it covers none of the zones, and its controls in it.
constexpr int kWindowX = 1040;
constexpr int kWindowY = 80;
constexpr int kButton2X = kWindowX + 504 + 8 + 136;  // GroupBox5 + Button2, its middle
constexpr int kButton2Y = kWindowY + 400 + 64 + 12;
constexpr int kFadingCheckX = kWindowX + 504 + 160 + 6;  // GroupBox1 + fadingcheck's box
constexpr int kFadingCheckY = kWindowY + 264 + 64 + 8;
constexpr int kCompensate43CheckX = kWindowX + 504 + 16 + 6;  // GroupBox4 + compensate43's box
constexpr int kCompensate43CheckY = kWindowY + 112 + 16 + 8;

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
        xcb_create_pixmap(connection_, screen_->root_depth, pixmap, screen_->root, kWidth, kHeight);
        const xcb_gcontext_t gc = xcb_generate_id(connection_);
        xcb_create_gc(connection_, gc, pixmap, 0, nullptr);
        fill(pixmap, gc, {40, 40, 60}, {0, 0, kWidth, kHeight});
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
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = window;
        event.type = atom("WM_PROTOCOLS");
        event.data.data32[0] = atom("WM_DELETE_WINDOW");
        event.data.data32[1] = XCB_CURRENT_TIME;
        xcb_send_event(connection_, 0, window, XCB_EVENT_MASK_NO_EVENT,
                       reinterpret_cast<const char*>(&event));
        sync();
    }

  private:
    void fill(xcb_pixmap_t pixmap, xcb_gcontext_t gc, Rgb colour, Zone area) {
        const std::uint32_t pixel = static_cast<std::uint32_t>(colour.r) << 16 |
                                    static_cast<std::uint32_t>(colour.g) << 8 |
                                    static_cast<std::uint32_t>(colour.b);
        xcb_change_gc(connection_, gc, XCB_GC_FOREGROUND, &pixel);
        const xcb_rectangle_t rect{
            static_cast<std::int16_t>(area.x), static_cast<std::int16_t>(area.y),
            static_cast<std::uint16_t>(area.w), static_cast<std::uint16_t>(area.h)};
        xcb_poly_fill_rectangle(connection_, pixmap, gc, 1, &rect);
    }

    xcb_atom_t atom(const char* name) {
        auto cookie =
            xcb_intern_atom(connection_, 0, static_cast<std::uint16_t>(std::strlen(name)), name);
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection_, cookie, nullptr);
        const xcb_atom_t result = reply != nullptr ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
        std::free(reply);
        return result;
    }

    // A round trip: everything sent before has been handled by the server.
    void sync() {
        std::free(
            xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
    }

    xcb_connection_t* connection_ = nullptr;
    xcb_screen_t* screen_ = nullptr;
};

// A lighting server on loopback that collects the lines it receives.
class LineServer {
  public:
    LineServer() {
        listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = 0;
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
        if (client_ >= 0) {
            close(client_);
        }
        buffer_.clear();
        client_ = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        return client_ >= 0;
    }

    // The next complete line without its CR LF, or nothing when none came in time.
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

  private:
    int listener_ = -1;
    int client_ = -1;
    int port_ = 0;
    std::string buffer_;
};

// Parses "SC <channel> <value>" for the expected channel; nothing on any other text.
std::optional<int> commandValue(const std::string& command, int channel) {
    const std::string head = "SC " + std::to_string(channel) + " ";
    if (command.rfind(head, 0) != 0) {
        return std::nullopt;
    }
    const std::string value = command.substr(head.size());
    if (value.empty() || value.size() > 3 ||
        value.find_first_not_of("0123456789") != std::string::npos ||
        (value.size() > 1 && value[0] == '0')) {
        return std::nullopt;
    }
    return std::stoi(value);
}

// Reads frames as the program sends them: fifteen lines, or one merged line, per frame.
class FrameReader {
  public:
    FrameReader(LineServer& server, bool merged) : server_(server), merged_(merged) {}

    std::optional<Frame> next(std::chrono::milliseconds timeout) {
        Frame frame{};
        if (merged_) {
            const auto line = server_.nextLine(timeout);
            if (!line) {
                return std::nullopt;
            }
            std::vector<std::string> commands;
            std::stringstream parts(*line);
            for (std::string part; std::getline(parts, part, ';');) {
                commands.push_back(part);
            }
            EXPECT_EQ(commands.size(), 15u) << *line;
            for (std::size_t k = 0; k < 15 && k < commands.size(); ++k) {
                const auto v = commandValue(commands[k], static_cast<int>(k) + 1);
                EXPECT_TRUE(v.has_value()) << *line;
                frame[k] = v.value_or(-1);
            }
            return frame;
        }
        for (int k = 0; k < 15; ++k) {
            const auto line = server_.nextLine(timeout);
            if (!line) {
                return std::nullopt;
            }
            const auto v = commandValue(*line, k + 1);
            EXPECT_TRUE(v.has_value()) << "line " << k << ": " << *line;
            frame[static_cast<std::size_t>(k)] = v.value_or(-1);
        }
        return frame;
    }

    // Reads until a frame equals the expected one; every frame read is handed to seen().
    bool until(const Frame& expected, std::chrono::milliseconds timeout,
               const std::function<void(const Frame&)>& seen = {}) {
        const auto deadline = Clock::now() + timeout;
        while (Clock::now() < deadline) {
            const auto frame = next(2s);
            if (!frame) {
                return false;
            }
            if (seen) {
                seen(*frame);
            }
            if (*frame == expected) {
                return true;
            }
            last_ = *frame;
        }
        return false;
    }

    const Frame& last() const { return last_; }

  private:
    LineServer& server_;
    bool merged_;
    Frame last_{};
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

// The program, started as a user starts it; ended when the object goes (if still running).
class Program {
  public:
    // errors: its standard error goes into a pipe that the test reads.
    explicit Program(bool errors = false) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        int pipeFds[2] = {-1, -1};
        if (errors) {
            if (pipe2(pipeFds, O_CLOEXEC) != 0) {
                throw std::runtime_error("pipe");
            }
            errors_ = pipeFds[0];
            fcntl(errors_, F_SETFL, O_NONBLOCK);
            posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDERR_FILENO);
        }
        char* argv[] = {const_cast<char*>(RIMGLOW_PROGRAM), nullptr};
        const int result = posix_spawn(&pid_, RIMGLOW_PROGRAM, &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        if (pipeFds[1] >= 0) {
            close(pipeFds[1]);
        }
        if (result != 0) {
            throw std::runtime_error("cannot start " RIMGLOW_PROGRAM);
        }
    }
    ~Program() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (errors_ >= 0) {
            close(errors_);
        }
    }
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    void signal(int number) { kill(pid_, number); }

    // The exit status once the program has ended (-1 when a signal ended it), or nothing when
    // it runs on past the time.
    std::optional<int> waitForExit(std::chrono::milliseconds timeout) {
        const auto deadline = Clock::now() + timeout;
        while (Clock::now() < deadline) {
            readErrors();
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                readErrors();
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            std::this_thread::sleep_for(20ms);
        }
        return std::nullopt;
    }

    const std::string& errors() const { return errorText_; }

  private:
    void readErrors() {
        char chunk[4096];
        ssize_t n = 0;
        while (errors_ >= 0 && (n = read(errors_, chunk, sizeof chunk)) > 0) {
            errorText_.append(chunk, static_cast<std::size_t>(n));
        }
    }

    pid_t pid_ = -1;
    int errors_ = -1;
    std::string errorText_;
};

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

    std::filesystem::path storeFile() const {
        return configHome_ / "Orvanta" / "VELDRIX" / "Rimglow.reg";
    }
    std::string readStore() const {
        std::ifstream in(storeFile(), std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }
    void writeStoreValues(const std::string& lines) const {
        writeStore(
            "Windows Registry Editor Version 5.00\r\n\r\n"
            "[HKEY_CURRENT_USER\\Software\\Orvanta\\VELDRIX\\Rimglow]\r\n" +
            lines);
    }
    void writeStore(const std::string& text) const {
        std::filesystem::create_directories(storeFile().parent_path());
        std::ofstream(storeFile(), std::ios::binary) << text;
    }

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

    XvfbServer xvfb_{kWidth, kHeight};
    std::filesystem::path configHome_;
};

void expectEveryValueStored(const std::string& stored) {
    for (const std::string& name : texts::kNames) {
        EXPECT_NE(stored.find("\"" + name + "\"="), std::string::npos) << name << " in\n" << stored;
    }
}

const std::array<Corrected, 5> kPicture = {kRedBrown, kRed, kNavyDark, kLime, kGrey};
const std::array<Corrected, 5> kPictureWhiteFoot = {kRedBrown, kRed, kNavyDark, kLime, kWhite};

bool between(int value, int a, int b) {
    return value > std::min(a, b) && value < std::max(a, b);
}

TEST_F(EndToEnd, SendsTheCorrectedZonesFadingAndNotAndKeepsTheSetupAcrossRuns) {
    RootPicture root(xvfb_.display());
    root.paint(kPicture);
    LineServer server;
    writeStore(
        "Windows Registry Editor Version 5.00\r\n\r\n"
        "[HKEY_CURRENT_USER\\Software\\Orvanta\\VELDRIX\\Rimglow]\r\n"
        "\"IP Port\"=dword:" +
        [&] {
            char hex[16];
            std::snprintf(hex, sizeof hex, "%08x", server.port());
            return std::string(hex);
        }() +
        "\r\n");

    {
        Program program;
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
        Program program;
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
    Program program;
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
    struct Case {
        const char* what;
        const char* storedValue;
    };
    const Case cases[] = {
        {"load", "\"R\"=\"abc\"\r\n"},
        {"tick", "\"Pixels from frame\"=dword:00000438\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeStoreValues(c.storedValue);
        Program program;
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
        Program program;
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
    Program program(true);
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
        Program program(true);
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
    Program program(true);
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
        ASSERT_EQ(mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND | MS_REC, nullptr), 0);
        mounted_.push_back(folder);
        ASSERT_EQ(
            mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr), 0)
            << std::strerror(errno);
    }
    void mountSmallDisk(const std::filesystem::path& folder) {
        ASSERT_EQ(mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=256k,mode=0700"), 0)
            << std::strerror(errno);
        mounted_.push_back(folder);
    }
    static void fillUp(const std::filesystem::path& file) {
        const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        const std::string block(4096, 'x');
        for (std::size_t size = block.size(); size > 0; size /= 2) {
            while (write(fd, block.data(), size) > 0) {
            }
        }
        close(fd);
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
    const std::filesystem::path file = home / ".config" / "Orvanta" / "VELDRIX" / "Rimglow.reg";
    std::filesystem::create_directories(file.parent_path());
    const std::string text =
        "Windows Registry Editor Version 5.00\r\n\r\n"
        "[HKEY_CURRENT_USER\\Software\\Orvanta\\VELDRIX\\Rimglow]\r\n"
        "\"R\"=dword:00000005\r\n";
    std::ofstream(file, std::ios::binary) << text;
    mountReadOnly(home);
    setenv("HOME", home.c_str(), 1);
    unsetenv("XDG_CONFIG_HOME");
    Program program(true);
    closeTwice(program, placeWindow());
    std::ifstream in(file, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), text);
}

TEST_F(EndToEndStore, AFullDiskIsReportedAndTheSecondCloseEndsTheProgram) {
    mountSmallDisk(configHome_);
    writeStoreValues("\"R\"=dword:00000005\r\n\"Fremd\"=\"bleibt\"\r\n");
    const std::string text = readStore();
    fillUp(configHome_ / "filler");
    Program program(true);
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
    Program program;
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

std::string dwordValue(const char* name, unsigned value) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "%08x", value);
    return std::string("\"") + name + "\"=dword:" + hex + "\r\n";
}

long long millisecondsSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// A figure for the notes: printed, and kept in the test's XML report.
void figure(const std::string& what, long long milliseconds) {
    std::printf("[ figure   ] %s: %lld ms\n", what.c_str(), milliseconds);
    ::testing::Test::RecordProperty(what, std::to_string(milliseconds));
}

// How long the connect waits after the button was pressed before the test asks the window to
// close: long enough that the program is in it.
constexpr auto kIntoTheConnect = 1s;

TEST_F(EndToEnd, ACloseRequestWhileConnectingStoresTheSetupAndEndsTheProgram) {
    FullQueueServer server;
    writeStoreValues(dwordValue("IP Port", server.port()) + dwordValue("R", 5));
    Program program;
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
        writeStoreValues(dwordValue("IP Port", server.port()) + dwordValue("R", 7));
        Program program;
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
    writeStoreValues(dwordValue("IP Port", server.port()));
    Program program;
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
