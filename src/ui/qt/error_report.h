#pragma once

#include <QElapsedTimer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <string_view>

class QWidget;

namespace rimglow::ui {

// The title of every error box.
inline constexpr const char* kApplicationTitle = "VELDRIX Rimglow";

// The text an error box shows for an error message: the period rule of rimglow::reportText,
// with the CR LF of socket errors turned into a plain line break for the label.
QString errorBoxText(std::string_view message);

// The application's error report: a box with the critical icon, one OK button, the title
// "VELDRIX Rimglow" and the error's text.
//
// A report is queued, never shown from inside the failing handler: the box opens at the next
// turn of the message loop, after the handler has returned, so no handler ever runs inside
// another. The box does not run a loop of its own (no exec()), so the timers keep ticking
// while it is open. While a box with a text is open or queued, the same text opens no second
// box: an error that repeats at every tick gives one box, not one per tick.
//
// The box blocks nothing: the setup window takes input and can be closed while it is open, so
// that an error that comes back at every tick can be mended in the window (or the window
// closed, which stores the setup) instead of trapping the user.
class ErrorReport {
  public:
    // Boxes belong to the owner window and go away with it.
    explicit ErrorReport(QWidget& owner) : owner_(owner) {}
    ErrorReport(const ErrorReport&) = delete;
    ErrorReport& operator=(const ErrorReport&) = delete;

    void report(std::string_view message);

    // While held (during the splash window's hold at start-up, when nothing could paint a box
    // and it would stay blank over the splash), boxes wait instead of opening; release opens
    // them at the next turn of the message loop.
    void hold();
    void release();

    // From now on reports go to standard error at once, with the program's name, instead of
    // boxes: at the end of a session, when nobody is there to read a box.
    void toStandardError() { toStandardError_ = true; }

  private:
    void queue(const QString& text);
    void open(const QString& text);
    static void print(const QString& text);

    // A box that the desktop maps before the window it belongs to is placed first: GNOME
    // centres the box and then puts the window, which may not cover it, in the screen's
    // corner beside it. So while the shown window has not been on the screen yet, boxes wait
    // for it, at most kOwnerWaitMs (a window on a hidden workspace may never be exposed).
    bool waitsForOwner();
    static constexpr int kOwnerPollMs = 20;
    static constexpr qint64 kOwnerWaitMs = 3000;

    QWidget& owner_;
    QSet<QString> active_;  // texts of the boxes that are queued or open
    QStringList held_;      // texts waiting for release, in their order
    bool holding_ = false;
    bool toStandardError_ = false;
    bool ownerExposed_ = false;  // the owner window has been on the screen once
    QElapsedTimer ownerWait_;
};

}  // namespace rimglow::ui
