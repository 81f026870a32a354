// The X11 backend when the display is missing, goes away, or shows pixels in another layout.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "common/error.h"
#include "engine/zones.h"
#include "platform/x11/x11_screen_source.h"
#include "screen_painter.h"
#include "setup/setup_values.h"
#include "support/test_helpers.h"
#include "support/xvfb.h"

namespace rimglow::platform::x11 {
namespace {

using test::errorText;
using test::ScreenPainter;
using test::XvfbServer;

// Sets or clears an environment variable for one test and restores it afterwards.
class ScopedEnvironment {
  public:
    ScopedEnvironment(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) {
            old_ = old;
        }
        if (value != nullptr) {
            setenv(name, value, 1);
        } else {
            unsetenv(name);
        }
    }
    ~ScopedEnvironment() {
        if (old_) {
            setenv(name_, old_->c_str(), 1);
        } else {
            unsetenv(name_);
        }
    }

  private:
    const char* name_;
    std::optional<std::string> old_;
};

TEST(X11NoDisplay, WithoutDisplayTheErrorSaysSo) {
    const ScopedEnvironment noDisplay("DISPLAY", nullptr);
    EXPECT_EQ(errorText([] { X11ScreenSource source; }),
              "Keine X-Anzeige gefunden: DISPLAY ist nicht gesetzt");
}

TEST(X11NoDisplay, UnreachableOrMalformedDisplaysAreClearErrors) {
    // A display number far above the ones the test servers take (-displayfd hands out the
    // lowest free one), so that no Xvfb of a test running beside this one can be listening
    // on it; the number of a server just stopped could be reused by one at any moment.
    const std::string stopped = ":64999";
    ASSERT_NE(::access("/tmp/.X11-unix/X64999", F_OK), 0) << "a server listens on " << stopped;
    EXPECT_EQ(errorText([&] { X11ScreenSource source(stopped); }),
              "Keine Verbindung zur X-Anzeige " + stopped + " möglich");
    // $DISPLAY is read when no name is given.
    const ScopedEnvironment display("DISPLAY", stopped.c_str());
    EXPECT_EQ(errorText([] { X11ScreenSource source; }),
              "Keine Verbindung zur X-Anzeige " + stopped + " möglich");
    EXPECT_EQ(errorText([] { X11ScreenSource source("kein Name"); }),
              "Die X-Anzeige \"kein Name\" gibt es nicht");
}

// The display goes away while the program runs: every later call is a clear error, none
// crashes (no SIGPIPE from writing to the closed socket), and the source can still be freed.
class DisplayGoneTest : public ::testing::TestWithParam<std::vector<std::string>> {};

TEST_P(DisplayGoneTest, LaterCallsThrowAClearError) {
    auto server = std::make_unique<XvfbServer>(640, 480, GetParam());
    const std::string name = server->display();
    X11ScreenSource source(name);
    const setup::Setup setup;
    engine::PixelBuffer buffer;
    engine::ZoneAverage(engine::kCentre, buffer, source, setup);

    server.reset();  // the X server ends

    const std::string lost = "Die Verbindung zur X-Anzeige " + name + " ist abgebrochen";
    EXPECT_EQ(errorText([&] { engine::ZoneAverage(engine::kLeft, buffer, source, setup); }), lost);
    EXPECT_EQ(errorText([&] { source.screenSize(); }), lost);
    EXPECT_EQ(errorText([&] { source.grab(0, 0, buffer); }), lost);
}

INSTANTIATE_TEST_SUITE_P(Paths, DisplayGoneTest,
                         ::testing::Values(std::vector<std::string>{},
                                           std::vector<std::string>{"-extension", "MIT-SHM"}),
                         [](const auto& info) {
                             return std::string(info.param.empty() ? "SharedMemory" : "GetImage");
                         });

// Displays of other depths: their pixels come out as the nearest 8-bit colour (a component of
// 5 bits at 16 of 31 is 131.6 of 255, so 132; 10 bits at 512 of 1023 is 127.6, so 128).
struct DepthCase {
    const char* name;
    int depth;
    std::uint32_t shown;     // the display's own pixel value
    std::uint32_t expected;  // blue bits 0-7, green 8-15, red 16-23
};

void PrintTo(const DepthCase& c, std::ostream* out) {
    *out << c.name;
}

const DepthCase kDepths[] = {
    {"Depth24", 24, 0x123456, 0x123456},    {"Depth16Halves", 16, 0x8410, 0x848284},
    {"Depth16Red", 16, 0xF800, 0xFF0000},   {"Depth15LowestRed", 15, 0x0400, 0x080000},
    {"Depth15White", 15, 0x7FFF, 0xFFFFFF}, {"Depth30", 30, 0x200FFC01, 0x80FF00},
};

class DepthTest : public ::testing::TestWithParam<std::tuple<DepthCase, std::vector<std::string>>> {
};

TEST_P(DepthTest, PixelsAreConvertedExactly) {
    const auto& [c, shmArgs] = GetParam();
    std::vector<std::string> args = {"-screen", "0", "320x200x" + std::to_string(c.depth)};
    args.insert(args.end(), shmArgs.begin(), shmArgs.end());
    XvfbServer server(320, 200, args);
    ScreenPainter painter(server.display());
    painter.show(test::uniformPicture(320, 200, c.shown));

    X11ScreenSource source(server.display());
    engine::PixelBuffer buffer;
    buffer.setWidth(10);
    buffer.setHeight(2);
    source.grab(-3, 199, buffer);  // three columns left of the screen, one row below it
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 10; ++x) {
            const bool shown = x >= 3 && y == 0;
            EXPECT_EQ(buffer.pixel(x, y) & 0xFFFFFFu, shown ? c.expected : 0u) << x << "," << y;
        }
    }
    const setup::Setup setup;
    const engine::Colour expected = engine::packColour(static_cast<int>(c.expected >> 16),
                                                       static_cast<int>((c.expected >> 8) & 0xFF),
                                                       static_cast<int>(c.expected & 0xFF));
    EXPECT_EQ(engine::ZoneAverage(engine::kCentre, buffer, source, setup), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Depths, DepthTest,
    ::testing::Combine(::testing::ValuesIn(kDepths),
                       ::testing::Values(std::vector<std::string>{},
                                         std::vector<std::string>{"-extension", "MIT-SHM"})),
    [](const auto& info) {
        return std::string(std::get<0>(info.param).name) +
               (std::get<1>(info.param).empty() ? "_SharedMemory" : "_GetImage");
    });

TEST(X11PixelFormat, AColourMapDisplayIsRefusedWithAClearError) {
    XvfbServer server(320, 200, {"-screen", "0", "320x200x8"});
    EXPECT_EQ(errorText([&] { X11ScreenSource source(server.display()); }),
              "Das Pixelformat des Bildschirms wird nicht unterstützt (Farbtiefe 8, Farbklasse "
              "PseudoColor)");
}

}  // namespace
}  // namespace rimglow::platform::x11
