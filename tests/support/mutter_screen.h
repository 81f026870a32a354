#pragma once

#include <cstdint>
#include <memory>
#include <vector>

struct sd_bus;

namespace rimglow::test {

// The screen of a headless mutter as the test GNOME desktop sees it: a screencast of the
// monitor "Meta-0" straight from mutter (org.gnome.Mutter.ScreenCast, not the portal under
// test), read through PipeWire. mutter sends a frame at the start and after each change.
class MutterScreen {
  public:
    // Starts the screencast on `bus` (the desktop's session bus); throws std::runtime_error
    // when mutter or PipeWire refuses it.
    explicit MutterScreen(sd_bus* bus);
    ~MutterScreen();
    MutterScreen(const MutterScreen&) = delete;
    MutterScreen& operator=(const MutterScreen&) = delete;

    // The last frame as R, G, B bytes, rows top to bottom (width x height of the monitor);
    // empty before the first.
    std::vector<std::uint8_t> rgb(int& width, int& height) const;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace rimglow::test
