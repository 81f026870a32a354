#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "monitor_core.h"

namespace rimglow::monitor {

// Five zones of three channels each, from the start channel on, as Rimglow sends them.
inline constexpr int kZoneCount = 5;
inline constexpr int kShownChannels = 3 * kZoneCount;
// The highest start channel at which all fifteen channels exist.
inline constexpr int kHighestStart = kChannelCount - kShownChannels + 1;

struct Status {
    std::string address;
    std::uint16_t port = 0;
    std::size_t clients = 0;
    std::uint64_t lines = 0;
    std::uint64_t problems = 0;
};

// The live panel: a heading and one line per zone with a swatch in the zone's colour
// (24-bit ANSI colour), the channel numbers and the three levels.
std::vector<std::string> panelLines(const ChannelLevels& levels, int start, const Status& status);
// The same as one plain line, for output that is not a terminal.
std::string plainLine(const ChannelLevels& levels, int start);

// Shows the levels on a terminal, redrawn in place, or as plain lines; messages go to their
// own stream. On a terminal a message first takes the panel away, so that messages scroll
// above the panel instead of tearing it.
class TerminalView {
  public:
    // live: out is a terminal; sharedTerminal: messages go to that same terminal.
    TerminalView(std::FILE* out, std::FILE* messages, bool live, bool sharedTerminal);

    void begin(const Status& status);
    void draw(const ChannelLevels& levels, int start, const Status& status);
    void message(const std::string& text);
    // Whether the panel must be drawn even without news (a message took it away).
    bool wantsDraw() const { return live_ && drawnLines_ == 0; }
    void end();

  private:
    void erasePanel();

    std::FILE* out_;
    std::FILE* messages_;
    bool live_;
    bool sharedTerminal_;
    std::size_t drawnLines_ = 0;
};

}  // namespace rimglow::monitor
