#include <cstdlib>
#include <limits>
#include <string>

#include "common/error.h"
#include "engine/screen_source.h"

namespace rimglow::engine {

namespace {

// Stores up to this size (64 MiB) are kept however small the next zones are.
constexpr std::int64_t kKeepPixels = std::int64_t{1} << 24;

std::string tooLargeText(std::int64_t width, std::int64_t height) {
    return "Ein Erfassungsbereich von " + std::to_string(width) + " × " + std::to_string(height) +
           " Pixeln ist zu groß für den Speicher";
}

}  // namespace

std::int64_t PixelBuffer::pixelCount() const {
    if (height_ != 0 && width_ > std::numeric_limits<std::int64_t>::max() / height_) {
        return -1;
    }
    return width_ * height_;
}

std::span<std::uint32_t> PixelBuffer::pixels() {
    const std::int64_t count = pixelCount();
    if (count < 0 || count > kMaxPixels) {
        throw Error(tooLargeText(width_, height_));
    }
    // A store far larger than today's zones (left by a huge setting) is given back; ordinary
    // zones never reach the threshold, so a tick does not shrink and regrow it.
    if (count > capacity_ || (capacity_ > kKeepPixels && count < capacity_ / 4)) {
        store_.reset();  // give the old store back first: it may be what memory lacks
        capacity_ = 0;
        // calloc: large stores come as fresh zero pages, so even a big zone costs no memset,
        // and the buffer never holds uninitialised memory.
        void* memory = std::calloc(static_cast<std::size_t>(count), sizeof(std::uint32_t));
        if (memory == nullptr) {
            throw Error(tooLargeText(width_, height_));
        }
        store_.reset(static_cast<std::uint32_t*>(memory));
        capacity_ = count;
    }
    return {store_.get(), static_cast<std::size_t>(count)};
}

std::span<const std::uint32_t> PixelBuffer::pixels() const {
    const std::int64_t count = pixelCount();
    if (count <= 0 || count > capacity_) {
        return {};
    }
    return {store_.get(), static_cast<std::size_t>(count)};
}

}  // namespace rimglow::engine
