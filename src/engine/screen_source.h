#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>

#include "engine/colour.h"

namespace rimglow::engine {

// Width and height of the screen in pixels.
struct ScreenSize {
    std::int32_t width = 0;
    std::int32_t height = 0;
};

// A rectangle in screen pixels. 64-bit, so that the zone arithmetic on setup values near
// 2147483647 never wraps; such rectangles come out empty or off the screen.
struct Rect {
    std::int64_t x = 0;
    std::int64_t y = 0;
    std::int64_t w = 0;
    std::int64_t h = 0;
    friend bool operator==(const Rect&, const Rect&) = default;
};

// The capture buffer: w x h pixels of 32 bits, rows top to bottom, each pixel blue in bits
// 0-7, green 8-15, red 16-23, bits 24-31 ignored. One buffer serves every zone and keeps the
// size of the zone captured last.
//
// The store is kept across size changes and only grows, so that the five zones of every tick
// reuse memory that is already mapped instead of faulting in fresh pages each time. It is
// allocated when the pixels are first asked for, not on each resize: setting the width before
// the height never builds a transient store of the new width times the old height.
class PixelBuffer {
  public:
    // The largest store the buffer makes: 2^28 pixels (1 GiB), a 16384 x 16384 screen. A zone
    // beyond that is refused with an error instead of risking the whole memory of the machine.
    static constexpr std::int64_t kMaxPixels = std::int64_t{1} << 28;

    std::int64_t width() const { return width_; }
    std::int64_t height() const { return height_; }
    // Set the width keeping the height, or the height keeping the width; a negative value
    // counts as 0. The pixels are unspecified after a size change until the next grab writes
    // them (they are stale pixels of an earlier zone, never uninitialised memory).
    void setWidth(std::int64_t width) { width_ = std::max<std::int64_t>(width, 0); }
    void setHeight(std::int64_t height) { height_ = std::max<std::int64_t>(height, 0); }
    bool hasPixels() const { return width_ > 0 && height_ > 0; }
    // width() * height(), or -1 when the product does not fit in 64 bits.
    std::int64_t pixelCount() const;

    // Row-major pixels, width() * height() of them (empty without a pixel store). Makes the
    // store when it is too small; throws rimglow::Error when it would exceed kMaxPixels or
    // does not fit in memory.
    std::span<std::uint32_t> pixels();
    // The pixels of a buffer whose store has been made (by pixels() or a grab); empty before.
    std::span<const std::uint32_t> pixels() const;
    std::uint32_t pixel(std::int64_t x, std::int64_t y) const { return pixels()[y * width_ + x]; }

  private:
    struct FreeStore {
        void operator()(std::uint32_t* store) const { std::free(store); }
    };

    std::int64_t width_ = 0;
    std::int64_t height_ = 0;
    std::int64_t capacity_ = 0;
    std::unique_ptr<std::uint32_t[], FreeStore> store_;
};

// Component sums of BGRX pixels (blue bits 0-7, green 8-15, red 16-23, bits 24-31 ignored),
// exact for any pixel count. A backend that holds a zone's pixels in memory of its own (a
// segment shared with the display server, a frame of a video stream) adds them here row by row
// and takes the average without copying them into a PixelBuffer first.
class PixelSums {
  public:
    void add(std::span<const std::uint32_t> pixels);
    // The average over `count` pixels, each component's sum divided by count and rounded down.
    // Pixels of the zone that were never added count as black, so a zone partly off the screen
    // adds only its visible part and passes the zone's full pixel count. count must be above 0.
    Colour average(std::uint64_t count) const;

