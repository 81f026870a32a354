#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "platform/x11/capture_area.h"
#include "platform/x11/x_connection.h"

namespace rimglow::platform::x11 {

// A rectangle of the root window that the server drew to, in root coordinates.
struct DrawnArea {
    std::int64_t x = 0;
    std::int64_t y = 0;
    std::int64_t width = 0;
    std::int64_t height = 0;
};

// True when the area shares a pixel with one of the drawn rectangles.
bool touches(const CaptureArea& area, std::span<const DrawnArea> drawn);

// Which parts of the root window the server has drawn to (child windows included), through
// the DAMAGE extension, whose damage region is fetched through XFIXES. The server adds every
// drawing operation to the region before it carries out our next request, so a region asked
// for in one request covers everything drawn before it, and the images asked for after it
// cannot miss anything drawn before.
class DamageWatch {
  public:
    // A watch on the root window, or null when the server lacks DAMAGE 1.1 or XFIXES 2.0.
    // Throws rimglow::Error when the connection is broken.
    static std::unique_ptr<DamageWatch> start(XConnection& connection, std::uint32_t root);
    ~DamageWatch();
    DamageWatch(const DamageWatch&) = delete;
    DamageWatch& operator=(const DamageWatch&) = delete;

    // Sends the question for everything drawn since the last one; the region starts over empty
    // in the same step. Nothing is waited for. A question still unanswered is dropped.
    void ask();
    // Waits for the answer to the last question. False when it failed (then everything counts
    // as drawn); throws rimglow::Error when the connection is broken.
    bool answer(std::vector<DrawnArea>& drawn);
    // Drops the answer to an unanswered question.
    void forget();
    // The response type of the events that the damage object sends: they carry nothing we
    // need (the region is fetched instead) and are skipped.
    std::uint8_t eventType() const { return eventType_; }

  private:
    DamageWatch(XConnection& connection, std::uint32_t damage, std::uint32_t region,
                std::uint8_t eventType);

    XConnection& connection_;
    std::uint32_t damage_;
    std::uint32_t region_;
    std::uint8_t eventType_;
    bool asked_ = false;
    unsigned int question_ = 0;  // the sequence number of the fetch
};

}  // namespace rimglow::platform::x11
