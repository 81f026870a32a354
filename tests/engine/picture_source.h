#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "engine/screen_source.h"

namespace rimglow::engine::test {

// A screen held in memory: a picture of known BGRX pixels. Grabs copy the rectangle as the
// desktop backend does; parts outside the picture read as black. It records every grab and
// every tick so that tests can see which rectangles were taken and in which order.
//
// It is the simplest kind of source: screenSize() and grab() only, every zone of a tick read
// through the default GrabTick. The tick's plan and end are merely recorded.
class PictureSource : public ScreenSource {
  public:
    PictureSource(std::int32_t width, std::int32_t height, std::uint32_t fill = 0)
        : width_(width),
          height_(height),
          pixels_(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), fill) {}

    // Pixel word from red, green, blue: blue in bits 0-7, green 8-15, red 16-23.
    static constexpr std::uint32_t bgrx(int red, int green, int blue, int x = 0) {
        return static_cast<std::uint32_t>(blue) | (static_cast<std::uint32_t>(green) << 8) |
               (static_cast<std::uint32_t>(red) << 16) | (static_cast<std::uint32_t>(x) << 24);
    }

    void set(std::int32_t x, std::int32_t y, std::uint32_t pixel) { pixels_[index(x, y)] = pixel; }
    void fill(const Rect& r, std::uint32_t pixel) {
        for (std::int64_t y = r.y; y < r.y + r.h; ++y) {
            for (std::int64_t x = r.x; x < r.x + r.w; ++x) {
                set(static_cast<std::int32_t>(x), static_cast<std::int32_t>(y), pixel);
            }
        }
    }
    void resizeScreen(std::int32_t width, std::int32_t height) {
        width_ = width;
        height_ = height;
        pixels_.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0);
    }

    std::unique_ptr<ScreenTick> startTick() override {
        if (onAvailable) {
            calls.push_back("available");
            if (!onAvailable()) {
                return nullptr;
            }
        }
        return std::make_unique<RecordingTick>(*this);
    }

    ScreenSize screenSize() override {
        ++sizeReads;
        calls.push_back("size");
        if (onSizeRead) {
            onSizeRead();
        }
        return {width_, height_};
    }

    void grab(std::int64_t x, std::int64_t y, PixelBuffer& buffer) override {
        grabs.push_back({x, y, buffer.width(), buffer.height()});
        calls.push_back("grab");
        const std::span<std::uint32_t> out = buffer.pixels();
        for (std::int64_t row = 0; row < buffer.height(); ++row) {
            for (std::int64_t col = 0; col < buffer.width(); ++col) {
                const std::int64_t sx = x + col;
                const std::int64_t sy = y + row;
                const bool inside = sx >= 0 && sy >= 0 && sx < width_ && sy < height_;
                out[static_cast<std::size_t>(row * buffer.width() + col)] =
                    inside ? pixels_[index(static_cast<std::int32_t>(sx),
                                           static_cast<std::int32_t>(sy))]
                           : 0;
            }
        }
    }

    std::vector<Rect> grabs;
    std::vector<std::vector<ZoneRequest>> ticks;  // the rectangles handed over, tick by tick
    std::vector<std::string> calls;               // "size", "begin", "grab", "end" in order
    int sizeReads = 0;
    std::function<void()> onSizeRead;   // runs at every size read, before the size is returned
    std::function<bool()> onAvailable;  // whether a tick starts (recorded in calls); unset: yes

  private:
    // The default tick, with its plan recorded as "begin" and, after a plan, its end as "end".
    class RecordingTick : public GrabTick {
      public:
        explicit RecordingTick(PictureSource& source) : GrabTick(source), source_(source) {}
        ~RecordingTick() override {
            if (planned_) {
                source_.calls.push_back("end");
            }
        }
        RecordingTick(const RecordingTick&) = delete;
        RecordingTick& operator=(const RecordingTick&) = delete;
        void plan(std::span<const ZoneRequest> zones) override {
            planned_ = true;
            source_.ticks.emplace_back(zones.begin(), zones.end());
            source_.calls.push_back("begin");
            GrabTick::plan(zones);
        }

      private:
        PictureSource& source_;
        bool planned_ = false;
    };

    std::size_t index(std::int32_t x, std::int32_t y) const {
        return static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) +
               static_cast<std::size_t>(x);
    }

    std::int32_t width_;
    std::int32_t height_;
    std::vector<std::uint32_t> pixels_;
};

}  // namespace rimglow::engine::test
