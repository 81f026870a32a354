/*
 * Fills Bitmap rectangles between inclusive pixel bounds clipped to the image, either a plain
 * brush fill or a brush fill inside a one-pixel pen outline.
 */
#include "ui/previews/gdi_rect.h"

#include <algorithm>

namespace rimglow::ui {

void fillPixels(Bitmap& image, std::int64_t left, std::int64_t top, std::int64_t right,
                std::int64_t bottom, Pixel colour) {
    const std::int64_t x0 = std::max<std::int64_t>(left, 0);
    const std::int64_t y0 = std::max<std::int64_t>(top, 0);
    const std::int64_t x1 = std::min<std::int64_t>(right, image.width() - 1);
    // An empty image makes x1 or y1 equal -1, so nothing is filled.
    const std::int64_t y1 = std::min<std::int64_t>(bottom, image.height() - 1);
    if (x0 > x1 || y0 > y1) {
        return;
    }
    for (auto y = static_cast<int>(y0); y <= static_cast<int>(y1); ++y) {
        Pixel* line = image.row(y);
        std::fill(line + x0, line + x1 + 1, colour);
    }
}

void fillClearPen(Bitmap& image, const GdiRect& r, Pixel brush) {
    // For x1 = 0 and x2 = 10, this fills columns 0 to 8, one short of the 0 to 9 that drawSolidPen
    // covers.
    fillPixels(image, r.x1, r.y1, r.x2 - 2, r.y2 - 2, brush);
}

void drawSolidPen(Bitmap& image, const GdiRect& r, Pixel pen, Pixel brush) {
    const std::int64_t right = r.x2 - 1;
    const std::int64_t bottom = r.y2 - 1;
    if (right < r.x1 || bottom < r.y1) {
        return;
    }
    fillPixels(image, r.x1, r.y1, right, bottom, pen);
    // The brush overwrites all but the outer ring; a rectangle one or two pixels wide keeps only
    // the pen.
    fillPixels(image, r.x1 + 1, r.y1 + 1, right - 1, bottom - 1, brush);
}

}  // namespace rimglow::ui
