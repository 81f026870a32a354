#include "ui/previews/layout_geometry.h"

#include <cstdint>
#include <stdexcept>

#include "ui/previews/exact_scale.h"

namespace rimglow::ui {

namespace {

using std::int64_t;

struct Scaled {
    int64_t p = 0;   // distance from the edge
    int64_t a = 0;   // zone width
    int64_t cy = 0;  // bars at the top and bottom
    int64_t cx = 0;  // bars at the left and right
};

Scaled scaleSettings(const setup::Setup& setup, float f) {
    Scaled s;
    s.p = roundedProduct(setup.pixeloffsetedit.value(), f);
    s.a = roundedProduct(setup.ambiareaedit.value(), f);
    const int64_t compensation = roundedProduct(setup.compensate43edit.value(), f);
    s.cy = setup.compensate169.checked ? compensation : 0;
    s.cx = setup.compensate43.checked ? compensation : 0;
    return s;
}

// The centre field: 3A wide and 2A high around the middle of the bitmap, N = round(1.5 A).
GdiRect centreZone(int64_t w, int64_t h, int64_t a) {
    const int64_t n = roundedRatio(3 * a, 2);
    return {w / 2 - n, h / 2 - a, w / 2 - n + 3 * a, h / 2 + a};
}

// Kinds 1, 3 and 4: the picture spans the full width, bars above and below (rows T..R).
void wideZones(DiagramLayout& out, int64_t w, int64_t h, int64_t r, const Scaled& s) {
    const int64_t t = h - r;
    const int64_t inset = s.cx + s.p + s.a;
    out.zonesInOrder = {
        GdiRect{inset, t + s.p + s.cy, w - inset, t + s.p + s.cy + s.a},                // top
        GdiRect{inset, r - s.p - s.cy - s.a, w - inset, r - s.p - s.cy},                // bottom
        GdiRect{s.cx + s.p, t + s.p + s.cy, s.cx + s.p + s.a, r - s.p - s.cy},          // left
        GdiRect{w - s.cx - s.p - s.a, t + s.p + s.cy, w - s.cx - s.p, r - s.p - s.cy},  // right
        centreZone(w, h, s.a),
    };
}

// Kind 2 (5:4): the picture spans the full height, bars left and right (columns L..R).
void tallZones(DiagramLayout& out, int64_t w, int64_t h, int64_t r, const Scaled& s) {
    const int64_t l = w - r;
    const int64_t inset = s.cx + s.p + s.a;
    out.zonesInOrder = {
        GdiRect{l + inset, s.p + s.cy, r - inset, s.p + s.cy + s.a},                // top
        GdiRect{l + inset, h - s.p - s.cy - s.a, r - inset, h - s.p - s.cy},        // bottom
        GdiRect{l + s.cx + s.p, s.p + s.cy, l + s.cx + s.p + s.a, h - s.p - s.cy},  // left
        GdiRect{r - s.cx - s.p - s.a, s.p + s.cy, r - s.cx - s.p, h - s.p - s.cy},  // right
        centreZone(w, h, s.a),
    };
}

}  // namespace

AspectKind aspectKindOf(Size monitor) {
    const int64_t mw = monitor.width;
    const int64_t mh = monitor.height;
    if (mw <= 0 || mh <= 0) {
        return AspectKind::kUnknown;
    }
    // In the designed order; a later test that holds overrides an earlier one.
    AspectKind kind = AspectKind::kUnknown;
    if (8 * mh == 5 * mw) {
        kind = AspectKind::k16by10;
    }
    if (16 * mh == 9 * mw) {
        kind = AspectKind::k16by9;
    }
    if (5 * mh == 4 * mw) {
        kind = AspectKind::k5by4;
    }
    if (4 * mh == 3 * mw) {
        kind = AspectKind::k4by3;
    }
    return kind;
}

DiagramLayout computeDiagramLayout(Size bitmap, Size monitor, const setup::Setup& setup) {
    if (bitmap.width > kMaxDiagramSide || bitmap.height > kMaxDiagramSide) {
        throw std::invalid_argument("layout diagram bitmap too large");
    }
    DiagramLayout out;
    out.kind = aspectKindOf(monitor);
    const int64_t w = bitmap.width < 0 ? 0 : bitmap.width;
    const int64_t h = bitmap.height < 0 ? 0 : bitmap.height;
    const auto mw = static_cast<std::uint64_t>(monitor.width);
    const auto mh = static_cast<std::uint64_t>(monitor.height);
    const auto uw = static_cast<std::uint64_t>(w);
    const auto uh = static_cast<std::uint64_t>(h);
    int64_t r = 0;
    switch (out.kind) {
        case AspectKind::kUnknown:
            out.caption = std::string("???");
            return out;
        case AspectKind::k16by10:
            out.caption = std::string("16:10");
            out.scale = roundedQuotient(uw, mw);
            r = roundedRatio(5 * w, 8);
            out.pictureArea = {0, h - r, w, r};
            break;
        case AspectKind::k16by9:
            out.caption = std::string("16:9");
            out.scale = roundedQuotient(uw, mw);
            r = roundedRatio(9 * w, 16);
            out.pictureArea = {0, h - r, w, r};
            break;
        case AspectKind::k5by4:
            out.caption = std::string("5:4");
            out.scale = roundedQuotient(uh, mh);
            r = roundedRatio(5 * h, 4);
            out.pictureArea = {w - r, 0, r, h};
            break;
        case AspectKind::k4by3:
            out.caption = std::string("4:3");
            out.scale = roundedQuotient(uw, mw);
            r = roundedRatio(3 * w, 4);
            out.pictureArea = {0, 0, w, h};  // the zones still use R and T below
            break;
    }
    const Scaled s = scaleSettings(setup, out.scale);
    if (out.kind == AspectKind::k5by4) {
        tallZones(out, w, h, r, s);
    } else {
        wideZones(out, w, h, r, s);
    }
    return out;
}

}  // namespace rimglow::ui
