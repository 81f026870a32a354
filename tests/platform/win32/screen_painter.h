#pragma once

#include <windows.h>

#include <cstdint>
#include <vector>

#include "engine/screen_source.h"

namespace rimglow::test {

// Paints the whole Windows screen from a test: a topmost borderless window over the primary
// screen, black, with coloured rectangles and pixel patterns on it. show() returns once the
// painting can be read back from the screen.
class ScreenPainter {
  public:
    ScreenPainter();
    ~ScreenPainter();
    ScreenPainter(const ScreenPainter&) = delete;
    ScreenPainter& operator=(const ScreenPainter&) = delete;

    // A rectangle in one colour (red, green, blue), painted over what came before.
    void fill(const engine::Rect& rect, int red, int green, int blue);
    // A rectangle whose every pixel differs from its neighbours: see patternPixel.
    void pattern(const engine::Rect& rect);
    // Throws away everything painted: the screen is black again.
    void clear();
    // Puts the painting on the screen and waits until it reads back; throws when it does not
    // within a few seconds.
    void show();

    // The BGRX word of the pattern at screen pixel (x, y).
    static std::uint32_t patternPixel(std::int64_t x, std::int64_t y);
    // The BGRX word of a colour.
    static std::uint32_t bgrx(int red, int green, int blue) {
        return static_cast<std::uint32_t>(blue) | (static_cast<std::uint32_t>(green) << 8) |
               (static_cast<std::uint32_t>(red) << 16);
    }

    engine::ScreenSize size() const { return size_; }

  private:
    struct Shape {
        engine::Rect rect;
        bool isPattern = false;
        std::uint32_t colour = 0;
    };
    static LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM w, LPARAM l);
    void paint(HDC dc) const;

    HWND window_ = nullptr;
    engine::ScreenSize size_;
    std::vector<Shape> shapes_;
    std::uint32_t generation_ = 0;
};

}  // namespace rimglow::test
