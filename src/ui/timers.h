#pragma once

class QTimer;

namespace rimglow::ui {

// The shortest period our timers tick at. The window was designed on a platform that raises
// every shorter period to 10 ms, and the fading speed was tuned there: the 1 ms fading tick
// must tick every 10 ms, or a fade would run ten times faster than designed.
inline constexpr int kMinTimerIntervalMs = 10;

// Sets the interval, raised to the floor above. Setting the interval the timer already has
// does nothing: QTimer::setInterval would restart the count of a running timer, and a change
// of the start channel re-applies the sampling interval at every keystroke.
void setTimerInterval(QTimer& timer, int intervalMs);

// Switches the timer on or off. Switching on a running timer leaves its count alone.
void setTimerEnabled(QTimer& timer, bool enabled);

}  // namespace rimglow::ui
