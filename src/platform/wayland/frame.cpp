#include "platform/wayland/frame.h"

#include <algorithm>
#include <cstring>
#include <span>

namespace rimglow::platform::wayland {

void copyRect(const FrameView& frame, std::int64_t x, std::int64_t y, engine::PixelBuffer& buffer) {
    const std::int64_t w = buffer.width();
    const std::int64_t h = buffer.height();
    const std::span<std::uint32_t> pixels = buffer.pixels();
    // The part of the rectangle on the frame, in frame coordinates. No sum here can overflow:
    // a rectangle with pixels is at most 2^28 pixels wide and its corner comes from 32-bit
    // setup values.
    const std::int64_t left = std::clamp<std::int64_t>(x, 0, frame.width);
    const std::int64_t right = std::clamp<std::int64_t>(x + w, 0, frame.width);
    const std::int64_t top = std::clamp<std::int64_t>(y, 0, frame.height);
    const std::int64_t bottom = std::clamp<std::int64_t>(y + h, 0, frame.height);
    if (left >= right || top >= bottom) {
        std::fill(pixels.begin(), pixels.end(), 0u);
        return;
    }
    const std::int64_t inside = right - left;
    const std::int64_t before = left - x;  // black columns on the left of each row
    const std::int64_t after = w - before - inside;
    const bool asIs = frame.format->redShift == 16 && frame.format->greenShift == 8 &&
                      frame.format->blueShift == 0 && frame.format->bits == 8;
    std::uint32_t* target = pixels.data();
    for (std::int64_t row = y; row < y + h; ++row, target += w) {
        if (row < top || row >= bottom) {
            std::fill_n(target, w, 0u);
            continue;
        }
        std::fill_n(target, before, 0u);
        const std::uint8_t* source = frame.data + row * frame.stride + left * 4;
        if (asIs) {
            // The engine's own layout: the padding byte is ignored by the averaging.
            std::memcpy(target + before, source, static_cast<std::size_t>(inside) * 4);
        } else {
            convertPixels(*frame.format, source, target + before, static_cast<std::size_t>(inside));
        }
        std::fill_n(target + before + inside, after, 0u);
    }
}

engine::Colour averageRect(const FrameView& frame, const engine::Rect& rect,
                           std::vector<std::uint32_t>& scratch) {
    engine::PixelSums sums;
    const std::int64_t left = std::clamp<std::int64_t>(rect.x, 0, frame.width);
    const std::int64_t right = std::clamp<std::int64_t>(rect.x + rect.w, 0, frame.width);
    const std::int64_t top = std::clamp<std::int64_t>(rect.y, 0, frame.height);
    const std::int64_t bottom = std::clamp<std::int64_t>(rect.y + rect.h, 0, frame.height);
    const bool asIs = frame.format->redShift == 16 && frame.format->greenShift == 8 &&
                      frame.format->blueShift == 0 && frame.format->bits == 8;
    const auto inside = static_cast<std::size_t>(std::max<std::int64_t>(right - left, 0));
    for (std::int64_t row = top; row < bottom && inside > 0; ++row) {
        const std::uint8_t* source = frame.data + row * frame.stride + left * 4;
        if (asIs && reinterpret_cast<std::uintptr_t>(source) % alignof(std::uint32_t) == 0) {
            // Mapped memory of the stream: the engine's own layout, summed where it lies.
            sums.add({reinterpret_cast<const std::uint32_t*>(source), inside});
        } else {
            scratch.resize(inside);
            convertPixels(*frame.format, source, scratch.data(), inside);
            sums.add(scratch);
        }
    }
    // Pixels outside the frame count as black: in the count, not in the sums.
    return sums.average(static_cast<std::uint64_t>(rect.w) * static_cast<std::uint64_t>(rect.h));
}

}  // namespace rimglow::platform::wayland
