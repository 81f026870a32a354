#include "engine/engine.h"

#include <algorithm>
#include <array>
#include <memory>
#include <stdexcept>
#include <string>

#include "common/error.h"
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
    applyZoneColour(zone, ZoneAverage(zone, capturebmp_, screen_, setup_));
}

void Engine::applyZoneColour(int zone, Colour average) {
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
    std::unique_ptr<ScreenTick> tick = screen_.startTick();
    if (tick == nullptr) {
        return;  // no picture at this tick: the lamps keep what they show
    }
    // All rectangles first, each zone reading the screen size and its setup values afresh, so
    // that the source can have every zone on its way before the first is read. A zone without
    // pixels stops the planning: the zones before it are still computed, then its error ends
    // the tick, and later zones keep their old targets.
    std::array<ZoneRequest, kZoneCount> zones;
    std::size_t planned = 0;
    std::string problem;
    Rect failed;
    for (int zone = 0; zone < kZoneCount && problem.empty(); ++zone) {
        const ZoneRequest request = readZoneRequest(zone, *tick, setup_);
        problem = zoneProblem(request);
        if (problem.empty()) {
            zones[planned++] = request;
        } else {
            failed = request.rect;
        }
    }
    if (planned > 0) {
        tick->plan(std::span(zones.data(), planned));
        for (std::size_t i = 0; i < planned; ++i) {
            applyZoneColour(zones[i].zone, tick->average(i, capturebmp_));
        }
    }
    tick.reset();  // the tick ends before its error is reported
    if (!problem.empty()) {
        // The capture buffer takes the failed zone's size, as a capture of it would.
        capturebmp_.setWidth(failed.w);
        capturebmp_.setHeight(failed.h);
        throw Error(problem);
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
