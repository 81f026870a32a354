#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "pixel_grid.h"
#include "setup/setup_values.h"
#include "ui/previews/layout_geometry.h"
#include "ui/previews/previews.h"

namespace rimglow::ui {
namespace {

using test::PixelGrid;
using test::sameGrid;

constexpr int kW = 152;
constexpr int kH = 114;
constexpr Pixel kBlack = rgbPixel(0, 0, 0);
constexpr Pixel kNavy = rgbPixel(0, 0, 128);
constexpr Pixel kYellow = rgbPixel(255, 255, 0);

struct Rect {
    int x1, y1, x2, y2;
};

struct Worked {
    const char* name;
    Size monitor;
    int distance, width, compensation;
    bool compensate43, compensate169;
    const char* caption;
    std::optional<Rect> picture;
    Rect top, bottom, left, right, centre;
};

// The worked layouts of the diagram at 152 x 114. Corners are (X1, Y1, X2, Y2).
const Worked kWorked[] = {
    {"4by3_1024x768",
     {1024, 768},
     25,
     50,
     125,
     false,
     false,
     "4:3",
     Rect{0, 0, 152, 114},
     {11, 4, 141, 11},
     {11, 103, 141, 110},
     {4, 4, 11, 110},
     {141, 4, 148, 110},
     {66, 50, 87, 64}},
    {"5by4_1280x1024",
     {1280, 1024},
     25,
     50,
     125,
     false,
     false,
     "5:4",
     Rect{10, 0, 142, 114},
     {19, 3, 133, 9},
     {19, 105, 133, 111},
     {13, 3, 19, 111},
     {133, 3, 139, 111},
     {67, 51, 85, 63}},
    {"16by9_1920x1080",
     {1920, 1080},
     25,
     50,
     125,
     false,
     false,
     "16:9",
     Rect{0, 28, 152, 86},
     {6, 30, 146, 34},
     {6, 80, 146, 84},
     {2, 30, 6, 84},
     {146, 30, 150, 84},
     {70, 53, 82, 61}},
    {"16by10_1680x1050",
     {1680, 1050},
     25,
     50,
     125,
     false,
     false,
     "16:10",
     Rect{0, 19, 152, 95},
     {7, 21, 145, 26},
     {7, 88, 145, 93},
     {2, 21, 7, 93},
     {145, 21, 150, 93},
     {68, 52, 83, 62}},
    {"16by9_bothCompensations",
     {1920, 1080},
     25,
     50,
     125,
     true,
     true,
     "16:9",
     Rect{0, 28, 152, 86},
     {16, 40, 136, 44},
     {16, 70, 136, 74},
     {12, 40, 16, 74},
     {136, 40, 140, 74},
     {70, 53, 82, 61}},
    // Distance 0 and width 10 on 1024 x 768 give A = 1: the four strips are one pixel thin and
    // paint nothing; the centre (N = round(1.5) = 2) keeps two pixels.
    {"onePixelStrips_1024x768",
     {1024, 768},
     0,
     10,
     125,
     false,
     false,
     "4:3",
     Rect{0, 0, 152, 114},
     {1, 0, 151, 1},
     {1, 113, 151, 114},
     {0, 0, 1, 114},
     {151, 0, 152, 114},
     {74, 56, 77, 58}},
    // Distance far beyond the screen (P = round(2147483647 * 19 / 128) = 318767104): every
    // strip has swapped corners and paints nothing.
    {"farDistance_1024x768",
     {1024, 768},
     2147483647,
     50,
     125,
     false,
     false,
     "4:3",
     Rect{0, 0, 152, 114},
     {318767111, 318767104, -318766959, 318767111},
     {318767111, -318766997, -318766959, -318766990},
     {318767104, 318767104, 318767111, -318766990},
     {-318766959, 318767104, -318766952, -318766990},
     {66, 50, 87, 64}},
};

void PrintTo(const Worked& w, std::ostream* os) {
    *os << w.name;
}

// The expected picture from the corners alone, with the rectangle rules: solid pen covers
// columns X1..X2-1 and rows Y1..Y2-1 with a 1-pixel border inside; the clear pen fills
// X1..X2-2 by Y1..Y2-2.
PixelGrid expectedDiagram(const Worked& w) {
    PixelGrid grid(kW, kH, kBlack);
    if (!w.picture) {
        return grid;
    }
    const Rect p = *w.picture;
    grid.fill(p.x1, p.y1, p.x2 - 1, p.y2 - 1, kBlack);
    grid.fill(p.x1 + 1, p.y1 + 1, p.x2 - 2, p.y2 - 2, kNavy);
    for (const Rect& z : {w.top, w.bottom, w.left, w.right, w.centre}) {
        // Corners from the table are clipped here only to keep the loops short.
        const int x1 = std::max(z.x1, -1), y1 = std::max(z.y1, -1);
        const int x2 = std::min(z.x2, kW + 2), y2 = std::min(z.y2, kH + 2);
        grid.fill(x1, y1, x2 - 2, y2 - 2, kYellow);
    }
    return grid;
}

setup::Setup setupFor(const Worked& w) {
    setup::Setup setup;
    setup.pixeloffsetedit.setValue(w.distance);
    setup.ambiareaedit.setValue(w.width);
    setup.compensate43edit.setValue(w.compensation);
    setup.compensate43.checked = w.compensate43;
    setup.compensate169.checked = w.compensate169;
    return setup;
}

// What the zone preview may have left: a bright pattern that the diagram must cover.
Bitmap dirtyBitmap() {
    Bitmap image(kW, kH);
    for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x) {
            image.setPixel(x, y, rgbPixel(x, y, 255 - x));
        }
    }
    return image;
}

