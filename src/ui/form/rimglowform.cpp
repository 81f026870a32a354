#include "ui/form/rimglowform.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <stdexcept>
#include <type_traits>

#include "common/error.h"
#include "output/channel_commands.h"
#include "setup/settings_store.h"
#include "ui/form/window_layout.h"
#include "ui/previews/previews.h"

namespace rimglow::ui {

Trimglowform* rimglowform = nullptr;

namespace {

using setup::Handler;
using Timer = SetupView::Timer;

Backends complete(Backends backends) {
    if (!backends.screen || !backends.idclient || !backends.store) {
        throw std::invalid_argument("the setup window needs a screen, a connection and a store");
    }
    return backends;
}

}  // namespace

Trimglowform::Trimglowform(Backends backends, SetupView& view)
    : view_(view),
      backends_(complete(std::move(backends))),
      engine_(setup_, *backends_.screen, *this, *this) {
    rimglowform = this;
    // A connect that waits for the server must not keep the window from closing.
    backends_.idclient->setAbandonCheck([this] { return view_.closePending(); });
}

Trimglowform::~Trimglowform() {
    if (rimglowform == this) {
        rimglowform = nullptr;
    }
}

void Trimglowform::create() {
    bindSetupValues();
    showSetupValues();
    setTimerInterval(Timer::Timer1, kSamplingIntervalMs);
    setTimerInterval(Timer::Timer2, kFadingIntervalMs);
    setTimerInterval(Timer::Timer3, kDiagramIntervalMs);
    setTimerEnabled(Timer::Timer1, true);
    setTimerEnabled(Timer::Timer2, setup_.fadingcheck.checked);
    FormCreate();
}

// ---- The setup values and their controls ---------------------------------------------------
//
// The setup values are the single store; each control shows its value and hands the user's
// changes to it. A value changed by the program (the settings store, the reset button, the
// automatic saturation) shows in its control through the value's change notification, which
// then runs the value's change handler.

void Trimglowform::bindSetupValues() {
    for (const setup::SetupValueInfo& info : setup::kSetupValues) {
        setup::visitValue(setup_, info, [this, &info](auto& value) {
            using V = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<V, setup::TrackBar>) {
                value.setOnChange([this, &info, &value] {
                    view_.showPosition(info.name, value.position());
                    runHandler(info.onChange);
                });
            } else if constexpr (std::is_same_v<V, setup::SpinEdit>) {
                value.setOnChange([this, &info, &value] {
                    view_.showText(info.name, value.text());
                    runHandler(info.onChange);
                });
            }
            // Check boxes and edit fields notify nobody: the program sets them only while
            // loading, and shows them afterwards.
        });
    }
}

void Trimglowform::showSetupValues() {
    for (const setup::SetupValueInfo& info : setup::kSetupValues) {
        setup::visitValue(setup_, info, [this, &info](const auto& value) {
            using V = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<V, setup::TrackBar>) {
                view_.showPosition(info.name, value.position());
            } else if constexpr (std::is_same_v<V, setup::SpinEdit>) {
                view_.showText(info.name, value.text());
            } else if constexpr (std::is_same_v<V, setup::CheckBox>) {
                view_.showChecked(info.name, value.checked);
            } else {
                view_.showText(info.name, value.text);
            }
        });
    }
}

void Trimglowform::runHandler(Handler handler) {
    switch (handler) {
        case Handler::none:
            return;
        case Handler::sliderrChange:
            return sliderrChange();
        case Handler::slidergChange:
            return slidergChange();
        case Handler::sliderbChange:
            return sliderbChange();
        case Handler::sliderbrightnessChange:
            return sliderbrightnessChange();
        case Handler::slidersaturationChange:
            return slidersaturationChange();
        case Handler::sliderluminanceChange:
            return sliderluminanceChange();
        case Handler::timerintervaleditChange:
            return timerintervaleditChange();
        case Handler::AutoSaturationCheckMouseUp:
            return AutoSaturationCheckMouseUp();
        case Handler::fadingcheckMouseUp:
            return fadingcheckMouseUp();
    }
}

