#pragma once

#include <string>

#include "engine/colour.h"
#include "setup/setup_values.h"
#include "ui/previews/bitmap.h"

namespace rimglow::ui {

// Size of the shared off-screen preview bitmap (the size of the two paint boxes).
inline constexpr int kPreviewWidth = 152;
inline constexpr int kPreviewHeight = 114;

// Paints the five zone colours of the frame into the whole of previewbmp ,
// with the clear-pen rule: a rectangle covers one column and one row less than its corners.
void paintZonePreview(Bitmap& previewbmp, const engine::Frame& currentvalues);

// Draws the monitor layout diagram for a monitor of the given size in device pixels into the
// whole of previewbmp, with the position settings as they stand; returns the aspect caption
// ("16:10", "16:9", "5:4", "4:3" or "???") for Label21.
std::string paintLayoutDiagram(Bitmap& previewbmp, Size monitor, const setup::Setup& setup);

}  // namespace rimglow::ui
