#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

struct xcb_connection_t;

namespace rimglow::test {

// A client that keeps changing what a depth-24 display shows, as the programs of a desktop
// do: fills, images and copies on the root window, child windows made, mapped, moved,
// resized, restacked, painted, unmapped and destroyed, and the root window's background
// changed. Drawn from a seeded random sequence, so that a failing run can be repeated.
class ScreenScribbler {
  public:
    ScreenScribbler(const std::string& display, std::uint32_t seed);
    ~ScreenScribbler();
    ScreenScribbler(const ScreenScribbler&) = delete;
    ScreenScribbler& operator=(const ScreenScribbler&) = delete;

    // Carries out this many random operations and waits until the server has done them.
    // Returns a short account of them, for the message of a failing comparison.
    std::string scribble(int operations);

    // Fills the whole root window with one colour, drawn over every child window, and waits
    // until the server has done it: one frame of a full-screen animation.
    void fillScreen(std::uint32_t colour);
    // Fills one rectangle of the root window with a colour, and waits.
    void fillRect(int x, int y, int width, int height, std::uint32_t colour);
    // Makes and maps a window of one colour with a block of another in its middle, and waits;
    // returns its id.
    std::uint32_t showWindow(int x, int y, int width, int height, std::uint32_t colour);
    // Moves a window made by showWindow, and waits.
    void moveWindow(std::uint32_t window, int x, int y);

  private:
    struct Window {
        std::uint32_t id = 0;
        int x = 0, y = 0, width = 0, height = 0;
        bool mapped = false;
    };

    int random(int low, int high);  // inclusive
    std::uint32_t randomColour();
    std::string fill(bool overChildren);
    std::string putImage();
    std::string copyArea();
    std::string makeWindow();
    std::string moveWindow();
    std::string resizeWindow();
    std::string restackWindow();
    std::string toggleWindow();
    std::string destroyWindow();
    std::string paintWindow();
    std::string changeBackground();
    void sync();

    xcb_connection_t* connection_ = nullptr;
    std::uint32_t root_ = 0;
    std::uint32_t visual_ = 0;
    std::uint32_t gc_ = 0;
    int width_ = 0;
    int height_ = 0;
    std::mt19937 random_;
    std::vector<Window> windows_;
};

}  // namespace rimglow::test
