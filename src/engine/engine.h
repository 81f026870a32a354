#pragma once

#include <string>

#include "engine/colour.h"
#include "engine/screen_source.h"
#include "setup/setup_values.h"

namespace rimglow::engine {

// What the colour correction needs of the setup window for zone 0 in automatic saturation.
// The slider itself is moved through setup.slidersaturation, whose change handler the window
// sets; this view only answers visibility and takes the label caption.
class SaturationView {
  public:
    virtual ~SaturationView() = default;
    virtual bool windowVisible() const = 0;
    virtual void setSaturationCaption(const std::string& caption) = 0;
};

// Where a finished frame goes: the zone colour preview, then the lighting server.
class FrameSink {
  public:
    virtual ~FrameSink() = default;
    virtual void PaintZonePreview(const Frame& current) = 0;
    virtual void SendChannelValues(const Frame& current) = 0;
};

// The colour sampling engine: the channel frame and the two ticks that the window's timers
// drive. Errors (an empty zone, a failed grab or send) propagate out of the tick.
class Engine {
  public:
    Engine(setup::Setup& setup, ScreenSource& screen, SaturationView& view, FrameSink& sink);

    // The sampling tick: zones 0-4 into targetvalues; without fading, copy, preview, send.
    void Timer1Timer();
    // The fading tick: every current value a step towards its target; preview, send.
    void Timer2Timer();

    // Captures, averages and corrects one zone into its three bytes of targetvalues; for
    // zone 0 in automatic saturation while the window is visible, writes label and slider.
    void ComputeZoneColour(int zone);

    const Frame& targetvalues() const { return targetvalues_; }
    const Frame& currentvalues() const { return currentvalues_; }
    PixelBuffer& capturebmp() { return capturebmp_; }

  private:
    // Corrects a zone's average and writes its three bytes of targetvalues (and, for zone 0
    // in automatic saturation while the window is visible, the label and the slider).
    void applyZoneColour(int zone, Colour average);

    setup::Setup& setup_;
    ScreenSource& screen_;
    SaturationView& view_;
    FrameSink& sink_;
    PixelBuffer capturebmp_;
    Frame targetvalues_{};
    Frame currentvalues_{};
};

// One fading step of a single channel towards its target with damping factor d (>= 2).
std::uint8_t fadeStep(std::uint8_t current, std::uint8_t target, int d);

}  // namespace rimglow::engine
