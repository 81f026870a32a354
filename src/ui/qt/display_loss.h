#pragma once

#include <functional>

namespace rimglow::ui {

// The loss of the display: the X server or the Wayland compositor went away (it crashed, or
// the session ended without the signals that SessionEnd serves). Qt's platform plugins then
// end the process on the spot (X11 with exit(1), Wayland with _exit(1)) from inside the
// message loop, without returning to the program, so the setup would be lost.
//
// Both plugins say so on the message log first ("The X11 connection broke ...", "The
// Wayland connection broke ..."), and X11's exit runs the atexit functions: the action runs
// at the first of the two, once, on the user-interface thread (another thread that says it
// first waits for that thread a moment, and runs the action itself only when it does not come).
// From then on no widget may be touched (the display is gone); the action stores the setup
// through the form, which needs none.
//
// One DisplayLoss per program. While it exists the action is armed; its destruction (the
// program's ordinary end) disarms it.
class DisplayLoss {
  public:
    explicit DisplayLoss(std::function<void()> action);
    ~DisplayLoss();
    DisplayLoss(const DisplayLoss&) = delete;
    DisplayLoss& operator=(const DisplayLoss&) = delete;
};

}  // namespace rimglow::ui
