#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "common/posix/unique_fd.h"
#include "platform/wayland/frame.h"

namespace rimglow::platform::wayland {

// A PipeWire video stream from one node (a screen cast), on a thread of its own. It keeps the
// newest complete frame: the buffer stays with us until a newer one has arrived, so reading
// it copies nothing and a still screen, which sends no frames, costs nothing.
//
// Shared-memory buffers are asked for; a desktop that hands out DMA-BUFs only gets them
// mapped for reading.
//
// The desktop is asked to send at most so many frames a second (see setMaxFrameRate()): a
// changing screen then costs the desktop, PipeWire and us only the frames that are read.
class PipeWireStream {
  public:
    // Called once, on the stream's thread, when the stream can deliver no more frames: the
    // node went away (compositor ended, monitor unplugged), the connection broke or the
    // stream failed. It must not call back into the stream.
    using EndedHandler = std::function<void(const std::string& reason)>;

    // `remote` is a connection to PipeWire handed over by the desktop portal (taken over and
    // closed by the stream), or none for the user's own PipeWire. `maxFrameRate`: at most so
    // many frames a second, 0 for as many as the desktop sends. Throws rimglow::Error when
    // PipeWire cannot be reached or the stream cannot be set up.
    PipeWireStream(UniqueFd remote, std::uint32_t node, EndedHandler ended, int maxFrameRate = 0);
    ~PipeWireStream();
    PipeWireStream(const PipeWireStream&) = delete;
    PipeWireStream& operator=(const PipeWireStream&) = delete;

    // Asks the desktop afresh for at most `fps` frames a second (0: no limit); the stream's
    // format is negotiated again, the newest frame stays readable meanwhile. A desktop that
    // cannot limit its rate keeps sending at its own.
    void setMaxFrameRate(int fps);

    // Runs `read` on the newest frame while the stream holds it still, and returns true; false
    // (without calling `read`) before the first frame.
    bool readNewest(const std::function<void(const FrameView&)>& read);

    // Keeps the newest frame for readPinned() until unpin() or the next pin(), while newer
    // frames go on arriving: every read of one sampling tick sees the same picture. The
    // pinned frame stays readable also when the desktop takes its buffers back. False (and
    // nothing pinned) before the first frame. For one reading thread.
    bool pin();
    // Like readNewest(), on the pinned frame; false when none is pinned.
    bool readPinned(const std::function<void(const FrameView&)>& read);
    void unpin();

    // Frames received so far, and when the first of them arrived (steady clock). The time is
    // stored before the count is raised: a count above 0 always comes with its time.
    std::uint64_t framesReceived() const { return frames_.load(std::memory_order_acquire); }
    std::optional<std::chrono::steady_clock::time_point> firstFrameTime() const;

    struct Impl;  // named here only so that PipeWire's callbacks can reach it

  private:
    std::unique_ptr<Impl> impl_;
    std::atomic<std::uint64_t> frames_{0};
    std::atomic<std::chrono::steady_clock::rep> firstFrame_{0};
};

}  // namespace rimglow::platform::wayland