class WorkedDiagram : public ::testing::TestWithParam<Worked> {};

TEST_P(WorkedDiagram, WholePictureAndCaption) {
    const Worked& w = GetParam();
    const setup::Setup setup = setupFor(w);
    Bitmap bitmap = dirtyBitmap();
    const std::string caption = paintLayoutDiagram(bitmap, w.monitor, setup);
    EXPECT_EQ(caption, w.caption);
    EXPECT_TRUE(sameGrid(bitmap, expectedDiagram(w)));
}

TEST_P(WorkedDiagram, CornersMatchTheTable) {
    const Worked& w = GetParam();
    const DiagramLayout layout = computeDiagramLayout(Size{kW, kH}, w.monitor, setupFor(w));
    auto same = [](const GdiRect& got, const Rect& want) {
        return got == GdiRect{want.x1, want.y1, want.x2, want.y2};
    };
    ASSERT_TRUE(w.picture.has_value());
    EXPECT_TRUE(same(layout.pictureArea, *w.picture));
    EXPECT_TRUE(same(layout.zonesInOrder[0], w.top));
    EXPECT_TRUE(same(layout.zonesInOrder[1], w.bottom));
    EXPECT_TRUE(same(layout.zonesInOrder[2], w.left));
    EXPECT_TRUE(same(layout.zonesInOrder[3], w.right));
    EXPECT_TRUE(same(layout.zonesInOrder[4], w.centre));
}