  private:
    std::uint64_t red_ = 0;
    std::uint64_t green_ = 0;
    std::uint64_t blue_ = 0;
};

// The average colour of BGRX pixels, each component rounded down. Exact for any count.
// An empty run gives 0; zones without pixels fail before they are averaged.
Colour averageColour(std::span<const std::uint32_t> pixels);

// One zone of a sampling tick: its index (0 centre, 1 left, 2 top, 3 right, 4 bottom) and its
// rectangle relative to the screen's top-left corner, worked out from the size that
// screenSize() returned for it. A rectangle handed to a backend always has pixels: w and h
// above 0 and w * h at most PixelBuffer::kMaxPixels. It may reach beyond the screen, and the
// zones of one tick may overlap. The sampling tick uses the indexes 0 to 4; ZoneAverage called
// directly may pass any other (its s x s square at the top-left corner).
struct ZoneRequest {
    int zone = 0;
    Rect rect;
    friend bool operator==(const ZoneRequest&, const ZoneRequest&) = default;
};

// Where the pixels come from: the desktop on X11, another platform's screen, or a picture
// in a test. Implementations report failures as rimglow::Error.
//
// A backend writes two functions, screenSize() and grab(); everything else has a working
// default. A backend that can do better overrides the tick functions below.
//
// The sampling tick. The engine works out the tick's zones first and reads them afterwards:
//
//   0. available(): false ends the tick at once, before anything else.
//   1. For zone 0, 1, 2, 3, 4 in turn: screenSize(), then the zone's setup values, then its
//      rectangle. A zone without pixels (or too large) stops this step: it and the zones
//      after it are not handed over, and the tick ends with its error after step 4.
//   2. beginTick(zones): every rectangle of step 1, in zone order (never an empty list).
//   3. zoneAverage(i, zones[i], buffer) for i = 0, 1, ... in order, each at most once.
//   4. endTick(), always after beginTick, also when a call of steps 2 or 3 threw.
//
// Between beginTick() and endTick() the engine calls nothing else of the source. An error
// thrown by beginTick() ends the tick before any zone is computed; one thrown by
// zoneAverage(i, ...) ends it at zone i, the zones before it keep what they computed. Either
// way the next tick starts again with step 1, so a backend must accept a new beginTick() while
// replies of an earlier tick are still outstanding. The engine's single-zone operations
// (ZoneAverage, ComputeZoneColour) are ticks of one zone; CaptureZone and tests call grab()
// outside any tick.
//
// What a backend may do with the tick:
//   - start the reads of all zones in beginTick() and collect each in zoneAverage(), so that
//     several requests are in flight together instead of one round trip per zone;
//   - return a zone's average without reading it, when it knows that neither the rectangle
//     nor the screen's pixels inside it changed since it last read that zone (the average of
//     the same pixels is the same colour). It must never return anything but what a fresh
//     read at that moment would give;
//   - average straight from its own memory with PixelSums instead of filling the buffer;
//   - take the picture once per tick: a source that receives the screen as whole frames
//     keeps the frame that is newest at available() (or, in a tick without it, at the first
//     screenSize() or beginTick()) and answers the tick's screenSize() and zones from it until
//     endTick(), so that all zones of a tick show the same moment. A tick that ends before
//     beginTick() (its first zone has no pixels) keeps that frame until the next available().
class ScreenSource {
  public:
    virtual ~ScreenSource() = default;

    // Whether the screen can be read at this sampling tick. A source whose picture arrives
    // later or goes away for a while (a monitor that the desktop shares, before its first
    // frame or while a lost cast is restored) answers false: the tick then ends at once,
    // reads no setup value, leaves every target as it was and reports nothing. A failure the
    // user must hear of is thrown from here, once, and ends the tick the same way. The
    // default is always true.
    virtual bool available() { return true; }

    // The size of the (primary) screen, read afresh at every call so that a change of
    // resolution takes effect with the next zone.
    virtual ScreenSize screenSize() = 0;

    // Copies the screen rectangle at (x, y) of the buffer's size into the buffer, as
    // displayed. Pixels of the rectangle outside the screen read as black. The buffer has
    // pixels (width and height above 0) and its store is made when this is called, so
    // buffer.pixels() gives the place to write without allocating.
    virtual void grab(std::int64_t x, std::int64_t y, PixelBuffer& buffer) = 0;

    // The rectangles of the tick, before the first of them is read. `zones` lives only during
    // the call. The default does nothing.
    virtual void beginTick(std::span<const ZoneRequest> zones);

    // The average colour of zones[index] of the current tick (`zone` is that request), as
    // averageColour() gives it for the rectangle's pixels read now, outside parts black.
    // `buffer` is the engine's capture buffer, free to use as scratch space; its size and
    // contents afterwards are up to the backend. The default sizes the buffer to the
    // rectangle, grab()s into it and averages it: a backend without tick functions of its own
    // reads every zone with one grab(), as before.
    virtual Colour zoneAverage(std::size_t index, const ZoneRequest& zone, PixelBuffer& buffer);

    // The end of the tick begun last; runs also after an error and must not throw. The
    // default does nothing.
    virtual void endTick() noexcept;

    // How often the sampling tick runs, whenever that changes (at least 10 ms). A source
    // that receives the screen as a stream asks for no more frames than the ticks read. The
    // default does nothing.
    virtual void setSamplingInterval(std::chrono::milliseconds /*interval*/) {}
};

}  // namespace rimglow::engine
