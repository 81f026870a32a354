/*
 * Changes a QTimer only when the requested interval or on/off state differs from its current one,
 * so repeating a setting leaves a running timer's count alone.
 */
#include "ui/timers.h"

#include <QTimer>
#include <algorithm>

namespace rimglow::ui {

void setTimerInterval(QTimer& timer, int intervalMs) {
    const int effective = std::max(intervalMs, kMinTimerIntervalMs);
    if (timer.interval() != effective) {
        timer.setInterval(effective);
    }
}

void setTimerEnabled(QTimer& timer, bool enabled) {
    if (enabled && !timer.isActive()) {
        timer.start();
    } else if (!enabled && timer.isActive()) {
        timer.stop();
    }
}

}  // namespace rimglow::ui
