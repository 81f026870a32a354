#include "monitor_view.h"

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common/error.h"
#include "monitor_options.h"

namespace rimglow::monitor {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

ChannelLevels sample(int start) {
    ChannelLevels levels;
    levels.set(start, 255);
    levels.set(start + 1, 128);
    levels.set(start + 14, 9);
    return levels;
}

TEST(PanelLines, ShowEachZoneInItsColourWithItsChannels) {
    const Status status{"127.0.0.1", 10160, 2, 40, 1};
    const auto lines = panelLines(sample(1), 1, status);
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[0], "rimglow-monitor on 127.0.0.1:10160  clients 2  lines 40  problems 1");
    EXPECT_THAT(lines[1], StartsWith("  centre \x1b[48;2;255;128;0m"));
    EXPECT_THAT(lines[1], HasSubstr("channels   1-3    R 255  G 128  B   0  #FF8000"));
    EXPECT_THAT(lines[5], StartsWith("  bottom \x1b[48;2;0;0;9m"));
    EXPECT_THAT(lines[5], HasSubstr("channels  13-15   R   0  G   0  B   9  #000009"));
}

TEST(PanelLines, HighestStartShowsTheLastChannel) {
    const auto lines = panelLines(sample(kHighestStart), kHighestStart, Status{});
    EXPECT_THAT(lines[1], HasSubstr("channels 498-500"));
    EXPECT_THAT(lines[5], HasSubstr("channels 510-512  R   0  G   0  B   9"));
}

TEST(PlainLine, ListsTheFiveZones) {
    EXPECT_EQ(plainLine(sample(1), 1),
              "channels 1-15: centre 255 128 0 | left 0 0 0 | top 0 0 0 | right 0 0 0 | "
              "bottom 0 0 9");
    EXPECT_EQ(plainLine(sample(497), 497),
              "channels 497-511: centre 255 128 0 | left 0 0 0 | top 0 0 0 | right 0 0 0 | "
              "bottom 0 0 9");
}

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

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
    TerminalView view(out.get(), messages.get(), true, true);
    const ChannelLevels levels = sample(1);
    view.begin(Status{});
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
    TerminalView view(out.get(), messages.get(), false, false);
    view.begin(Status{"127.0.0.1", 4242, 0, 0, 0});
    view.draw(sample(1), 1, Status{});
    view.message("client 1 connected");
    view.end();
    EXPECT_EQ(contents(out.get()),
              "rimglow-monitor listening on 127.0.0.1:4242\n" + plainLine(sample(1), 1) + "\n");
    EXPECT_FALSE(view.wantsDraw());
}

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
        {{"--help", "--port", "5"}, "127.0.0.1", 5, 1, true},
    };
    for (const auto& c : cases) {
        const Options options = parseOptions(c.args);
        EXPECT_EQ(options.listen, c.listen);
        EXPECT_EQ(options.port, c.port);
        EXPECT_EQ(options.start, c.start);
        EXPECT_EQ(options.help, c.help);
    }
}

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
    };
    for (const auto& c : cases) {
        try {
            parseOptions(c.args);
            ADD_FAILURE() << "no error for " << testing::PrintToString(c.args);
        } catch (const Error& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
}

}  // namespace
}  // namespace rimglow::monitor
