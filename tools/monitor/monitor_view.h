#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "monitor_core.h"
#include "output.h"
#include "terminal.h"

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
    std::uint64_t unshown = 0;  // messages left out
};

// The live panel: a heading and one line per zone with a swatch in the zone's colour (as
// near as the terminal's colours come; blank without colours), the channel numbers and the
// three levels.
std::vector<std::string> panelLines(const ChannelLevels& levels, int start, const Status& status,
                                    Colours colours = Colours::kDirect);
// The same as one plain line, for output that is not a terminal.
std::string plainLine(const ChannelLevels& levels, int start);

// Lets messages through at a bounded rate: a burst, then a steady number a second.
class RateLimit {
  public:
    using Clock = std::chrono::steady_clock;
    RateLimit(double burst, double perSecond) : burst_(burst), perSecond_(perSecond) {}
    // Whether one more may go now (and counts it).
    bool take(Clock::time_point now);

  private:
    double burst_;
    double perSecond_;
    double tokens_ = -1;  // the full burst before the first message
    Clock::time_point last_{};
};

// Shows the levels on a terminal, redrawn in place, or as plain lines; messages go to their
// own stream. On a terminal a message first takes the panel away, so that messages scroll
// above the panel instead of tearing it. Nothing here waits for a reader: the panel is drawn
// only when the output has caught up, and messages beyond a few a second, or beyond what a
// reader who has stopped reading leaves room for, are left out, counted, and summed up in a
// later message.
class TerminalView {
  public:
    using Clock = std::chrono::steady_clock;
    static constexpr double kMessageBurst = 20;
    static constexpr double kMessagesPerSecond = 10;

    // live: the panel is drawn in place; sharedTerminal: messages go to that same terminal.
    TerminalView(Output& output, bool live, bool sharedTerminal,
                 Colours colours = Colours::kDirect);

    void begin(const Status& status);
    // Draws unless the output is still behind; false when it did not draw.
    bool draw(const ChannelLevels& levels, int start, const Status& status);
    void message(const std::string& text, Clock::time_point now = Clock::now());
    // Says how many messages were left out, once a message may go again.
    void catchUp(Clock::time_point now = Clock::now());
    std::uint64_t unshown() const { return unshown_; }
    // Whether the panel must be drawn even without news (a message took it away).
    bool wantsDraw() const { return live_ && drawnLines_ == 0; }
    void end();

  private:
    bool show(const std::string& text);
    void erasePanel();

    Output& output_;
    bool live_;
    bool sharedTerminal_;
    Colours colours_;
    std::size_t drawnLines_ = 0;
    RateLimit limit_{kMessageBurst, kMessagesPerSecond};
    std::uint64_t unshown_ = 0;
    std::uint64_t unshownSaid_ = 0;
};

}  // namespace rimglow::monitor