// ---- Timers --------------------------------------------------------------------------------
//
// The form keeps each timer's interval and state and tells the view only of changes: setting
// the interval a timer already has must not restart its count (a change of the start channel
// re-applies the sampling interval at every keystroke), and switching on a running timer
// leaves its count alone.

void Trimglowform::setTimerInterval(Timer timer, int intervalMs) {
    TimerState& state = timers_[static_cast<std::size_t>(timer)];
    const int effective = std::max(intervalMs, kMinTimerIntervalMs);
    if (state.intervalMs != effective) {
        state.intervalMs = effective;
        view_.setTimerInterval(timer, effective);
        if (timer == Timer::Timer1) {
            // The screen source asks its desktop for no more frames than the ticks read.
            backends_.screen->setSamplingInterval(std::chrono::milliseconds(effective));
        }
    }
}

void Trimglowform::setTimerEnabled(Timer timer, bool enabled) {
    TimerState& state = timers_[static_cast<std::size_t>(timer)];
    if (state.enabled != enabled) {
        state.enabled = enabled;
        view_.setTimerEnabled(timer, enabled);
    }
}

template <class Handler>
void Trimglowform::guarded(Handler&& handler) {
    try {
        handler();
    } catch (const std::exception& error) {
        view_.reportError(reportText(error.what()));
    }
}

void Trimglowform::Timer1Timer() {
    guarded([this] { engine_.Timer1Timer(); });
}

void Trimglowform::Timer2Timer() {
    guarded([this] { engine_.Timer2Timer(); });
}

void Trimglowform::Timer3Timer() {
    guarded([this] {
        const std::string caption = paintLayoutDiagram(previewbmp_, view_.monitorSize(), setup_);
        view_.setCaption("Label21", caption);
        view_.showPicture("PaintBox1", previewbmp_);
    });
}

// ---- Life cycle ----------------------------------------------------------------------------

void Trimglowform::FormCreate() {
    firstshow_ = true;
    view_.showSplash();
    splashShown_ = true;
    // capturebmp lives in the engine, created empty with it.
    const setup::Placement& paintBox = windowControl("PaintBox1").place;
    previewbmp_ = Bitmap(paintBox.width, paintBox.height);
    // A failed load is reported and the window is created all the same.
    guarded([this] { setup::LoadSettings(setup_, *backends_.store); });
    showSetupValues();
}

void Trimglowform::FormShow() {
    setTimerEnabled(Timer::Timer3, true);
    if (!firstshow_) {
        return;
    }
    firstshow_ = false;
    // Paints the splash and delivers the ticks that fell due while the window was built, so
    // the first colours can be on their way while the splash is still up.
    view_.processPendingEvents();
    view_.wait(kSplashHoldMs);
    view_.closeSplash();
    splashShown_ = false;
}

void Trimglowform::FormHide() {
    setTimerEnabled(Timer::Timer3, false);
}

bool Trimglowform::FormClose() {
    try {
        setup::SaveSettings(setup_, *backends_.store);
        storeFailureReported_ = false;
        return true;
    } catch (const setup::StoreFailure& error) {
        // Nothing in the window can mend the store (the disk, its place, its rights): once the
        // user has read why, the next close request ends the program even though the setup
        // cannot be stored, so that the window can always be closed. That request tries the
        // save once more, for a cause mended outside meanwhile (space freed on the disk).
        if (storeFailureReported_) {
            return true;
        }
        storeFailureReported_ = true;
        view_.reportError(reportText(error.what()));
        return false;
    } catch (const std::exception& error) {
        // A port text that is no integer: the window stays open for the user to correct it.
        view_.reportError(reportText(error.what()));
        return false;
    }
}

void Trimglowform::FormDestroy() {
    setTimerEnabled(Timer::Timer1, false);
    setTimerEnabled(Timer::Timer2, false);
    setTimerEnabled(Timer::Timer3, false);
    if (splashShown_) {
        view_.closeSplash();
        splashShown_ = false;
    }
    // capturebmp and previewbmp go with the engine and the form.
}

