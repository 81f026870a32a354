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

// The primary monitor of an X11 display, read through XCB. Zone coordinates are relative to
// the monitor's top-left corner; whatever of a zone lies outside the monitor, the root window
// or the protocol's 16-bit coordinates reads as black.
class X11ScreenSource final : public engine::ScreenSource {
  public:
    // display as in DISPLAY; empty means $DISPLAY. `fastest` is the first method tried, the
    // later ones are the fallbacks. Throws rimglow::Error when there is no display or its
    // pixel format cannot be read exactly.
    explicit X11ScreenSource(const std::string& display = {},
                             CaptureMethod fastest = CaptureMethod::SharedMemoryFd);
    ~X11ScreenSource() override;
    X11ScreenSource(const X11ScreenSource&) = delete;
    X11ScreenSource& operator=(const X11ScreenSource&) = delete;

    // Both throw rimglow::Error when the display has gone away.
    engine::ScreenSize screenSize() override;
    void grab(std::int64_t x, std::int64_t y, engine::PixelBuffer& buffer) override;

    // The method in use (a zone that needs more shared memory than the system gives falls
    // back to GetImage for that zone alone).
    CaptureMethod method() const;

  private:
    class Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace rimglow::platform::x11
