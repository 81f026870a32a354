#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>
#include <vector>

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
// rectangle relative to the screen's top-left corner, worked out from the size that the tick's
// screenSize() returned for it. A rectangle handed to a tick always has pixels: w and h above 0
// and w * h at most PixelBuffer::kMaxPixels. It may reach beyond the screen, and the zones of
// one tick may overlap. The sampling tick uses the indexes 0 to 4; ZoneAverage called directly
// may pass any other (its s x s square at the top-left corner).
struct ZoneRequest {
    int zone = 0;
    Rect rect;
    friend bool operator==(const ZoneRequest&, const ZoneRequest&) = default;
};

// One sampling tick of a screen source, from ScreenSource::startTick() to its destruction. The
// engine uses it in this order:
//
//   1. screenSize() once for every zone, each followed by the zone's setup values;
//   2. plan(zones) at most once, with every rectangle of step 1 in zone order (never empty); a
//      tick whose first zone has no pixels ends without it;
//   3. average(i, buffer) for i = 0, 1, ... in order, each at most once, after plan().
//
// An error thrown by plan() ends the tick before any zone is computed; one thrown by
// average(i, ...) ends it at zone i. The destructor ends the tick either way and must not
// throw. A source runs one tick at a time: the next startTick() comes after this tick is gone.
//
// A tick may start the reads of all zones in plan() and collect each in average(); it may
// answer a zone without reading it when it knows that neither the rectangle nor the screen's
// pixels inside it changed since it last read that zone (it must never answer anything but
// what a fresh read at that moment gives); it may average from memory of its own with
// PixelSums. A source that receives the screen as whole frames holds one frame for the whole
// tick, so that every size and zone of a tick shows the same moment.
class ScreenTick {
  public:
    virtual ~ScreenTick() = default;

    // The size of the (primary) screen, read afresh at every call, so that a change of
    // resolution takes effect with the next zone.
    virtual ScreenSize screenSize() = 0;
    // The rectangles of the tick, before the first of them is read. `zones` lives only during
    // the call.
    virtual void plan(std::span<const ZoneRequest> zones) = 0;
    // The average colour of the planned zones[index], as averageColour() gives it for the
    // rectangle's pixels, outside parts black. `buffer` is the engine's capture buffer, free
    // to use as scratch space; its size and contents afterwards are up to the tick.
    virtual Colour average(std::size_t index, PixelBuffer& buffer) = 0;
};

// Where the pixels come from: the desktop on X11, another platform's screen, or a picture
// in a test. Implementations report failures as rimglow::Error.
//
// A backend writes two functions, screenSize() and grab(); the default tick reads every zone
// with one grab(). A backend that can do better returns a tick of its own from startTick().
class ScreenSource {
  public:
    virtual ~ScreenSource() = default;

    // A sampling tick, or none when the screen cannot be read now: a source whose picture
    // arrives later or goes away for a while (a monitor that the desktop shares, before its
    // first frame or while a lost cast is restored). Without a tick the engine reads no setup
    // value, leaves every target as it was and reports nothing. A failure the user must hear of
    // is thrown from here, once. The default is a GrabTick over this source. The tick must not
    // outlive the source.
    virtual std::unique_ptr<ScreenTick> startTick();

    // The size of the (primary) screen, read afresh at every call. This and grab() serve the
    // default tick, and CaptureZone and tests, which read outside any tick.
    virtual ScreenSize screenSize() = 0;

    // Copies the screen rectangle at (x, y) of the buffer's size into the buffer, as
    // displayed. Pixels of the rectangle outside the screen read as black. The buffer has
    // pixels (width and height above 0) and its store is made when this is called, so
    // buffer.pixels() gives the place to write without allocating.
    virtual void grab(std::int64_t x, std::int64_t y, PixelBuffer& buffer) = 0;

    // How often the sampling tick runs, whenever that changes (at least 10 ms). A source
    // that receives the screen as a stream asks for no more frames than the ticks read. The
    // default does nothing.
    virtual void setSamplingInterval(std::chrono::milliseconds /*interval*/) {}
};

// The tick of a source without one of its own: the sizes are the source's screenSize(), each
// zone is grab()bed into the engine's buffer and averaged.
class GrabTick : public ScreenTick {
  public:
    explicit GrabTick(ScreenSource& source) : source_(source) {}

    ScreenSize screenSize() override { return source_.screenSize(); }
    void plan(std::span<const ZoneRequest> zones) override;
    Colour average(std::size_t index, PixelBuffer& buffer) override;

  private:
    ScreenSource& source_;
    std::vector<Rect> rects_;
};

}  // namespace rimglow::engine
