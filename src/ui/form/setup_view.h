#pragma once

#include <string_view>

#include "ui/previews/bitmap.h"

namespace rimglow::ui {

// What the setup window's form (Trimglowform) needs of a window toolkit. A view is the
// toolkit's half of the setup window; the form holds the state and every rule.
//
// A view must:
// 1. Create the window (caption kWindowCaption, fixed client area kClientSize, centred on the
//    screen) and every control in creationOrder() (window_layout.h): the window layout's rows
//    and the setup values' rows (setup::kSetupValues) with their kinds, placements, captions,
//    ranges and enabled states, in the keyboard order of tabOrder(). Controls carry their
//    designed names (`sliderr`, `Label21`, ...); the calls below name them so.
// 2. Bind each setup value's control to its value in form.setupValues(): a user's change of a
//    track bar, check box or edit field sets the value (a track bar through setPosition, so
//    that its change handler runs); a spin edit hands its text and steps to its
//    setup::SpinEdit, whose rules rewrite the text.
// 3. Forward the window's other events to the form: a mouse button released on a check box to
//    checkBoxMouseUp(name) (only the mouse: a keyboard toggle runs no handler), the buttons to
//    Button1Click() and Button2Click(), the three timers' ticks to Timer1Timer(),
//    Timer2Timer() and Timer3Timer(), the window being shown, hidden and closed to FormShow(),
//    FormHide() and FormClose() (a false result keeps the window open), and its destruction
//    to FormDestroy().
// 4. Implement the operations below. None of them calls back into the form.
class SetupView {
  public:
    enum class Timer { Timer1, Timer2, Timer3 };

    virtual ~SetupView() = default;

    // ---- Controls, by their designed names ----
    // A label's caption (a self-sizing label fits its width to the new caption).
    virtual void setCaption(std::string_view label, std::string_view caption) = 0;
    virtual void setEnabled(std::string_view control, bool enabled) = 0;
    // Shows a value that the program set: a track bar's position, a spin edit's or an edit
    // field's text (a spin edit keeps its caret), a check box's state. Runs no handler.
    virtual void showPosition(std::string_view trackBar, int position) = 0;
    virtual void showText(std::string_view control, std::string_view text) = 0;
    virtual void showChecked(std::string_view checkBox, bool checked) = 0;
    // Copies the bitmap into the paint box ("PaintBox1" or "PaintBox2") from its top-left
    // corner. The paint box shows it until the next copy; until the first it draws nothing.
    virtual void showPicture(std::string_view paintBox, const Bitmap& picture) = 0;

    // ---- Timers: ticks arrive on the user-interface thread, never overlap, never queue up ----
    // Called only with a new interval (which restarts the count of a running timer), never
    // below kMinTimerIntervalMs.
    virtual void setTimerInterval(Timer timer, int intervalMs) = 0;
    // Called only when the state changes.
    virtual void setTimerEnabled(Timer timer, bool enabled) = 0;

    // ---- The window ----
    virtual bool windowVisible() const = 0;
    // The size in device pixels of the whole monitor that shows the window.
    virtual Size monitorSize() const = 0;
    // The application's error report for a text that is ready to show (period rule applied;
    // a socket error's CR LF breaks the line). It opens after the failing handler has
    // returned, and a text whose box is still open opens no second one.
    virtual void reportError(std::string_view text) = 0;

    // ---- Start-up ----
    // Shows the splash window and paints it at once: no message loop runs yet.
    virtual void showSplash() = 0;
    // Closes the splash window and releases it.
    virtual void closeSplash() = 0;
    // Handles every pending message: paints, and delivers the timer ticks that fell due.
    virtual void processPendingEvents() = 0;
    // Blocks the user-interface thread (no message is handled meanwhile).
    virtual void wait(int milliseconds) = 0;

    // ---- While the connect button's handler waits for the server ----
    // Asked every few tens of milliseconds during the wait: takes in only what asks the
    // window to close (a close request, the end of the session) and says whether one has
    // come. It runs no handler and no tick; the view serves the request once the handler has
    // returned, and the connect ends unconnected and unreported.
    virtual bool closePending() { return false; }
};

}  // namespace rimglow::ui
