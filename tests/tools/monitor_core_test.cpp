/*
 * Unit tests of the monitor's pure parts: parseLine on single lines, printable on raw bytes,
 * LineSplitter on byte streams, and Monitor fed per-client events with a RecordingReport
 * collecting what it says. Most tests are tables of cases run in a loop, each failure tagged with
 * its input. splitInPieces feeds the same bytes in pieces of different sizes, so the splitter's
 * results are checked not to depend on how the bytes arrive.
 */
#include "monitor_core.h"

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace rimglow::monitor {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

TEST(ParseLine, TakesGoodCommandsAndNamesEachBadOne) {
    // Problems are matched in order and by substring. The cases show that good commands survive
    // bad neighbours, leading zeros are accepted ("007" gives 7), signs, decimals, doubled or
    // trailing spaces are rejected, a trailing ';' is an empty command, and a 20-digit channel is
    // out of range rather than not a number.
    const struct {
        std::string line;
        std::vector<Command> commands;
        std::vector<std::string> problems;  // a part of each problem's text
    } cases[] = {
        {"SC 1 255", {{1, 255}}, {}},
        {"SC 512 0", {{512, 0}}, {}},
        {"SC 1 255;SC 2 128;SC 3 0", {{1, 255}, {2, 128}, {3, 0}}, {}},
        {"SC 007 010", {{7, 10}}, {}},
        {"", {}, {}},
        {"XY 1 2", {}, {"unknown command 'XY'"}},
        {"sc 1 2", {}, {"unknown command 'sc'"}},
        {"SC", {}, {"'SC' is not SC <channel> <value>"}},
        {"SC 1", {}, {"'SC 1' is not SC <channel> <value>"}},
        {"SC 1 2 3", {}, {"'SC 1 2 3' is not SC <channel> <value>"}},
        {"SC  1 2", {}, {"'SC  1 2' is not SC <channel> <value>"}},
        {"SC 1 2 ", {}, {"is not SC <channel> <value>"}},
        {"SC x 2", {}, {"channel 'x' in 'SC x 2' is not a number"}},
        {"SC +1 2", {}, {"channel '+1' in 'SC +1 2' is not a number"}},
        {"SC 1 -1", {}, {"value '-1' in 'SC 1 -1' is not a number"}},
        {"SC 1 2.5", {}, {"value '2.5' in 'SC 1 2.5' is not a number"}},
        {"SC 0 1", {}, {"channel 0 in 'SC 0 1' is outside 1 to 512"}},
        {"SC 513 1", {}, {"channel 513 in 'SC 513 1' is outside 1 to 512"}},
        {"SC 99999999999999999999 1", {}, {"is outside 1 to 512"}},
        {"SC 1 256", {}, {"value 256 in 'SC 1 256' is outside 0 to 255"}},
        {"SC 1 2;", {{1, 2}}, {"empty command"}},
        {"SC 1 2;;SC 3 4", {{1, 2}, {3, 4}}, {"empty command"}},
        {"SC 1 2;XY;SC 3 999;SC 4 5", {{1, 2}, {4, 5}}, {"unknown command 'XY'", "value 999"}},
    };
    for (const auto& c : cases) {
        const ParsedLine parsed = parseLine(c.line);
        EXPECT_EQ(parsed.commands, c.commands) << c.line;
        // ASSERT on the count before indexing, so a short problems vector ends this test instead
        // of reading past its end.
        ASSERT_EQ(parsed.problems.size(), c.problems.size()) << c.line;
        for (std::size_t i = 0; i < c.problems.size(); ++i) {
            EXPECT_THAT(parsed.problems[i], HasSubstr(c.problems[i])) << c.line;
        }
    }
}

// Each control byte, backslash and non-ASCII byte becomes an upper-case \xHH; text past 60
// characters is cut and "..." added, so 100 'x' show as 60.
TEST(Printable, ShowsControlAndNonAsciiBytesAsEscapes) {
    EXPECT_EQ(printable("SC 1 2"), "'SC 1 2'");
    EXPECT_EQ(printable("\x1b[2J\r"), "'\\x1B[2J\\x0D'");
    EXPECT_EQ(printable("a\\b\xc3\xa4"), "'a\\x5Cb\\xC3\\xA4'");
    EXPECT_EQ(printable(std::string(100, 'x')), "'" + std::string(60, 'x') + "...'");
}

// The complete lines the splitter handed out, in order, and how many times it reported an
// over-long line.
struct Split {
    std::vector<std::string> lines;
    int overlong = 0;
};

// Feeds the bytes in slices of piece bytes, the last one shorter: 30 bytes in pieces of 7 arrive
// as 7, 7, 7, 7 and 2.
Split splitInPieces(const std::string& bytes, std::size_t piece) {
    Split result;
    LineSplitter splitter;
    for (std::size_t at = 0; at < bytes.size(); at += piece) {
        splitter.feed(
            std::string_view(bytes).substr(at, piece),
            [&](std::string_view line) { result.lines.emplace_back(line); },
            [&] { ++result.overlong; });
    }
    return result;
}

// Both CRLF and LF end a line, "\n\r\n" yields an empty line, and the unterminated "SC 7" is never
// emitted. Pieces of 1 and 3 split a "\r\n" across two feeds.
TEST(LineSplitter, CutsAtLineEndsHoweverTheBytesArrive) {
    const std::string bytes = "SC 1 2\r\nSC 3 4\n\r\nSC 5 6\r\nSC 7";
    for (const std::size_t piece : {std::size_t{1}, std::size_t{3}, bytes.size()}) {
        const Split split = splitInPieces(bytes, piece);
        EXPECT_THAT(split.lines, ElementsAre("SC 1 2", "SC 3 4", "", "SC 5 6")) << piece;
        EXPECT_EQ(split.overlong, 0);
    }
}

TEST(LineSplitter, DropsOverLongLinesOnceAndGoesOn) {
    // A line of exactly kMaxLineBytes is kept and one byte more is dropped; the 100000-byte line
    // counts once however many pieces carry it, and the line after each dropped one still comes
    // through.
    const std::string longest(kMaxLineBytes, 'A');
    const std::string tooLong(kMaxLineBytes + 1, 'B');
    const struct {
        std::string bytes;
        std::vector<std::string> lines;
        int overlong;
    } cases[] = {
        {longest + "\r\nSC 1 2\r\n", {longest, "SC 1 2"}, 0},
        {longest + "\nSC 1 2\n", {longest, "SC 1 2"}, 0},
        {tooLong + "\r\nSC 1 2\r\n", {"SC 1 2"}, 1},
        {tooLong + "\nSC 1 2\n", {"SC 1 2"}, 1},
        {std::string(100000, 'C') + "\r\nSC 1 2\r\n" + tooLong + "\r\n", {"SC 1 2"}, 2},
    };
    for (const auto& c : cases) {
        for (const std::size_t piece : {std::size_t{7}, std::size_t{4096}}) {
            const Split split = splitInPieces(c.bytes, piece);
            EXPECT_EQ(split.lines, c.lines) << c.bytes.size() << " bytes in pieces of " << piece;
            EXPECT_EQ(split.overlong, c.overlong) << c.bytes.size() << " bytes";
        }
    }
}

// The over-long report comes once, as soon as the limit is passed, not at the line end;
// pendingBytes still counts all 100000 bytes of the unfinished line.
TEST(LineSplitter, ReportsAnEndlessLineBeforeItsEnd) {
    LineSplitter splitter;
    int overlong = 0;
    const auto feed = [&](const std::string& bytes) {
        splitter.feed(
            bytes, [](std::string_view) { FAIL() << "no line expected"; }, [&] { ++overlong; });
    };
    for (int i = 0; i < 100; ++i) {
        feed(std::string(1000, 'x'));
    }
    EXPECT_EQ(overlong, 1);
    EXPECT_EQ(splitter.pendingBytes(), 100000u);
}

// Keeps every problem and note so that tests can compare the Monitor's exact wording.
class RecordingReport final : public MonitorReport {
  public:
    void problem(const std::string& text) override { problems.push_back(text); }
    void note(const std::string& text) override { notes.push_back(text); }
    std::vector<std::string> problems;
    std::vector<std::string> notes;
};

// Each client's partial line is held apart, so "SC 3 " from client 1 joins its later "30\r\n"
// despite client 2's bytes in between. lineCount is 3: one line from client 1, two from client 2.
TEST(Monitor, TakesBothFormsFromInterleavedClients) {
    RecordingReport report;
    Monitor monitor(report);
    monitor.accepted(1, "127.0.0.1:1000");
    monitor.accepted(2, "127.0.0.1:2000");
    monitor.received(1, "SC 1 10;SC 2 20;SC 3 ");
    monitor.received(2, "SC 497 1\r\nSC 511 ");
    monitor.received(1, "30\r\n");
    monitor.received(2, "255\r\n");
    EXPECT_EQ(monitor.levels().level(1), 10);
    EXPECT_EQ(monitor.levels().level(2), 20);
    EXPECT_EQ(monitor.levels().level(3), 30);
    EXPECT_EQ(monitor.levels().level(497), 1);
    EXPECT_EQ(monitor.levels().level(511), 255);
    EXPECT_EQ(monitor.lineCount(), 3u);
    EXPECT_EQ(monitor.clientCount(), 2u);
    EXPECT_THAT(report.problems, IsEmpty());
}

TEST(Monitor, ReportsBadLinesWithClientAndLineNumber) {
    RecordingReport report;
    Monitor monitor(report);
    monitor.accepted(4, "127.0.0.1:4000");
    monitor.received(4, "SC 1 1\r\nSC 2 x\r\n" + std::string(2000, 'z') + "\r\nSC 3 3\r\n");
    EXPECT_THAT(report.problems,
                ElementsAre("client 4 (127.0.0.1:4000) line 2: value 'x' in 'SC 2 x' is not a "
                            "number",
                            "client 4 (127.0.0.1:4000) line 3: longer than 1024 bytes, dropped "
                            "up to its line end"));
    EXPECT_EQ(monitor.levels().level(3), 3);
    EXPECT_EQ(monitor.problemCount(), 2u);
}

TEST(Monitor, ReportsALineCutOffByTheClose) {
    RecordingReport report;
    Monitor monitor(report);
    monitor.accepted(1, "127.0.0.1:1000");
    monitor.received(1, "SC 1 9\r\nSC 2 ");
    // The 5 pending bytes "SC 2 " are reported as dropped, channel 2 stays 0 and the client no
    // longer counts.
    monitor.closed(1, {});
    EXPECT_THAT(report.problems,
                ElementsAre("client 1 (127.0.0.1:1000): connection ended in the middle of a "
                            "line, 5 bytes dropped"));
    EXPECT_EQ(monitor.levels().level(1), 9);
    EXPECT_EQ(monitor.levels().level(2), 0);
    EXPECT_EQ(monitor.clientCount(), 0u);
}

}  // namespace
}  // namespace rimglow::monitor
