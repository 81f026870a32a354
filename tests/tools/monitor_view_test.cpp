/*
 * Checks the monitor's display side and its command line. panelLines turns fifteen channel levels
 * from a start channel, plus a Status, into a header and five zone lines whose swatch follows the
 * terminal's colour depth, and plainLine sums the same zones in one line. TerminalView writes
 * through a FileOutput into two temporary files, one for the panel and one for messages, which
 * contents reads back in full after each step. parseOptions turns an argument list into Options or
 * throws an Error whose text names the option.
 */
#include "monitor_view.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common/error.h"
#include "monitor_options.h"
#include "output.h"
#include "terminal.h"

namespace rimglow::monitor {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// Fifteen channels from start make five zones of R, G, B. sample(1) gives the centre, channels
// 1-3, 255 128 0 and the bottom, channels 13-15, 0 0 9; the tests expect every other channel to
// read 0.
ChannelLevels sample(int start) {
    ChannelLevels levels;
    levels.set(start, 255);
    levels.set(start + 1, 128);
    levels.set(start + 14, 9);
    return levels;
}

TEST(PanelLines, ShowEachZoneInItsColourWithItsChannels) {
    // The fields run listen address, port, clients, lines and problems, in the order the header
    // shows them.
    const Status status{"127.0.0.1", 10160, 2, 40, 1};
    const auto lines = panelLines(sample(1), 1, status);
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[0], "rimglow-monitor on 127.0.0.1:10160  clients 2  lines 40  problems 1");
    // 48;2;r;g;b is a direct 24-bit background, the depth panelLines uses when it is given none.
    EXPECT_THAT(lines[1], StartsWith("  centre \x1b[48;2;255;128;0m"));
    EXPECT_THAT(lines[1], HasSubstr("channels   1-3    R 255  G 128  B   0  #FF8000"));
    EXPECT_THAT(lines[5], StartsWith("  bottom \x1b[48;2;0;0;9m"));
    EXPECT_THAT(lines[5], HasSubstr("channels  13-15   R   0  G   0  B   9  #000009"));
}

TEST(PanelLines, HighestStartShowsTheLastChannel) {
    // kHighestStart is 498, so the bottom zone reaches 498 + 14 = 512; Status{} suffices because
    // only zone lines are checked.
    const auto lines = panelLines(sample(kHighestStart), kHighestStart, Status{});
    EXPECT_THAT(lines[1], HasSubstr("channels 498-500"));
    EXPECT_THAT(lines[5], HasSubstr("channels 510-512  R   0  G   0  B   9"));
}

TEST(PlainLine, ListsTheFiveZones) {
    EXPECT_EQ(plainLine(sample(1), 1),
              "channels 1-15: centre 255 128 0 | left 0 0 0 | top 0 0 0 | right 0 0 0 | "
              "bottom 0 0 9");
    // sample places its values relative to start, so start 497 changes only the range, 497-511.
    EXPECT_EQ(plainLine(sample(497), 497),
              "channels 497-511: centre 255 128 0 | left 0 0 0 | top 0 0 0 | right 0 0 0 | "
              "bottom 0 0 9");
}

// Lets unique_ptr close the tmpfile streams; the C library removes a tmpfile once it is closed.
struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Flushing and rewinding read the whole file from its start, so a size taken after one step serves
// as the offset of what the next step wrote; reading to the end leaves the position there for
// later writes.
std::string contents(std::FILE* file) {
    std::fflush(file);
    std::rewind(file);
    std::string text;
    char buffer[4096];
    while (const std::size_t n = std::fread(buffer, 1, sizeof buffer, file)) {
        text.append(buffer, n);
    }
    return text;
}

