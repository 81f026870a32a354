#include "monitor_view.h"

#include <cstdio>

namespace rimglow::monitor {

namespace {

constexpr const char* kZoneNames[kZoneCount] = {"centre", "left", "top", "right", "bottom"};

std::string formatted(const char* format, auto... values) {
    char buffer[256];
    const int n = std::snprintf(buffer, sizeof buffer, format, values...);
    return std::string(buffer, n > 0 ? static_cast<std::size_t>(n) : 0);
}

}  // namespace

std::vector<std::string> panelLines(const ChannelLevels& levels, int start, const Status& status) {
    std::vector<std::string> lines;
    lines.push_back("rimglow-monitor on " + status.address + ":" + std::to_string(status.port) +
                    "  clients " + std::to_string(status.clients) + "  lines " +
                    std::to_string(status.lines) + "  problems " + std::to_string(status.problems));
    for (int zone = 0; zone < kZoneCount; ++zone) {
        const int first = start + 3 * zone;
        const int r = levels.level(first);
        const int g = levels.level(first + 1);
        const int b = levels.level(first + 2);
        lines.push_back(
            formatted("  %-6s \x1b[48;2;%d;%d;%dm          \x1b[0m  "
                      "channels %3d-%-3d  R %3d  G %3d  B %3d  #%02X%02X%02X",
                      kZoneNames[zone], r, g, b, first, first + 2, r, g, b, r, g, b));
    }
    return lines;
}

std::string plainLine(const ChannelLevels& levels, int start) {
    std::string line = formatted("channels %d-%d:", start, start + kShownChannels - 1);
    for (int zone = 0; zone < kZoneCount; ++zone) {
        const int first = start + 3 * zone;
        line += formatted("%s %s %d %d %d", zone == 0 ? "" : " |", kZoneNames[zone],
                          levels.level(first), levels.level(first + 1), levels.level(first + 2));
    }
    return line;
}

TerminalView::TerminalView(std::FILE* out, std::FILE* messages, bool live, bool sharedTerminal)
    : out_(out), messages_(messages), live_(live), sharedTerminal_(sharedTerminal) {}

void TerminalView::begin(const Status& status) {
    if (live_) {
        std::fputs("\x1b[?25l", out_);  // no cursor blinking in the swatches
    } else {
        std::fprintf(out_, "rimglow-monitor listening on %s:%u\n", status.address.c_str(),
                     static_cast<unsigned>(status.port));
    }
    std::fflush(out_);
}

void TerminalView::draw(const ChannelLevels& levels, int start, const Status& status) {
    if (!live_) {
        std::fprintf(out_, "%s\n", plainLine(levels, start).c_str());
        std::fflush(out_);
        return;
    }
    std::string text;
    if (drawnLines_ != 0) {
        text += "\x1b[" + std::to_string(drawnLines_) + "F";  // back to the panel's first line
    }
    // Line wrap off while drawing: a panel line wider than the terminal is cut instead of
    // taking a second row, so that the way back up stays as many rows as lines were drawn.
    text += "\x1b[?7l";
    const auto lines = panelLines(levels, start, status);
    for (const auto& line : lines) {
        text += "\x1b[2K" + line + "\n";
    }
    text += "\x1b[?7h";
    std::fputs(text.c_str(), out_);
    std::fflush(out_);
    drawnLines_ = lines.size();
}

void TerminalView::message(const std::string& text) {
    if (sharedTerminal_) {
        erasePanel();
    }
    std::fprintf(messages_, "rimglow-monitor: %s\n", text.c_str());
    std::fflush(messages_);
}

void TerminalView::end() {
    if (live_) {
        std::fputs("\x1b[?25h", out_);
        std::fflush(out_);
    }
}

void TerminalView::erasePanel() {
    if (drawnLines_ == 0) {
        return;
    }
    std::fprintf(out_, "\x1b[%zuF\x1b[J", drawnLines_);
    std::fflush(out_);
    drawnLines_ = 0;
}

}  // namespace rimglow::monitor
