#include "engine/engine.h"

#include <algorithm>
#include <stdexcept>
#include <string>

#include "engine/correction.h"
#include "engine/zones.h"

namespace rimglow::engine {

Engine::Engine(setup::Setup& setup, ScreenSource& screen, SaturationView& view, FrameSink& sink)
    : setup_(setup), screen_(screen), view_(view), sink_(sink) {}

void Engine::ComputeZoneColour(int zone) {
    if (zone < 0 || zone >= kZoneCount) {
        throw std::out_of_range("zone index " + std::to_string(zone) + " outside 0-4");
    }
    // A failed capture throws here, before any byte of the zone is written.
    const Colour average = ZoneAverage(zone, capturebmp_, screen_, setup_);
    const CorrectionResult result = correctColour(average, setup_);
    if (result.automatic && zone == kCentre && view_.windowVisible()) {
        // Caption first, then the slider: when the position changes, the slider's change
        // handler writes the caption again with its own figure, and that is what stays shown.
        view_.setSaturationCaption(autoSaturationCaption(result.factor));
        setup_.slidersaturation.setPosition(autoSaturationPosition(result.factor));
    }
    std::copy(result.target.begin(), result.target.end(), targetvalues_.begin() + 3 * zone);
}

void Engine::Timer1Timer() {
    // An error in one zone ends the tick there: later zones keep their old targets and
    // nothing is copied, previewed or sent.
    for (int zone = 0; zone < kZoneCount; ++zone) {
        ComputeZoneColour(zone);
    }
    if (setup_.fadingcheck.checked) {
        return;  // the fading tick takes the values over
    }
    currentvalues_ = targetvalues_;
    sink_.PaintZonePreview(currentvalues_);
    sink_.SendChannelValues(currentvalues_);
}

void Engine::Timer2Timer() {
    for (std::size_t i = 0; i < currentvalues_.size(); ++i) {
        // The damping is read anew for every byte, like every setup value at its use.
        currentvalues_[i] =
            fadeStep(currentvalues_[i], targetvalues_[i], setup_.fadingspeededit.value());
    }
    sink_.PaintZonePreview(currentvalues_);
    sink_.SendChannelValues(currentvalues_);
}

std::uint8_t fadeStep(std::uint8_t current, std::uint8_t target, int d) {
    // The edit holds d within 2..24; the guard only keeps a broken caller from dividing by 0.
    const int divisor = std::max(d, 1);
    const int difference = int{target} - int{current};
    const int step = difference / divisor;  // truncated toward zero: never overshoots
    return step == 0 ? target : static_cast<std::uint8_t>(current + step);
}

}  // namespace rimglow::engine
