#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/screen_source.h"

namespace rimglow::platform::x11 {

// How pixels travel from the X server, fastest first.
enum class CaptureMethod {
    SharedMemoryFd,    // MIT-SHM 1.2: a memfd passed over the local socket
    SharedMemorySysV,  // MIT-SHM: a System V segment
    GetImage,          // plain GetImage: every pixel through the socket (remote displays)
};

// Whether a zone whose pixels did not change keeps its average from the last read.
enum class ZoneReuse {
    KeepUnchanged,  // through DAMAGE and XFIXES, where the server has them
    ReadEveryTick,  // every zone read at every tick (for comparisons and benchmarks)
};

// The primary monitor of an X11 display, read through XCB. Zone coordinates are relative to
// the monitor's top-left corner; whatever of a zone lies outside the monitor, the root window
// or the protocol's 16-bit coordinates reads as black.
//
// A sampling tick sends the requests of all its zones before it waits for the first reply, each
// zone into its own part of one shared segment (or as its own GetImage), and averages each
// zone straight from the server's memory. A zone whose rectangle and monitor are those of its
// last read, and where the server has drawn nothing since that read, keeps its average; what
// the server drew is asked for in the same round trip as the images. Every zone is read anew at
// least once a second all the same.
class X11ScreenSource final : public engine::ScreenSource {
  public:
    // display as in DISPLAY; empty means $DISPLAY. `fastest` is the first method tried, the
    // later ones are the fallbacks. Throws rimglow::Error when there is no display or its
    // pixel format cannot be read exactly.
    explicit X11ScreenSource(const std::string& display = {},
                             CaptureMethod fastest = CaptureMethod::SharedMemoryFd,
                             ZoneReuse reuse = ZoneReuse::KeepUnchanged);
    ~X11ScreenSource() override;
    X11ScreenSource(const X11ScreenSource&) = delete;
    X11ScreenSource& operator=(const X11ScreenSource&) = delete;

    // A tick whose zones go to the server together; it is never refused, a display that has
    // gone away is reported by its reads.
    std::unique_ptr<engine::ScreenTick> startTick() override;
    // Both throw rimglow::Error when the display has gone away.
    engine::ScreenSize screenSize() override;
    void grab(std::int64_t x, std::int64_t y, engine::PixelBuffer& buffer) override;

    // The method in use (a zone that needs more shared memory than the system gives falls
    // back to GetImage for that zone alone).
    CaptureMethod method() const;
    // Whether unchanged zones keep their averages: asked for, and the server has the means.
    bool keepsUnchangedZones() const;
    // How many zones the ticks have read from the server so far (kept ones not counted).
    std::uint64_t zonesRead() const;

  private:
    class Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace rimglow::platform::x11
