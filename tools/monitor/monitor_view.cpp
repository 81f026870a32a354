/*
 * Renders channel levels and monitor messages as text for an Output. panelLines and plainLine
 * build the text from the levels and a start channel. TerminalView redraws the panel in place by
 * moving the cursor up drawnLines_ rows, and erases it before a message when both streams share
 * the terminal. Messages pass a token bucket; refused ones are counted, and catchUp reports the
 * count once a token is free.
 */
#include "monitor_view.h"

#include <algorithm>
#include <cstdio>

namespace rimglow::monitor {

namespace {

constexpr const char* kZoneNames[kZoneCount] = {"centre", "left", "top", "right", "bottom"};

std::string formatted(const char* format, auto... values) {
    char buffer[256];
    const int n = std::snprintf(buffer, sizeof buffer, format, values...);
    // A negative snprintf result, an encoding failure, gives an empty string.
    return std::string(buffer, n > 0 ? static_cast<std::size_t>(n) : 0);
}

// The escape that gives the swatch its background colour; empty without colours.
std::string swatchColour(Colours colours, int r, int g, int b) {
    switch (colours) {
        case Colours::kDirect:
            return formatted("\x1b[48;2;%d;%d;%dm", r, g, b);
        case Colours::kPalette: {
            // The palette's 6x6x6 cube from colour 16 on, levels 0, 95, 135, 175, 215, 255.
            const auto step = [](int level) {
                // Maps 0..255 to cube steps 0..5; e.g. 128 gives (128-35)/40 = 2, so (255,128,0)
                // becomes 16+36*5+6*2+0 = 208.
                return level < 48 ? 0 : level < 115 ? 1 : (level - 35) / 40;
            };
            return formatted("\x1b[48;5;%dm", 16 + 36 * step(r) + 6 * step(g) + step(b));
        }
        case Colours::kBasic:
            // Each component on or off: black, red, green, yellow, blue, magenta, cyan, white.
            return formatted("\x1b[%dm",
                             40 + (r >= 128 ? 1 : 0) + (g >= 128 ? 2 : 0) + (b >= 128 ? 4 : 0));
        case Colours::kNone:
            break;
    }
    return {};
}

}  // namespace

bool RateLimit::take(Clock::time_point now) {
    // A negative count marks the first call, so the bucket starts full instead of filling from
    // last_'s zero time.
    if (tokens_ < 0) {
        tokens_ = burst_;
    } else {
        const std::chrono::duration<double> passed = now - last_;
        // Refills perSecond_ a second, capped at burst_; a clock going back adds nothing. With 10
        // a second on an empty bucket, 0.35 s gives 3.5 tokens, enough for three messages.
        tokens_ = std::min(burst_, tokens_ + std::max(0.0, passed.count()) * perSecond_);
    }
    last_ = now;
    if (tokens_ < 1) {
        return false;
    }
    tokens_ -= 1;
    return true;
}

std::vector<std::string> panelLines(const ChannelLevels& levels, int start, const Status& status,
                                    Colours colours) {
    std::vector<std::string> lines;
    std::string heading =
        "rimglow-monitor on " + status.address + ":" + std::to_string(status.port) + "  clients " +
        std::to_string(status.clients) + "  lines " + std::to_string(status.lines) + "  problems " +
        std::to_string(status.problems);
    if (status.unshown != 0) {
        heading += "  messages not shown " + std::to_string(status.unshown);
    }
    lines.push_back(std::move(heading));
    for (int zone = 0; zone < kZoneCount; ++zone) {
        // With start 1 the zones use channels 1-3 up to 13-15; a start past kHighestStart makes
        // level() throw out_of_range.
        const int first = start + 3 * zone;
        const int r = levels.level(first);
        const int g = levels.level(first + 1);
        const int b = levels.level(first + 2);
        const std::string colour = swatchColour(colours, r, g, b);
        lines.push_back(
            formatted("  %-6s %s          %s  "
                      "channels %3d-%-3d  R %3d  G %3d  B %3d  #%02X%02X%02X",
                      kZoneNames[zone], colour.c_str(), colour.empty() ? "" : "\x1b[0m", first,
                      first + 2, r, g, b, r, g, b));
    }
    return lines;
}

std::string plainLine(const ChannelLevels& levels, int start) {
    // E.g. start 1 gives "channels 1-15: centre 0 0 0 | left 0 0 0 | ...".
    std::string line = formatted("channels %d-%d:", start, start + kShownChannels - 1);
    for (int zone = 0; zone < kZoneCount; ++zone) {
        const int first = start + 3 * zone;
        line += formatted("%s %s %d %d %d", zone == 0 ? "" : " |", kZoneNames[zone],
                          levels.level(first), levels.level(first + 1), levels.level(first + 2));
    }
    return line;
}

TerminalView::TerminalView(Output& output, bool live, bool sharedTerminal, Colours colours)
    : output_(output), live_(live), sharedTerminal_(sharedTerminal), colours_(colours) {}

void TerminalView::begin(const Status& status) {
    if (live_) {
        output_.write(Stream::kLevels, "\x1b[?25l");  // no cursor blinking in the swatches
    } else {
        output_.write(Stream::kLevels, "rimglow-monitor listening on " + status.address + ":" +
                                           std::to_string(status.port) + "\n");
    }
}

bool TerminalView::draw(const ChannelLevels& levels, int start, const Status& status) {
    // While earlier panel text is still queued nothing is drawn, so a slow reader never gathers a
    // backlog of panels.
    if (!output_.idle(Stream::kLevels)) {
        return false;
    }
    if (!live_) {
        return output_.write(Stream::kLevels, plainLine(levels, start) + "\n");
    }
    std::string text;
    // After erasePanel drawnLines_ is zero and the panel starts at the current line.
    if (drawnLines_ != 0) {
        text += "\x1b[" + std::to_string(drawnLines_) + "F";  // back to the panel's first line
    }
    // Line wrap off while drawing: a panel line wider than the terminal is cut instead of
    // taking a second row, so that the way back up stays as many rows as lines were drawn.
    text += "\x1b[?7l";
    const auto lines = panelLines(levels, start, status, colours_);
    for (const auto& line : lines) {
        // Each line is cleared first, or a shorter new line would leave the tail of the old one.
        text += "\x1b[2K" + line + "\n";
    }
    text += "\x1b[?7h";
    if (!output_.write(Stream::kLevels, text)) {
        return false;
    }
    // Only updated when the output took the whole text, so a refused write leaves the count
    // matching what is on screen.
    drawnLines_ = lines.size();
    return true;
}

void TerminalView::message(const std::string& text, Clock::time_point now) {
    catchUp(now);
    // Catching up first puts the count of left-out messages ahead of the new one.
    if (!limit_.take(now) || !show(text)) {
        ++unshown_;
    }
}

void TerminalView::catchUp(Clock::time_point now) {
    // The summary uses a token of its own, so it can take the last one and the new message is then
    // counted too.
    if (unshown_ == unshownSaid_ || !limit_.take(now)) {
        return;
    }
    const std::uint64_t count = unshown_ - unshownSaid_;
    // E.g. five left out gives "5 messages not shown ..."; if the write is refused, unshownSaid_
    // stays and the same count is tried again later.
    if (show(std::to_string(count) + (count == 1 ? " message" : " messages") +
             " not shown (too many at once, or their reader fell behind)")) {
        unshownSaid_ = unshown_;
    }
}

bool TerminalView::show(const std::string& text) {
    if (sharedTerminal_) {
        erasePanel();
    }
    return output_.write(Stream::kMessages, "rimglow-monitor: " + text + "\n");
}

void TerminalView::end() {
    if (live_) {
        output_.write(Stream::kLevels, "\x1b[?25h");
    }
}

void TerminalView::erasePanel() {
    if (drawnLines_ == 0) {
        return;
    }
    // Cursor up to the panel's first line, then clear to the end of the screen; a refused write
    // keeps drawnLines_, as the panel is still shown.
    if (output_.write(Stream::kLevels, "\x1b[" + std::to_string(drawnLines_) + "F\x1b[J")) {
        drawnLines_ = 0;
    }
}

}  // namespace rimglow::monitor
