#include "ui/previews/previews.h"

#include "ui/previews/gdi_rect.h"
#include "ui/previews/layout_geometry.h"

namespace rimglow::ui {

namespace {

constexpr Pixel kBlack = rgbPixel(0, 0, 0);
constexpr Pixel kNavy = rgbPixel(0, 0, 128);
constexpr Pixel kYellow = rgbPixel(255, 255, 0);

Pixel zoneColour(const engine::Frame& frame, int zone) {
    const auto base = static_cast<std::size_t>(3 * zone);
    return rgbPixel(frame[base], frame[base + 1], frame[base + 2]);
}

}  // namespace

void paintZonePreview(Bitmap& previewbmp, const engine::Frame& currentvalues) {
    const std::int64_t wb = previewbmp.width();
    const std::int64_t hb = previewbmp.height();
    // At the designed 152 x 114 the five zones cover every pixel, and the preview is drawn at
    // every fading tick: no ground first. On a bitmap of another size they may not, and the
    // black ground keeps whatever the diagram drew from showing through.
    if (wb != kPreviewWidth || hb != kPreviewHeight) {
        fillPixels(previewbmp, 0, 0, wb - 1, hb - 1, kBlack);
    }
    // Zone order 0..4 matters: the right strip, painted after the centre, takes the centre's
    // last column (119 at the designed size).
    const GdiRect zones[engine::kZoneCount] = {
        {33, 25, 121, 89},               // centre: fixed corners
        {0, 25, 34, hb - 25},            // left
        {0, 0, wb + 1, 26},              // top
        {wb - 33, 25, wb + 1, hb - 25},  // right
        {0, hb - 26, wb + 1, hb + 1},    // bottom
    };
    for (int zone = 0; zone < engine::kZoneCount; ++zone) {
        fillClearPen(previewbmp, zones[zone], zoneColour(currentvalues, zone));
    }
}

std::string paintLayoutDiagram(Bitmap& previewbmp, Size monitor, const setup::Setup& setup) {
    const DiagramLayout layout = computeDiagramLayout(previewbmp.size(), monitor, setup);
    const std::int64_t w = previewbmp.width();
    const std::int64_t h = previewbmp.height();
    drawSolidPen(previewbmp, {0, 0, w, h}, kBlack, kBlack);
    if (layout.kind == AspectKind::kUnknown) {
        return layout.caption;
    }
    drawSolidPen(previewbmp, layout.pictureArea, kBlack, kNavy);
    for (const GdiRect& zone : layout.zonesInOrder) {
        fillClearPen(previewbmp, zone, kYellow);
    }
    return layout.caption;
}

}  // namespace rimglow::ui
