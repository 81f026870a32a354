#pragma once

#include <QImage>
#include <QPointer>
#include <QWidget>
#include <memory>
#include <optional>
#include <string>

#include "engine/engine.h"
#include "engine/screen_source.h"
#include "output/connection.h"
#include "setup/key_store.h"
#include "setup/setup_values.h"
#include "ui/controls.h"
#include "ui/error_report.h"

class QTimer;

namespace rimglow::ui {

class Tsplashscreenform;

// What the setup window needs of the platform: the screen it samples, the client connection
// to the lighting server, and the per-user settings store.
struct Backends {
    std::unique_ptr<engine::ScreenSource> screen;
    std::unique_ptr<output::Connection> idclient;
    std::unique_ptr<setup::KeyStore> store;
};

// The setup window, the program's main window. It owns everything that lives as long as the
// program: the setup values and their controls, the engine with its channel frame and capture
// buffer, the preview bitmap, the three timers and the server connection.
//
// The handlers keep the designed names and stay thin: the rules live in the core (setup
// values, engine, channel commands, settings store). Every handler that can fail runs through
// guarded(), which hands the error to the error report and returns, so a failing tick keeps
// its timer running and no error box opens inside a handler.
class Trimglowform final : public QWidget,
                           private engine::SaturationView,
                           private engine::FrameSink {
  public:
    static constexpr int kClientWidth = 800;
    static constexpr int kClientHeight = 505;
    static constexpr int kSamplingIntervalMs = 100;  // Timer1 until the interval edit says else
    static constexpr int kFadingIntervalMs = 1;      // Timer2: as fast as the timer floor allows
    static constexpr int kDiagramIntervalMs = 250;   // Timer3
    static constexpr int kSplashHoldMs = 1000;       // the splash stays this long after the show

    // Creates the window with every control in its designed state, starts the sampling and
    // fading timers, and runs FormCreate (splash window, bitmaps, stored setup). The backends
    // must all be set.
    explicit Trimglowform(Backends backends);
    ~Trimglowform() override;

    Trimglowform(const Trimglowform&) = delete;
    Trimglowform& operator=(const Trimglowform&) = delete;

    setup::Setup& setupValues() { return setup_; }
    const engine::Engine& engine() const { return engine_; }
    const QImage& previewbmp() const { return previewbmp_; }

  protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

  private:
    // Life cycle.
    void FormCreate();
    void FormShow();
    void FormHide();
    bool FormClose();
    void FormDestroy();

    // Control handlers.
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

    // Ticks.
    void Timer1Timer();
    void Timer2Timer();
    void Timer3Timer();

    // engine::SaturationView
    bool windowVisible() const override;
    void setSaturationCaption(const std::string& caption) override;
    // engine::FrameSink
    void PaintZonePreview(const engine::Frame& currentvalues) override;
    void SendChannelValues(const engine::Frame& currentvalues) override;

    void setUpWindow();
    void showPictures();
    void bindControls();
    void bindTrackBar(QSlider* bar, setup::TrackBar& value, void (Trimglowform::*handler)());
    void bindSpinEdit(SpinEditWidget* edit, setup::SpinEdit& value, bool setsInterval);
    void bindCheckBox(MouseUpCheckBox* box, setup::CheckBox& value);
    void bindEditField(QLineEdit* edit, setup::EditField& value);
    void showSetupValues();
    void startTimers();
    QTimer* makeTimer(const char* name, void (Trimglowform::*handler)());

    template <class Handler>
    void guarded(Handler&& handler);

    Backends backends_;
    setup::Setup setup_;
    engine::Engine engine_;
    ErrorReport errors_;
    Controls c_;
    QTimer* Timer1_ = nullptr;
    QTimer* Timer2_ = nullptr;
    QTimer* Timer3_ = nullptr;
    QImage previewbmp_;
    std::optional<engine::Frame> shownPreviewFrame_;  // the frame PaintBox2 shows
    QPointer<Tsplashscreenform> splash_;
    bool firstshow_ = false;
};

// The setup window from the moment its creation begins until it is destroyed, and the splash
// window from its creation in FormCreate until the first show releases it. Views for the
// start-up code only; the window passes what its parts need to them directly.
extern Trimglowform* rimglowform;
extern Tsplashscreenform* splashscreenform;

}  // namespace rimglow::ui
