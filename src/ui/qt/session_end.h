#pragma once

#include <QObject>
#include <functional>

class QSocketNotifier;

namespace rimglow::ui {

// The end of a session: SIGTERM (what a desktop session or systemd sends at logout), SIGHUP
// (the terminal or session went away) and SIGINT (Ctrl+C in the terminal that started the
// program). The program treats each as the closing of its window: the setup is saved, then
// the program ends, as the same logout does on the designed platform.
//
// The signal handler only writes the signal's number into a pipe; the message loop reads it
// and runs the action there, like any other event, so that the save never runs inside another
// handler. Once a signal has been taken, the default actions are back: a second signal ends a
// program whose save does not come back.
class SessionEnd final : public QObject {
  public:
    // Catches the signals from now on (also before the message loop runs: they wait).
    SessionEnd();
    // Gives the signals their default actions again.
    ~SessionEnd() override;
    SessionEnd(const SessionEnd&) = delete;
    SessionEnd& operator=(const SessionEnd&) = delete;

    // The action for the first signal, run by the message loop; a signal caught before comes
    // through as soon as the loop runs. Call it once the window has been shown, so that the
    // action never runs inside the first show's handling of pending events.
    void onSignal(std::function<void(int signal)> action);

    // While a handler waits for the network (a connect): whether a signal has come that the
    // action has not taken yet. The action itself waits for the message loop, so that it
    // never runs inside the waiting handler.
    static bool signalWaiting();
    // Keeps the action from running while it lives, also when the waiting handler lets the
    // message loop take some events in; a signal that comes meanwhile waits for the loop.
    class Deferral {
      public:
        Deferral() { ++deferrals_; }
        ~Deferral() { --deferrals_; }
        Deferral(const Deferral&) = delete;
        Deferral& operator=(const Deferral&) = delete;
    };

  private:
    void take();

    std::function<void(int)> action_;
    QSocketNotifier* notifier_ = nullptr;
    bool taken_ = false;
    static inline int deferrals_ = 0;
};

}  // namespace rimglow::ui
