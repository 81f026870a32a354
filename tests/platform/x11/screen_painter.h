#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/colour.h"
#include "engine/screen_source.h"
#include "support/picture.h"

struct xcb_connection_t;

namespace rimglow::test {

// A test's own connection to a display: puts pictures on the root window and changes the
// RandR layout, each time waiting until the server has done it.
class ScreenPainter {
  public:
    explicit ScreenPainter(const std::string& display);
    ~ScreenPainter();
    ScreenPainter(const ScreenPainter&) = delete;
    ScreenPainter& operator=(const ScreenPainter&) = delete;

    int rootWidth() const;
    int rootHeight() const;

    // Makes the picture (of the root window's size) the root window's background.
    void show(const Picture& picture);
    // Gives the first CRTC a mode of this size at (x, y), the root window keeping its size.
    void setMonitorMode(int width, int height, int x = 0, int y = 0);
    // Makes the first output RandR's primary output.
    void setPrimaryOutput();
    // Switches the first CRTC off.
    void switchMonitorOff();
    // Resizes the root window through RandR.
    void setRootSize(int width, int height);
    // While the server is grabbed it carries out this painter's requests alone; the other
    // clients' requests wait.
    void grabServer();
    void ungrabServer();

  private:
    void sync();

    xcb_connection_t* connection_ = nullptr;
    std::uint32_t root_ = 0;
    std::uint8_t depth_ = 0;
    int bitsPerPixel_ = 0;
    int modesMade_ = 0;
};

// A picture of the given size whose every pixel is `value`.
Picture uniformPicture(int width, int height, std::uint32_t value);

// A depth-24 picture in which red, green and blue each follow a different pattern, so that
// every zone has its own average and a shifted or mirrored grab gives a different one.
Picture gradientPicture(int width, int height);

}  // namespace rimglow::test
