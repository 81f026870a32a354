#include "platform/x11/capture_area.h"

#include <algorithm>
#include <limits>

namespace rimglow::platform::x11 {

namespace {

// A half-open interval [begin, end) on one axis.
struct Interval {
    std::int64_t begin = 0;
    std::int64_t end = 0;
};

// start + length, held at the largest value instead of wrapping (length is never negative).
std::int64_t saturatingEnd(std::int64_t start, std::int64_t length) {
    if (start > 0 && length > std::numeric_limits<std::int64_t>::max() - start) {
        return std::numeric_limits<std::int64_t>::max();
    }
    return start + length;
}

// The root coordinates that one axis of the zone covers on the monitor and inside the root
// window and the protocol's range; empty (begin >= end) when nothing is visible.
Interval visibleOnRoot(std::int64_t start, std::int64_t length, std::int64_t monitorStart,
                       std::int64_t monitorLength, std::int64_t rootLength) {
    // On the monitor first, in its own coordinates, where the zone's numbers live. The bounds
    // are small, so the shift to root coordinates after the clip cannot overflow.
    const std::int64_t begin = std::max<std::int64_t>(start, 0);
    const std::int64_t end =
        std::min(saturatingEnd(start, std::max<std::int64_t>(length, 0)), monitorLength);
    if (begin >= end) {
        return {};
    }
    const std::int64_t rootLimit = std::min(rootLength, kMaxRequestCoordinate + 1);
    return {std::max<std::int64_t>(begin + monitorStart, 0),
            std::min(end + monitorStart, rootLimit)};
}

}  // namespace

CaptureArea visiblePart(const engine::Rect& zone, const ScreenGeometry& screen) {
    const Interval across =
        visibleOnRoot(zone.x, zone.w, screen.monitorX, screen.monitorWidth, screen.rootWidth);
    const Interval down =
        visibleOnRoot(zone.y, zone.h, screen.monitorY, screen.monitorHeight, screen.rootHeight);
    if (across.begin >= across.end || down.begin >= down.end) {
        return {};
    }
    // The visible part lies inside the zone, so these offsets are below its width and height.
    return {across.begin,
            down.begin,
            across.end - across.begin,
            down.end - down.begin,
            across.begin - screen.monitorX - zone.x,
            down.begin - screen.monitorY - zone.y};
}

}  // namespace rimglow::platform::x11
