#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "engine/screen_source.h"

namespace rimglow::platform::win32 {

class ScreenDc;

// The primary screen through GDI, as displayed (layered windows included), read through the
// desktop window's device context (GetDesktopWindow, GetDC). A sampling tick takes that
// context once, at its start, and gives it back at its end; any other read takes one for just
// that call and gives it back before it returns. The screen's size is what the context reports
// (GetDeviceCaps with HORZRES and VERTRES), asked at every screenSize() call and once more when
// the tick's zones are planned, for all copies of the tick; a copy takes the part of the zone
// that lies on the screen with BitBlt (SRCCOPY | CAPTUREBLT) into a 32-bit top-down DIB
// section, and the rest of the zone reads as black. The DIB section is kept from zone to zone
// and only made anew when a zone needs a larger one. In a tick each zone is averaged straight
// from the DIB section, with the same colour as grab() and averageColour() give.
class GdiScreenSource final : public engine::ScreenSource {
  public:
    GdiScreenSource();
    ~GdiScreenSource() override;
    GdiScreenSource(const GdiScreenSource&) = delete;
    GdiScreenSource& operator=(const GdiScreenSource&) = delete;

    // Never none: a device context that cannot be had is reported by the tick's reads.
    std::unique_ptr<engine::ScreenTick> startTick() override;
    // Throws rimglow::Error when the screen's device context cannot be had. Asked afresh at
    // every call, also of a context held for the tick.
    engine::ScreenSize screenSize() override;
    // Throws rimglow::Error when the device context or the DIB section cannot be had. A copy
    // that the system refuses (while the secure desktop or the lock screen is up) is not an
    // error: the zone then reads as black, so the lamps go dark instead of keeping stale
    // colours, and no report pops up at every tick.
    void grab(std::int64_t x, std::int64_t y, engine::PixelBuffer& buffer) override;

    // A run [start, start + length) of columns or rows.
    struct Span {
        std::int64_t start = 0;
        std::int64_t length = 0;
    };

  private:
    struct Copied;
    class Tick;
    // Copies the part of rect that lies on the screen into the DIB section at (0, 0), through
    // the tick's device context or, without one, one held for just this; clipped to the tick's
    // size or, without one, the context's; nothing when the copy was refused.
    Copied copyVisible(const engine::Rect& rect, const ScreenDc* held,
                       const std::optional<engine::ScreenSize>& size);

    class Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace rimglow::platform::win32
