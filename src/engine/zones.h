#pragma once

#include <cstdint>
#include <span>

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

// Reads screen size, then cx (the edit only when compensate43 is ticked), cy (likewise for
// compensate169), s and o, works out the rectangle, resizes the buffer (width, then height)
// and grabs it. A zone without pixels, or one larger than PixelBuffer::kMaxPixels, throws
// rimglow::Error naming the zone before anything is grabbed.
void CaptureZone(int zone, PixelBuffer& buffer, ScreenSource& screen, const setup::Setup& setup);

// The average colour of BGRX pixels, each component rounded down. Exact for any count.
// An empty run gives 0; zones without pixels fail in CaptureZone before they are averaged.
Colour averageColour(std::span<const std::uint32_t> pixels);

// CaptureZone into the buffer, then averageColour of its pixels.
Colour ZoneAverage(int zone, PixelBuffer& buffer, ScreenSource& screen, const setup::Setup& setup);

}  // namespace rimglow::engine