TEST(TerminalView, MessagesScrollAboveTheLivePanel) {
    const File out(std::tmpfile());
    const File messages(std::tmpfile());
    ASSERT_TRUE(out && messages);
    FileOutput output(out.get(), messages.get());
    TerminalView view(output, true, true);
    const ChannelLevels levels = sample(1);
    view.begin(Status{});
    // begin asks for a first draw, a draw clears the request, and a message sets it again.
    EXPECT_TRUE(view.wantsDraw());
    view.draw(levels, 1, Status{});
    EXPECT_FALSE(view.wantsDraw());
    const std::size_t firstDraw = contents(out.get()).size();
    view.draw(levels, 1, Status{});
    // The second draw goes back to the panel's first line and overwrites it.
    EXPECT_EQ(contents(out.get()).substr(firstDraw, 5), "\x1b[6F\x1b");
    const std::size_t secondDraw = contents(out.get()).size();
    view.message("client 1 line 2: bad");
    // The panel is taken away before the message, and drawn anew below it.
    EXPECT_EQ(contents(out.get()).substr(secondDraw), "\x1b[6F\x1b[J");
    EXPECT_EQ(contents(messages.get()), "rimglow-monitor: client 1 line 2: bad\n");
    EXPECT_TRUE(view.wantsDraw());
    view.end();
    EXPECT_THAT(contents(out.get()), testing::EndsWith("\x1b[?25h"));
}

TEST(TerminalView, PlainOutputHasNoEscapes) {
    const File out(std::tmpfile());
    const File messages(std::tmpfile());
    ASSERT_TRUE(out && messages);
    FileOutput output(out.get(), messages.get());
    // With both flags false nothing is drawn in place: begin writes one listening line, the draw
    // one plainLine, and the message goes only to the messages file.
    TerminalView view(output, false, false);
    view.begin(Status{"127.0.0.1", 4242, 0, 0, 0});
    view.draw(sample(1), 1, Status{});
    view.message("client 1 connected");
    view.end();
    EXPECT_EQ(contents(out.get()),
              "rimglow-monitor listening on 127.0.0.1:4242\n" + plainLine(sample(1), 1) + "\n");
    EXPECT_FALSE(view.wantsDraw());
}

TEST(PanelLines, SwatchesTakeTheColoursTheTerminalHas) {
    const struct {
        Colours colours;
        std::string centre;  // the swatch of 255 128 0
        std::string bottom;  // the swatch of 0 0 9
    } cases[] = {
        {Colours::kDirect, "\x1b[48;2;255;128;0m          \x1b[0m",
         "\x1b[48;2;0;0;9m          \x1b[0m"},
        // The palette's cube: 255 is level 5, 128 level 2 (135), 0 and 9 level 0.
        {Colours::kPalette, "\x1b[48;5;208m          \x1b[0m", "\x1b[48;5;16m          \x1b[0m"},
        {Colours::kBasic, "\x1b[43m          \x1b[0m", "\x1b[40m          \x1b[0m"},
        {Colours::kNone, "          ", "          "},
    };
    // For kPalette the index is 16 + 36·r + 6·g + b over cube levels 0-5: 16 + 36·5 + 6·2 + 0 =
    // 208, and all levels 0 give 16.
    for (const auto& c : cases) {
        const auto lines = panelLines(sample(1), 1, Status{}, c.colours);
        EXPECT_EQ(lines[1],
                  "  centre " + c.centre + "  channels   1-3    R 255  G 128  B   0  #FF8000");
        EXPECT_EQ(lines[5],
                  "  bottom " + c.bottom + "  channels  13-15   R   0  G   0  B   9  #000009");
        // With no colours the swatch is ten plain spaces, and no line, the header included, may
        // hold an escape.
        if (c.colours == Colours::kNone) {
            for (const std::string& line : lines) {
                EXPECT_EQ(line.find('\x1b'), std::string::npos) << line;
            }
        }
    }
}

