#include "platform/win32/gdi_screen_source.h"

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "common/error.h"

namespace rimglow::platform::win32 {

// The desktop window's device context, given back when the object goes.
class ScreenDc {
  public:
    ScreenDc() : window_(::GetDesktopWindow()), dc_(::GetDC(window_)) {
        if (dc_ == nullptr) {
            throw Error("Der Bildschirm kann nicht gelesen werden (kein Gerätekontext)");
        }
    }
    ~ScreenDc() { ::ReleaseDC(window_, dc_); }
    ScreenDc(const ScreenDc&) = delete;
    ScreenDc& operator=(const ScreenDc&) = delete;

    HDC get() const { return dc_; }
    engine::ScreenSize size() const {
        return {::GetDeviceCaps(dc_, HORZRES), ::GetDeviceCaps(dc_, VERTRES)};
    }

  private:
    HWND window_;
    HDC dc_;
};

namespace {

// The part [start, start + length) of [0, limit): its first index and its length (0 when
// they do not meet). Exact for every 64-bit input the engine hands over.
GdiScreenSource::Span clip(std::int64_t start, std::int64_t length, std::int64_t limit) {
    const std::int64_t first = std::max<std::int64_t>(start, 0);
    // start + length cannot overflow: the engine's rectangles come from 32-bit settings.
    const std::int64_t end = std::min<std::int64_t>(start + length, limit);
    return end > first ? GdiScreenSource::Span{first, end - first} : GdiScreenSource::Span{};
}

}  // namespace

// A memory device context with a 32-bit top-down DIB section selected into it.
class GdiScreenSource::Impl {
  public:
    Impl() : dc_(::CreateCompatibleDC(nullptr)) {
        if (dc_ == nullptr) {
            throw Error("Für die Bildschirmkopie fehlt ein Gerätekontext");
        }
    }
    ~Impl() {
        release();
        ::DeleteDC(dc_);
    }
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;

    // Makes the DIB section at least width x height. A far larger one (left by a huge zone)
    // is given back, so that ordinary zones do not keep a huge one mapped.
    void reserve(std::int64_t width, std::int64_t height) {
        const bool tooSmall = width > width_ || height > height_;
        const bool farTooLarge =
            width_ * height_ > (std::int64_t{1} << 24) && width_ * height_ > 4 * width * height;
        if (!tooSmall && !farTooLarge) {
            return;
        }
        release();
        const std::int64_t newWidth = farTooLarge ? width : std::max(width, width_);
        const std::int64_t newHeight = farTooLarge ? height : std::max(height, height_);
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof info.bmiHeader;
        info.bmiHeader.biWidth = static_cast<LONG>(newWidth);
        info.bmiHeader.biHeight = -static_cast<LONG>(newHeight);  // rows from the top down
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        void* bits = nullptr;
        bitmap_ = ::CreateDIBSection(dc_, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        if (bitmap_ == nullptr) {
            throw Error("Ein Erfassungsbereich von " + std::to_string(width) + " × " +
                        std::to_string(height) + " Pixeln ist zu groß für den Speicher");
        }
        old_ = ::SelectObject(dc_, bitmap_);
        bits_ = static_cast<std::uint32_t*>(bits);
        width_ = newWidth;
        height_ = newHeight;
    }

    HDC dc() const { return dc_; }

    const std::uint32_t* row(std::int64_t y) const { return bits_ + y * width_; }
    std::uint32_t* row(std::int64_t y) { return bits_ + y * width_; }

  private:
    void release() {
        if (bitmap_ != nullptr) {
            ::SelectObject(dc_, old_);
            ::DeleteObject(bitmap_);
        }
        bitmap_ = nullptr;
        bits_ = nullptr;
        width_ = 0;
        height_ = 0;
    }

    HDC dc_;
    HBITMAP bitmap_ = nullptr;
    HGDIOBJ old_ = nullptr;
    std::uint32_t* bits_ = nullptr;
    std::int64_t width_ = 0;
    std::int64_t height_ = 0;
};

// The part of the rectangle on the screen, copied into the DIB section at (0, 0).
struct GdiScreenSource::Copied {
    Span columns;
    Span rows;
    bool empty() const { return columns.length == 0 || rows.length == 0; }
};

// A sampling tick holds the screen's device context from its start to its end: one GetDC per
// tick instead of two per zone, since under Wine each one costs a round of its window and
// display code. A context that cannot be had at the start is not reported there: every read of
// the tick then takes a context of its own and the first one reports it, as outside a tick.
class GdiScreenSource::Tick final : public engine::ScreenTick {
  public:
    explicit Tick(GdiScreenSource& source) : source_(source) {
        try {
            held_.emplace();
        } catch (const Error&) {
            // nothing held
        }
    }

