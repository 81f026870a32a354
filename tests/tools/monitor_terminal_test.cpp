// The terminal's description and the output's writer threads as a POSIX system has them:
// terminfo files, pipes.
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/posix/unique_fd.h"
#include "output.h"
#include "terminal.h"

namespace rimglow::monitor {
namespace {

TEST(TerminalStyle, FollowsTheTerminalAndNoColor) {
    const std::vector<std::filesystem::path> system = {"/lib/terminfo", "/usr/share/terminfo"};
    using S = std::optional<std::string>;
    // An unset optional stands for an unset variable and an empty string for one set to nothing,
    // which the rows treat apart: an empty NO_COLOR keeps colours, an empty TERM ends the live
    // view.
    const struct {
        const char* what;
        bool terminal;
        S term;
        S noColor;
        S colorTerm;
        bool live;
        Colours colours;
    } cases[] = {
        {"xterm", true, "xterm", {}, {}, true, Colours::kBasic},
        {"256 colours", true, "xterm-256color", {}, {}, true, Colours::kPalette},
        {"24-bit", true, "xterm-256color", {}, "truecolor", true, Colours::kDirect},
        {"24-bit too", true, "xterm", {}, "24bit", true, Colours::kDirect},
        {"NO_COLOR", true, "xterm-256color", "1", "truecolor", true, Colours::kNone},
        {"NO_COLOR empty", true, "xterm-256color", "", {}, true, Colours::kPalette},
        {"no colours", true, "vt100", {}, {}, true, Colours::kNone},
        {"monochrome", true, "xterm-mono", {}, {}, true, Colours::kNone},
        {"unknown terminal", true, "no-such-terminal", {}, {}, true, Colours::kNone},
        {"dumb", true, "dumb", {}, "truecolor", false, Colours::kNone},
        {"no TERM", true, {}, {}, {}, false, Colours::kNone},
        {"empty TERM", true, "", {}, {}, false, Colours::kNone},
        {"not a terminal", false, "xterm-256color", {}, "truecolor", false, Colours::kNone},
    };
    // The rows show COLORTERM truecolor or 24bit raising xterm and xterm-256color to direct
    // colour, a non-empty NO_COLOR overriding it, and dumb, no TERM or a non-terminal output never
    // live.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const TerminalStyle style =
            terminalStyle(TerminalFacts{c.terminal, c.term, c.noColor, c.colorTerm, system});
        EXPECT_EQ(style.live, c.live);
        EXPECT_EQ(style.colours, c.colours);
    }
}

// The host's own terminfo folders are read, so vt100 and dumb, whose descriptions name no colours,
// give nothing just as a missing description does.
TEST(TerminfoColours, ReadsTheSystemsDescriptions) {
    const std::vector<std::filesystem::path> system = {"/lib/terminfo", "/usr/share/terminfo"};
    EXPECT_EQ(terminfoColours("xterm", system), 8);
    EXPECT_EQ(terminfoColours("xterm-256color", system), 256);
    EXPECT_EQ(terminfoColours("linux", system), 8);
    EXPECT_EQ(terminfoColours("vt100", system), std::nullopt);
    EXPECT_EQ(terminfoColours("dumb", system), std::nullopt);
    EXPECT_EQ(terminfoColours("no-such-terminal", system), std::nullopt);
    // A name is never a path.
    EXPECT_EQ(terminfoColours("../../lib/terminfo/x/xterm", {"/lib/terminfo/x"}), std::nullopt);
    // A folder that does not exist is no error; the lookup finds nothing.
    EXPECT_EQ(terminfoColours("xterm", {"/no/such/folder"}), std::nullopt);
}

// The read end of a pipe that nobody reads until the test says so.
struct UnreadPipe {
    UnreadPipe() {
        int fds[2];
        EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
        read.reset(fds[0]);
        write.reset(fds[1]);
    }
    // Returns what is buffered now plus what keeps arriving; after 200 ms without new bytes it
    // stops, so a caller wanting everything drains again in a loop.
    std::string drain() {
        std::string text;
        ::fcntl(read.get(), F_SETFL, O_NONBLOCK);
        char buffer[65536];
        for (;;) {
            const ssize_t n = ::read(read.get(), buffer, sizeof buffer);
            if (n > 0) {
                text.append(buffer, static_cast<std::size_t>(n));
                continue;
            }
            // On EAGAIN the read end is polled for 200 ms and new bytes mean another read; a
            // time-out, end of file (n == 0) or any other error returns what was read.
            pollfd p{read.get(), POLLIN, 0};
            if (n < 0 && errno == EAGAIN && ::poll(&p, 1, 200) > 0) {
                continue;
            }
            return text;
        }
    }
    UniqueFd read;
    UniqueFd write;
};

TEST(QueuedOutput, AReaderThatStopsReadingNeverHoldsUpTheWriter) {
    UnreadPipe levels;
    UnreadPipe messages;
    // The queue limit given to QueuedOutput; 1000 lines of 1002 to 1004 bytes, about 1 MB, lie far
    // beyond it.
    constexpr std::size_t kLimit = 64 * 1024;
    QueuedOutput output(levels.write.get(), messages.write.get(), kLimit);
    // Far more than the pipe and the queue hold together; every call returns at once.
    const std::string line(1000, 'x');
    // Only accepted texts are recorded: a refused write returns false, and its text must not
    // arrive, not even in part.
    std::string accepted;
    std::size_t refused = 0;
    for (int k = 0; k < 1000; ++k) {
        const std::string text = std::to_string(k) + line + "\n";
        if (output.write(Stream::kMessages, text)) {
            accepted += text;
        } else {
            ++refused;
        }
    }
    EXPECT_GT(refused, 0u);
    // Accepted bytes still wait behind the full pipe, so the output is not idle and finish gives
    // up after its 100 ms.
    EXPECT_FALSE(output.idle());
    EXPECT_FALSE(output.finish(std::chrono::milliseconds(100)));

    // Once the reader reads again, everything accepted arrives, in order, and nothing else.
    std::string arrived;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (arrived.size() < accepted.size() && std::chrono::steady_clock::now() < deadline) {
        arrived += messages.drain();
    }
    // With the reader caught up, finish lets the writer empty its queue; the last drain collects
    // what was written after the loop.
    EXPECT_TRUE(output.finish(std::chrono::milliseconds(1000)));
    EXPECT_TRUE(output.idle());
    arrived += messages.drain();
    EXPECT_EQ(arrived.size(), accepted.size());
    // Comparing with == keeps a failure from printing two strings of about a megabyte.
    EXPECT_TRUE(arrived == accepted);
    // Writes to the messages stream never reach the levels pipe.
    EXPECT_EQ(levels.drain(), "");
}

}  // namespace
}  // namespace rimglow::monitor