TEST(TerminalView, MessagesBeyondTheirRateAreCountedAndSummedUp) {
    const File out(std::tmpfile());
    const File messages(std::tmpfile());
    ASSERT_TRUE(out && messages);
    FileOutput output(out.get(), messages.get());
    TerminalView view(output, false, false);
    // Each message carries its own time, so the test sets the clock: all 25 share start.
    const auto start = TerminalView::Clock::now();
    for (int k = 1; k <= 25; ++k) {
        view.message("bad line " + std::to_string(k), start);
    }
    // The first 20 at once, then none.
    std::string expected;
    for (int k = 1; k <= 20; ++k) {
        expected += "rimglow-monitor: bad line " + std::to_string(k) + "\n";
    }
    EXPECT_EQ(contents(messages.get()), expected);
    EXPECT_EQ(view.unshown(), 5u);
    // catchUp releases what the rate allows by the time given; at 50 ms that is nothing.
    view.catchUp(start + std::chrono::milliseconds(50));
    EXPECT_EQ(contents(messages.get()), expected);
    // A tenth of a second later one message may go: the count comes first.
    view.catchUp(start + std::chrono::milliseconds(110));
    expected +=
        "rimglow-monitor: 5 messages not shown (too many at once, or their reader fell "
        "behind)\n";
    EXPECT_EQ(contents(messages.get()), expected);
    view.message("bad line 26", start + std::chrono::milliseconds(300));
    expected += "rimglow-monitor: bad line 26\n";
    EXPECT_EQ(contents(messages.get()), expected);
    // unshown is a running total that the printed summary does not reset; the sixth Status field
    // puts it in the header.
    EXPECT_EQ(view.unshown(), 5u);
    EXPECT_THAT(panelLines(sample(1), 1, Status{"127.0.0.1", 1, 0, 0, 26, view.unshown()})[0],
                testing::EndsWith("problems 26  messages not shown 5"));
}

// Both --opt value and --opt=value are read, a later repeat wins, a leading space in a number is
// accepted, and --help does not stop the arguments after it from being read.
TEST(ParseOptions, ReadsTheCommandLine) {
    const struct {
        std::vector<std::string> args;
        std::string listen;
        int port;
        int start;
        bool help;
    } cases[] = {
        {{}, "127.0.0.1", 10160, 1, false},
        {{"--port", "0"}, "127.0.0.1", 0, 1, false},
        {{"--port=65535", "--start=498"}, "127.0.0.1", 65535, 498, false},
        {{"--listen", "0.0.0.0", "--start", " 7"}, "0.0.0.0", 10160, 7, false},
        {{"--port", "1", "--port", "2"}, "127.0.0.1", 2, 1, false},
        {{"-h"}, "127.0.0.1", 10160, 1, true},
        {{"--version"}, "127.0.0.1", 10160, 1, false},
        {{"--help", "--port", "5"}, "127.0.0.1", 5, 1, true},
    };
    for (const auto& c : cases) {
        const Options options = parseOptions(c.args);
        EXPECT_EQ(options.listen, c.listen);
        EXPECT_EQ(options.port, c.port);
        EXPECT_EQ(options.start, c.start);
        EXPECT_EQ(options.help, c.help);
        EXPECT_EQ(options.version,
                  std::find(c.args.begin(), c.args.end(), "--version") != c.args.end());
    }
}

// Port must lie in 0 to 65535 and start in 1 to 498; a trailing space in a number, a missing or
// empty value, a bare word and a value on a flag each throw.
TEST(ParseOptions, NamesTheOptionAndTheFault) {
    const struct {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{"--port"}, "--port needs a value"},
        {{"--port", "abc"}, "--port: 'abc' is not a whole number"},
        {{"--port", "10160 "}, "--port: '10160 ' is not a whole number"},
        {{"--port", "70000"}, "--port: 70000 is outside 0 to 65535"},
        {{"--port=-1"}, "--port: -1 is outside 0 to 65535"},
        {{"--start", "0"}, "--start: 0 is outside 1 to 498"},
        {{"--start", "499"}, "--start: 499 is outside 1 to 498"},
        {{"--listen="}, "--listen needs an IPv4 address"},
        {{"--verbose"}, "unknown option '--verbose'"},
        {{"10160"}, "unknown option '10160'"},
        {{"--help=yes"}, "--help takes no value"},
        {{"--version=2"}, "--version takes no value"},
    };
    for (const auto& c : cases) {
        try {
            parseOptions(c.args);
            // Reached only when parseOptions returns; only Error is caught, so any other exception
            // fails the test by itself.
            ADD_FAILURE() << "no error for " << testing::PrintToString(c.args);
        } catch (const Error& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
}

}  // namespace
}  // namespace rimglow::monitor