INSTANTIATE_TEST_SUITE_P(Monitors, WorkedDiagram, ::testing::ValuesIn(kWorked),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(LayoutDiagram, ScaleIsTheQuotientAsAFloat) {
    const setup::Setup setup;
    EXPECT_EQ(computeDiagramLayout({kW, kH}, {1024, 768}, setup).scale, 152.0f / 1024.0f);
    EXPECT_EQ(computeDiagramLayout({kW, kH}, {1280, 1024}, setup).scale, 114.0f / 1024.0f);
    EXPECT_EQ(computeDiagramLayout({kW, kH}, {1920, 1080}, setup).scale, 152.0f / 1920.0f);
    EXPECT_EQ(computeDiagramLayout({kW, kH}, {1680, 1050}, setup).scale, 152.0f / 1680.0f);
}

TEST(LayoutDiagram, UnrecognisedMonitorsShowQuestionMarksOnBlack) {
    const setup::Setup setup;
    for (Size monitor : {Size{1366, 768}, Size{1360, 768}, Size{2560, 1080}, Size{1, 1}, Size{0, 0},
                         Size{-4, -3}, Size{0, 768}, Size{1024, 0}}) {
        Bitmap bitmap = dirtyBitmap();
        EXPECT_EQ(paintLayoutDiagram(bitmap, monitor, setup), "???")
            << monitor.width << "x" << monitor.height;
        EXPECT_TRUE(sameGrid(bitmap, PixelGrid(kW, kH, kBlack)));
    }
}

TEST(LayoutDiagram, CaptionsFollowTheExactRatios) {
    struct Case {
        Size monitor;
        const char* caption;
    };
    const Case cases[] = {
        {{640, 480}, "4:3"},
        {{800, 600}, "4:3"},
        {{1600, 1200}, "4:3"},
        {{4, 3}, "4:3"},
        {{1280, 1024}, "5:4"},
        {{5, 4}, "5:4"},
        {{1280, 720}, "16:9"},
        {{3840, 2160}, "16:9"},
        {{16, 9}, "16:9"},
        {{1440, 900}, "16:10"},
        {{2560, 1600}, "16:10"},
        {{8, 5}, "16:10"},
        {{1024, 769}, "???"},
        {{1281, 1024}, "???"},
        {{1920, 1081}, "???"},
        {{768, 1024}, "???"},
        {{1080, 1920}, "???"},
        {{2147483644, 1610612733}, "4:3"},
        {{2147483640, 1207959552}, "???"},  // 2147483640 * 9 / 16 is not whole
        {{2147483632, 1207959543}, "16:9"},
    };
    const setup::Setup setup;
    for (const Case& c : cases) {
        Bitmap bitmap(kW, kH);
        EXPECT_EQ(paintLayoutDiagram(bitmap, c.monitor, setup), c.caption)
            << c.monitor.width << "x" << c.monitor.height;
    }
}

// With every position value at its largest, the centre field, 3A by 2A around the middle,
// swallows the whole bitmap for every recognised monitor; the strips all have swapped
// corners. The arithmetic must stay defined (the sanitizer build checks that).
TEST(LayoutDiagram, LargestSettingsFillTheBitmapWithTheCentreField) {
    setup::Setup setup;
    setup.pixeloffsetedit.setValue(2147483647);
    setup.ambiareaedit.setValue(2147483647);
    setup.compensate43edit.setValue(2147483647);
    for (bool ticked : {false, true}) {
        setup.compensate43.checked = ticked;
        setup.compensate169.checked = ticked;
        for (Size monitor : {Size{1024, 768}, Size{1280, 1024}, Size{1920, 1080}, Size{1680, 1050},
                             Size{4, 3}, Size{5, 4}, Size{16, 9}, Size{8, 5}}) {
            Bitmap bitmap = dirtyBitmap();
            paintLayoutDiagram(bitmap, monitor, setup);
            EXPECT_TRUE(sameGrid(bitmap, PixelGrid(kW, kH, kYellow)))
                << monitor.width << "x" << monitor.height << " ticked " << ticked;
        }
    }
}

TEST(LayoutDiagram, LargestSettingsOnAHugeBitmapStayDefined) {
    setup::Setup setup;
    setup.pixeloffsetedit.setValue(2147483647);
    setup.ambiareaedit.setValue(10);
    setup.compensate43edit.setValue(2147483647);
    setup.compensate43.checked = true;
    setup.compensate169.checked = true;
    // A 32-bit bitmap cannot be wider than kMaxDiagramSide; the geometry alone is checked at
    // that width against a monitor 4 pixels wide, the largest scale there is.
    const DiagramLayout layout = computeDiagramLayout(Size{kMaxDiagramSide, 3}, Size{4, 3}, setup);
    EXPECT_EQ(layout.caption, "4:3");
    EXPECT_GT(layout.zonesInOrder[0].x1, layout.zonesInOrder[0].x2);
    EXPECT_THROW(computeDiagramLayout(Size{kMaxDiagramSide + 1, 3}, Size{4, 3}, setup),
                 std::invalid_argument);
}

TEST(LayoutDiagram, DoesNotDependOnWhatTheZonePreviewDrewBefore) {
    const setup::Setup setup;
    Bitmap clean(kW, kH);
    paintLayoutDiagram(clean, {1920, 1080}, setup);
    engine::Frame frame{};
    frame.fill(200);
    Bitmap used(kW, kH);
    paintZonePreview(used, frame);
    paintLayoutDiagram(used, {1920, 1080}, setup);
    EXPECT_EQ(used, clean);
}

TEST(LayoutDiagram, OtherBitmapSizesUseTheirOwnWidthAndHeight) {
    // 4:3 on a 200 x 100 bitmap: the picture area is the whole bitmap, while the zones use
    // R = 0.75 * 200 = 150 and T = 100 - 150 = -50.
    const setup::Setup setup;
    const DiagramLayout layout = computeDiagramLayout({200, 100}, {1024, 768}, setup);
    EXPECT_EQ(layout.pictureArea, (GdiRect{0, 0, 200, 100}));
    // f = 200/1024: P = round(4.8828125) = 5, A = round(9.765625) = 10, N = 15.
    EXPECT_EQ(layout.zonesInOrder[0], (GdiRect{15, -45, 185, -35}));
    EXPECT_EQ(layout.zonesInOrder[1], (GdiRect{15, 135, 185, 145}));
    EXPECT_EQ(layout.zonesInOrder[4], (GdiRect{85, 40, 115, 60}));
}

}  // namespace
}  // namespace rimglow::ui
