#pragma once

#include <array>
#include <string>

#include "setup/setup_values.h"
#include "ui/previews/bitmap.h"
#include "ui/previews/gdi_rect.h"

namespace rimglow::ui {

// The monitor's recognised aspect ratio. The numbers are the designed kind numbers.
enum class AspectKind : int { kUnknown = 0, k4by3 = 1, k5by4 = 2, k16by9 = 3, k16by10 = 4 };

// Everything the layout diagram draws, worked out from the bitmap size, the monitor size and
// the position settings.
struct DiagramLayout {
    std::string caption;  // "16:10", "16:9", "5:4", "4:3" or "???"
    AspectKind kind = AspectKind::kUnknown;
    float scale = 1.0f;                   // f: bitmap pixels per monitor pixel
    GdiRect pictureArea;                  // drawn with the black pen and the navy brush
    std::array<GdiRect, 5> zonesInOrder;  // top, bottom, left, right, centre: the drawing order
};

// Recognises the monitor's aspect ratio. A monitor without a positive width and height has
// no ratio ("???"): every one of the integer tests would hold for 0 x 0 and then divide by 0.
AspectKind aspectKindOf(Size monitor);

// Largest bitmap side the geometry accepts. A row of 32-bit pixels this wide still counts its
// bytes in a 32-bit int, as the toolkits' bitmaps do, and the bound keeps every scaled coordinate
// (settings up to 2^31 times a scale up to 2^29) and every sum of them well inside 64 bits.
inline constexpr int kMaxDiagramSide = 1 << 29;

// The scaled geometry; throws std::invalid_argument for a bitmap side above kMaxDiagramSide; for
// kind kUnknown only caption and kind are meaningful.
DiagramLayout computeDiagramLayout(Size bitmap, Size monitor, const setup::Setup& setup);

}  // namespace rimglow::ui
