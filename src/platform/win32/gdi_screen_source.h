#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "engine/screen_source.h"

namespace rimglow::platform::win32 {

// The primary screen through GDI, as displayed (layered windows included), read through the
// desktop window's device context (GetDesktopWindow, GetDC). A sampling tick takes it once, at
// available() (or at beginTick() in a tick without it), and gives it back at endTick(); a tick
// that ends before beginTick() leaves it held until the next available(). Any other read uses
// a context held so, or takes one for just that call and gives it back before it returns. The
// screen's size is what that context reports (GetDeviceCaps with HORZRES and VERTRES), asked
// at every screenSize() call and once more at beginTick() for all copies of the tick; a grab
// copies the part of the zone that lies on the screen with BitBlt (SRCCOPY | CAPTUREBLT) into
// a 32-bit top-down DIB section, and the rest of the zone reads as black. The DIB section is
// kept from zone to zone and only made anew when a zone needs a larger one. In a sampling tick
// each zone is averaged straight from the DIB section.
class GdiScreenSource final : public engine::ScreenSource {
  public:
    GdiScreenSource();
    ~GdiScreenSource() override;
    GdiScreenSource(const GdiScreenSource&) = delete;
    GdiScreenSource& operator=(const GdiScreenSource&) = delete;

    // Takes the screen's device context for the tick; always true. A context that cannot be
    // had is reported by the tick's first read, as outside a tick.
    bool available() override;
    // Throws rimglow::Error when the screen's device context cannot be had. Asked afresh at
    // every call, also of a context held for the tick.
    engine::ScreenSize screenSize() override;
    // Throws rimglow::Error when the device context or the DIB section cannot be had. A copy
    // that the system refuses (while the secure desktop or the lock screen is up) is not an
    // error: the zone then reads as black, so the lamps go dark instead of keeping stale
    // colours, and no report pops up at every tick.
    void grab(std::int64_t x, std::int64_t y, engine::PixelBuffer& buffer) override;
    // The zone's average straight from the DIB section, without a copy into the buffer; the
    // same colour as grab() and averageColour() give. Fails and reads black as grab() does.
    engine::Colour zoneAverage(std::size_t index, const engine::ZoneRequest& zone,
                               engine::PixelBuffer& buffer) override;
    // Takes the screen's device context when available() did not, and the size that the
    // tick's copies clip against. A context that cannot be had is reported by the zone that
    // needs it.
    void beginTick(std::span<const engine::ZoneRequest> zones) override;
    // Gives the tick's device context back.
    void endTick() noexcept override;

    // A run [start, start + length) of columns or rows.
    struct Span {
        std::int64_t start = 0;
        std::int64_t length = 0;
    };

  private:
    struct Copied;
    // Copies the part of rect that lies on the screen into the DIB section at (0, 0), through
    // the tick's device context or, outside a tick, one held for just this; nothing when the
    // copy was refused.
    Copied copyVisible(const engine::Rect& rect);

    class Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace rimglow::platform::win32
