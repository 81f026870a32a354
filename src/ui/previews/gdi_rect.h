#pragma once

#include <cstdint>

#include "ui/previews/bitmap.h"

namespace rimglow::ui {

// A rectangle by its corners as the designed drawing code passes them to the Windows GDI
// `Rectangle` call: column x2 and row y2 lie outside. Coordinates are 64-bit because large
// position settings scale to values far outside any bitmap.
struct GdiRect {
    std::int64_t x1 = 0;
    std::int64_t y1 = 0;
    std::int64_t x2 = 0;
    std::int64_t y2 = 0;

    friend bool operator==(const GdiRect&, const GdiRect&) = default;
};

// Sets every pixel of columns left..right and rows top..bottom (inclusive) that lies inside
// the image. An empty range paints nothing.
void fillPixels(Bitmap& image, std::int64_t left, std::int64_t top, std::int64_t right,
                std::int64_t bottom, Pixel colour);

// `Rectangle` with the clear pen: no border, and the filled area is one pixel smaller in both
// directions (columns x1..x2-2, rows y1..y2-2). A rectangle whose corners are swapped
// (x2 < x1 or y2 < y1) paints nothing; GDI would draw it normalised, but such corners only
// come from settings that put the zones outside the picture, and nothing is the honest sketch.
void fillClearPen(Bitmap& image, const GdiRect& r, Pixel brush);

// `Rectangle` with a 1-pixel solid pen: columns x1..x2-1 and rows y1..y2-1, the outermost
// ring in the pen colour along the inside, the rest in the brush colour. Swapped or empty
// corners paint nothing.
void drawSolidPen(Bitmap& image, const GdiRect& r, Pixel pen, Pixel brush);

}  // namespace rimglow::ui
