#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "engine/colour.h"
#include "engine/screen_source.h"
#include "setup/setup_values.h"

namespace rimglow::engine {

// The values a zone rectangle is worked out from: scan width s, edge distance o and the bar
// compensations cx, cy, all in screen pixels.
struct ZoneSettings {
    std::int64_t s = 50;
    std::int64_t o = 25;
    std::int64_t cx = 0;
    std::int64_t cy = 0;
};

// The rectangle of a zone on a W x H screen. Indexes other than 0-4 give an s x s square at
// the top-left corner.
Rect zoneRect(int zone, ScreenSize screen, const ZoneSettings& settings);

// Reads the tick's screen size, then cx (the edit only when compensate43 is ticked), cy
// (likewise for compensate169), s and o, and works out the zone's rectangle: everything afresh
// for every zone, in this order, so that a change of the screen or of the setup takes effect
// with the next zone.
ZoneRequest readZoneRequest(int zone, ScreenTick& tick, const setup::Setup& setup);

// The error text for a zone that cannot be captured: one without pixels, or one larger than
// PixelBuffer::kMaxPixels. Empty for a zone that can.
std::string zoneProblem(const ZoneRequest& request);

// readZoneRequest with the source's own screen size, then resizes the buffer (width, then
// height) and grabs the rectangle into it, outside any tick.
// A zone without pixels, or one larger than PixelBuffer::kMaxPixels, throws rimglow::Error
// naming the zone before anything is grabbed.
void CaptureZone(int zone, PixelBuffer& buffer, ScreenSource& screen, const setup::Setup& setup);

// The zone's average colour: a tick of this one zone (readZoneRequest, plan, average). Fails
// like CaptureZone, and with an error when the source has no tick to give. Whether the buffer
// holds the zone's pixels afterwards is up to the source.
Colour ZoneAverage(int zone, PixelBuffer& buffer, ScreenSource& screen, const setup::Setup& setup);

}  // namespace rimglow::engine