// ---- Control handlers ----------------------------------------------------------------------

void Trimglowform::showPercentage(Handler sliderHandler) {
    const setup::SetupValueInfo& slider = setup::setupValueOf(sliderHandler);
    const int position =
        (setup_.*std::get<setup::TrackBar setup::Setup::*>(slider.member)).position();
    view_.setCaption(slider.percentLabel, slider.percentText(position));
}

void Trimglowform::sliderrChange() {
    showPercentage(Handler::sliderrChange);
}

void Trimglowform::slidergChange() {
    showPercentage(Handler::slidergChange);
}

void Trimglowform::sliderbChange() {
    showPercentage(Handler::sliderbChange);
}

void Trimglowform::sliderbrightnessChange() {
    showPercentage(Handler::sliderbrightnessChange);
}

void Trimglowform::slidersaturationChange() {
    showPercentage(Handler::slidersaturationChange);
}

void Trimglowform::sliderluminanceChange() {
    showPercentage(Handler::sliderluminanceChange);
}

void Trimglowform::Button1Click() {
    // The track bars in the table's order (red, green, blue, brightness, saturation,
    // luminance); a slider already at its reset position runs no change handler.
    for (const setup::SetupValueInfo& info : setup::kSetupValues) {
        if (const auto* bar = std::get_if<setup::TrackBar setup::Setup::*>(&info.member)) {
            (setup_.**bar).setPosition(info.reset);
        }
    }
}

void Trimglowform::Button2Click() {
    guarded([this] {
        try {
            view_.setEnabled("Button2", output::Button2Click(*backends_.idclient, setup_));
        } catch (const output::ConnectAbandoned&) {
            // The window closes: nothing to report, the button keeps its state.
        }
    });
}

void Trimglowform::fadingcheckMouseUp() {
    setTimerEnabled(Timer::Timer2, setup_.fadingcheck.checked);
}

void Trimglowform::AutoSaturationCheckMouseUp() {
    const bool manual = !setup_.AutoSaturationCheck.checked;
    view_.setEnabled("slidersaturation", manual);
    // The slider's caption and percentage label take the state the slider now has.
    view_.setEnabled("Label5", manual);
    view_.setEnabled(setup::setupValueOf(Handler::slidersaturationChange).percentLabel, manual);
    if (manual) {
        // While automatic saturation was on, the engine wrote its own figure here.
        slidersaturationChange();
    }
}

void Trimglowform::timerintervaleditChange() {
    setTimerInterval(Timer::Timer1, setup_.timerintervaledit.value());
}

void Trimglowform::checkBoxMouseUp(std::string_view checkBox) {
    const setup::SetupValueInfo* info = setup::findSetupValue(checkBox);
    if (info != nullptr && info->kind() == setup::ValueKind::CheckBox) {
        guarded([this, info] { runHandler(info->onChange); });
    }
}

// ---- What the engine needs of the window ---------------------------------------------------

bool Trimglowform::windowVisible() const {
    return view_.windowVisible();
}

void Trimglowform::setSaturationCaption(const std::string& caption) {
    view_.setCaption(setup::setupValueOf(Handler::slidersaturationChange).percentLabel, caption);
}

void Trimglowform::PaintZonePreview(const engine::Frame& currentvalues) {
    // The preview is a picture of the frame alone. Once the colours have settled, the fading
    // tick hands in the same frame a hundred times a second: PaintBox2 shows it already.
    if (shownPreviewFrame_ == currentvalues) {
        return;
    }
    paintZonePreview(previewbmp_, currentvalues);
    view_.showPicture("PaintBox2", previewbmp_);
    shownPreviewFrame_ = currentvalues;
}

void Trimglowform::SendChannelValues(const engine::Frame& currentvalues) {
    output::SendChannelValues(*backends_.idclient, setup_, currentvalues);
}

}  // namespace rimglow::ui
