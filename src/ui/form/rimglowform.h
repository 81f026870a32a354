#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "engine/engine.h"
#include "engine/screen_source.h"
#include "output/connection.h"
#include "setup/key_store.h"
#include "setup/setup_values.h"
#include "ui/form/setup_view.h"
#include "ui/previews/bitmap.h"

namespace rimglow::ui {

// What the setup window needs of the platform: the screen it samples, the client connection
// to the lighting server, and the per-user settings store.
struct Backends {
    std::unique_ptr<engine::ScreenSource> screen;
    std::unique_ptr<output::Connection> idclient;
    std::unique_ptr<setup::KeyStore> store;
};

// The shortest period our timers tick at. The window was designed on a platform that raises
// every shorter period to 10 ms, and the fading speed was tuned there: the 1 ms fading tick
// must tick every 10 ms, or a fade would run ten times faster than designed.
inline constexpr int kMinTimerIntervalMs = 10;

// The setup window, the program's main window, without its toolkit: it owns everything that
// lives as long as the program (the setup values, the engine with its channel frame and
// capture buffer, the preview bitmap, the server connection and the state of the three
// timers) and carries the window's handlers and life cycle under their designed names. A
// toolkit's view (SetupView) draws the controls, forwards their events here and carries out
// what the handlers ask of it.
//
// The handlers stay thin: the rules live in the core (setup values, engine, channel commands,
// settings store). Every handler that can fail hands its error to the view's error report and
// returns, so a failing tick keeps its timer running.
class Trimglowform final : private engine::SaturationView, private engine::FrameSink {
  public:
    static constexpr int kSamplingIntervalMs = 100;  // Timer1 until the interval edit says else
    static constexpr int kFadingIntervalMs = 1;      // Timer2: as fast as the timer floor allows
    static constexpr int kDiagramIntervalMs = 250;   // Timer3
    static constexpr int kSplashHoldMs = 1000;       // the splash stays this long after the show

    // The backends must all be set. Nothing is asked of the view yet: it may still be under
    // construction. From here on the global rimglowform refers to this form.
    Trimglowform(Backends backends, SetupView& view);
    ~Trimglowform() override;

    Trimglowform(const Trimglowform&) = delete;
    Trimglowform& operator=(const Trimglowform&) = delete;

    // Called by the view once it has made its controls: shows every setup value in its
    // designed state, starts the sampling and fading timers as designed, and runs FormCreate.
    void create();

    setup::Setup& setupValues() { return setup_; }
    const engine::Engine& engine() const { return engine_; }
    const Bitmap& previewbmp() const { return previewbmp_; }

    // Life cycle, forwarded by the view.
    void FormShow();
    void FormHide();
    // false: the save failed, the window stays open. A save that failed in the store itself
    // keeps the window open once; the next close request ends the program all the same.
    bool FormClose();
    void FormDestroy();

    // Control handlers. The track bar and spin edit handlers run from their values' change
    // notifications; the view forwards the clicks and the check boxes' mouse-ups.
    void sliderrChange();
    void slidergChange();
    void sliderbChange();
    void sliderbrightnessChange();
    void slidersaturationChange();
    void sliderluminanceChange();
    void Button1Click();
    void Button2Click();
    void fadingcheckMouseUp();
    void AutoSaturationCheckMouseUp();
    void timerintervaleditChange();
    // A mouse button released on a check box: runs its mouse-up handler, if it has one.
    void checkBoxMouseUp(std::string_view checkBox);

    // Ticks, forwarded by the view's timers.
    void Timer1Timer();
    void Timer2Timer();
    void Timer3Timer();

  private:
    void FormCreate();

    // engine::SaturationView
    bool windowVisible() const override;
    void setSaturationCaption(const std::string& caption) override;
    // engine::FrameSink
    void PaintZonePreview(const engine::Frame& currentvalues) override;
    void SendChannelValues(const engine::Frame& currentvalues) override;

    void bindSetupValues();
    void showSetupValues();
    void runHandler(setup::Handler handler);
    void showPercentage(setup::Handler sliderHandler);
    void setTimerInterval(SetupView::Timer timer, int intervalMs);
    void setTimerEnabled(SetupView::Timer timer, bool enabled);

    template <class Handler>
    void guarded(Handler&& handler);

    struct TimerState {
        int intervalMs = 0;
        bool enabled = false;
    };

    SetupView& view_;
    Backends backends_;
    setup::Setup setup_;
    engine::Engine engine_;
    std::array<TimerState, 3> timers_{};
    Bitmap previewbmp_;
    std::optional<engine::Frame> shownPreviewFrame_;  // the frame PaintBox2 shows
    bool firstshow_ = false;
    bool splashShown_ = false;
    bool storeFailureReported_ = false;  // the last close request's save failed in the store
};

// The setup window from the moment its creation begins until it is destroyed. For the start-up
// code only; the form passes what its parts need to them directly.
extern Trimglowform* rimglowform;

}  // namespace rimglow::ui
