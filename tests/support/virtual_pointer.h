#pragma once

#include <memory>

namespace rimglow::test {

// A pointer device of our own on the test desktop's compositor (wlroots virtual pointer):
// headless sway has no input devices, so without it nothing can be clicked. Its events are
// real input: the compositor routes them to the window under the cursor as a mouse would.
// Connects to $WAYLAND_DISPLAY; throws std::runtime_error when the compositor lacks the
// protocol.
class VirtualPointer {
  public:
    VirtualPointer();
    ~VirtualPointer();
    VirtualPointer(const VirtualPointer&) = delete;
    VirtualPointer& operator=(const VirtualPointer&) = delete;

    // Moves to the output pixel (x, y) of the 1920 x 1080 layout and clicks the left button.
    void click(int x, int y);
    // Moves there without a click (to park the drawn cursor outside the zones).
    void moveTo(int x, int y);

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace rimglow::test