    // Asked afresh at every call, also of the held context.
    engine::ScreenSize screenSize() override { return held_ ? held_->size() : ScreenDc().size(); }

    // Also takes the size that the tick's copies clip against. Under Wine every size read
    // first brings its cache of the displays up to date, with several requests to the Wine
    // server (the window station, its flags, the displays' registry key), so the copies share
    // one read instead of making one for each zone.
    void plan(std::span<const engine::ZoneRequest> zones) override {
        rects_.clear();
        for (const engine::ZoneRequest& zone : zones) {
            rects_.push_back(zone.rect);
        }
        try {
            if (!held_) {
                held_.emplace();
            }
            size_ = held_->size();
        } catch (const Error&) {
            // nothing held: each zone asks again and the first one reports it
        }
    }

    // The zone's average straight from the DIB section, without a copy into the buffer.
    engine::Colour average(std::size_t index, engine::PixelBuffer& /*buffer*/) override {
        const engine::Rect& rect = rects_.at(index);
        const Copied part = source_.copyVisible(rect, held_ ? &*held_ : nullptr, size_);
        engine::PixelSums sums;
        for (std::int64_t r = 0; r < part.rows.length; ++r) {
            sums.add({source_.impl_->row(r), static_cast<std::size_t>(part.columns.length)});
        }
        return sums.average(static_cast<std::uint64_t>(rect.w * rect.h));
    }

  private:
    GdiScreenSource& source_;
    std::optional<ScreenDc> held_;
    std::optional<engine::ScreenSize> size_;
    std::vector<engine::Rect> rects_;
};

GdiScreenSource::GdiScreenSource() : impl_(std::make_unique<Impl>()) {}

GdiScreenSource::~GdiScreenSource() = default;

std::unique_ptr<engine::ScreenTick> GdiScreenSource::startTick() {
    return std::make_unique<Tick>(*this);
}

engine::ScreenSize GdiScreenSource::screenSize() {
    return ScreenDc().size();
}

GdiScreenSource::Copied GdiScreenSource::copyVisible(
    const engine::Rect& rect, const ScreenDc* held, const std::optional<engine::ScreenSize>& size) {
    // Outside a tick (a single grab) the context is taken for just this copy.
    std::optional<ScreenDc> own;
    const ScreenDc& screen = held != nullptr ? *held : own.emplace();
    const engine::ScreenSize clipSize = size ? *size : screen.size();
    // Outside the primary screen is black, also where another monitor lies beside it.
    Copied part{clip(rect.x, rect.w, clipSize.width), clip(rect.y, rect.h, clipSize.height)};
    if (part.empty()) {
        return part;
    }
    impl_->reserve(part.columns.length, part.rows.length);
    if (!::BitBlt(impl_->dc(), 0, 0, static_cast<int>(part.columns.length),
                  static_cast<int>(part.rows.length), screen.get(),
                  static_cast<int>(part.columns.start), static_cast<int>(part.rows.start),
                  SRCCOPY | CAPTUREBLT)) {
        return {};  // the screen cannot be read just now: the zone stays black
    }
    ::GdiFlush();  // the copy must have landed in the DIB before its memory is read
    return part;
}

void GdiScreenSource::grab(std::int64_t x, std::int64_t y, engine::PixelBuffer& buffer) {
    const std::span<std::uint32_t> pixels = buffer.pixels();
    const std::int64_t width = buffer.width();
    const Copied part = copyVisible({x, y, width, buffer.height()}, nullptr, std::nullopt);
    if (part.empty() || part.columns.length < width || part.rows.length < buffer.height()) {
        std::fill(pixels.begin(), pixels.end(), 0u);
    }
    const std::int64_t left = part.columns.start - x;
    for (std::int64_t r = 0; r < part.rows.length; ++r) {
        const std::uint32_t* from = impl_->row(r);
        std::uint32_t* to = pixels.data() + (part.rows.start - y + r) * width + left;
        std::memcpy(to, from, static_cast<std::size_t>(part.columns.length) * sizeof *from);
    }
}

}  // namespace rimglow::platform::win32
