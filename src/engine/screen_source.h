#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>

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

// Where the pixels come from: the desktop on X11, another platform's screen, or a picture
// in a test. Implementations report failures as rimglow::Error.
class ScreenSource {
  public:
    virtual ~ScreenSource() = default;

    // The size of the (primary) screen, read afresh at every call so that a change of
    // resolution takes effect with the next zone.
    virtual ScreenSize screenSize() = 0;

    // Copies the screen rectangle at (x, y) of the buffer's size into the buffer, as
    // displayed. Pixels of the rectangle outside the screen read as black. The buffer has
    // pixels (width and height above 0) and its store is made when this is called, so
    // buffer.pixels() gives the place to write without allocating.
    virtual void grab(std::int64_t x, std::int64_t y, PixelBuffer& buffer) = 0;
};

}  // namespace rimglow::engine
