#include <gtest/gtest.h>

#include <QImage>

#include "pixel_grid.h"
#include "setup/setup_values.h"
#include "ui/previews/previews.h"

namespace rimglow::ui {
namespace {

using engine::Frame;
using test::PixelGrid;
using test::sameGrid;

constexpr int kW = 152;
constexpr int kH = 114;

QImage freshBitmap(QRgb fill) {
    QImage image(kW, kH, QImage::Format_RGB32);
    image.fill(fill);
    return image;
}

Frame frameOf(const std::array<QRgb, 5>& zoneColours) {
    Frame frame{};
    for (std::size_t z = 0; z < 5; ++z) {
        frame[3 * z] = static_cast<std::uint8_t>(qRed(zoneColours[z]));
        frame[3 * z + 1] = static_cast<std::uint8_t>(qGreen(zoneColours[z]));
        frame[3 * z + 2] = static_cast<std::uint8_t>(qBlue(zoneColours[z]));
    }
    return frame;
}

// Owner of each pixel at 152 x 114, read off the covered columns and rows: top strip rows 0
// to 24, bottom strip rows 88 to 113, and between them the left strip (columns 0 to 32), the
// centre (33 to 118) and the right strip (119 to 151, column 119 taken from the centre).
int ownerOf(int x, int y) {
    if (y <= 24) {
        return 2;
    }
    if (y >= 88) {
        return 4;
    }
    if (x <= 32) {
        return 1;
    }
    if (x >= 119) {
        return 3;
    }
    return 0;
}

PixelGrid expectedPreview(const std::array<QRgb, 5>& zoneColours) {
    PixelGrid grid(kW, kH, 0);
    for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x) {
            grid.set(x, y, zoneColours[static_cast<std::size_t>(ownerOf(x, y))]);
        }
    }
    return grid;
}

TEST(ZonePreview, AllZeroFrameIsBlackAllOver) {
    QImage bitmap = freshBitmap(qRgb(255, 255, 255));
    paintZonePreview(bitmap, Frame{});
    EXPECT_TRUE(sameGrid(bitmap, PixelGrid(kW, kH, qRgb(0, 0, 0))));
}

TEST(ZonePreview, RedCentreAloneCoversColumns33To118OfRows25To87) {
    Frame frame{};
    frame[0] = 255;
    QImage bitmap = freshBitmap(qRgb(0, 0, 0));
    paintZonePreview(bitmap, frame);
    PixelGrid expected(kW, kH, qRgb(0, 0, 0));
    expected.fill(33, 25, 118, 87, qRgb(255, 0, 0));
    EXPECT_TRUE(sameGrid(bitmap, expected));
}

TEST(ZonePreview, EveryPixelShowsItsOwnZone) {
    const std::array<QRgb, 5> colourSets[] = {
        {qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255), qRgb(255, 255, 0), qRgb(0, 255, 255)},
        {qRgb(1, 2, 3), qRgb(4, 5, 6), qRgb(7, 8, 9), qRgb(10, 11, 12), qRgb(13, 14, 15)},
        {qRgb(0, 0, 0), qRgb(255, 255, 255), qRgb(0, 0, 0), qRgb(128, 64, 32), qRgb(9, 9, 9)},
    };
    for (const auto& colours : colourSets) {
        QImage bitmap = freshBitmap(qRgb(200, 100, 50));
        paintZonePreview(bitmap, frameOf(colours));
        EXPECT_TRUE(sameGrid(bitmap, expectedPreview(colours)));
    }
}

TEST(ZonePreview, ChannelBytesMapToRedGreenBlueOfTheirZone) {
    Frame frame{};
    for (std::size_t i = 0; i < frame.size(); ++i) {
        frame[i] = static_cast<std::uint8_t>(17 * (i + 1));
    }
    QImage bitmap = freshBitmap(0);
    paintZonePreview(bitmap, frame);
    // Centre bytes 0..2, left 3..5, top 6..8, right 9..11, bottom 12..14.
    EXPECT_EQ(bitmap.pixel(60, 50) & 0xFFFFFFu, qRgb(17, 34, 51) & 0xFFFFFFu);
    EXPECT_EQ(bitmap.pixel(10, 50) & 0xFFFFFFu, qRgb(68, 85, 102) & 0xFFFFFFu);
    EXPECT_EQ(bitmap.pixel(60, 10) & 0xFFFFFFu, qRgb(119, 136, 153) & 0xFFFFFFu);
    EXPECT_EQ(bitmap.pixel(140, 50) & 0xFFFFFFu, qRgb(170, 187, 204) & 0xFFFFFFu);
    EXPECT_EQ(bitmap.pixel(60, 100) & 0xFFFFFFu, qRgb(221, 238, 255) & 0xFFFFFFu);
}

TEST(ZonePreview, DoesNotDependOnWhatTheDiagramDrewBefore) {
    const std::array<QRgb, 5> colours = {qRgb(10, 20, 30), qRgb(40, 50, 60), qRgb(70, 80, 90),
                                         qRgb(100, 110, 120), qRgb(130, 140, 150)};
    setup::Setup setup;
    for (QSize monitor : {QSize(1024, 768), QSize(1920, 1080), QSize(1366, 768)}) {
        QImage bitmap = freshBitmap(0);
        paintLayoutDiagram(bitmap, monitor, setup);
        paintZonePreview(bitmap, frameOf(colours));
        EXPECT_TRUE(sameGrid(bitmap, expectedPreview(colours)));
    }
}

TEST(ZonePreview, RepaintingTheSameFrameGivesTheSamePicture) {
    const std::array<QRgb, 5> colours = {qRgb(1, 0, 0), qRgb(0, 1, 0), qRgb(0, 0, 1), qRgb(1, 1, 0),
                                         qRgb(0, 1, 1)};
    QImage bitmap = freshBitmap(0);
    paintZonePreview(bitmap, frameOf(colours));
    const QImage first = bitmap.copy();
    paintZonePreview(bitmap, frameOf(colours));
    EXPECT_EQ(bitmap, first);
}

TEST(ZonePreview, PaintsABitmapOfAnotherFormatAsRgb32) {
    QImage bitmap(kW, kH, QImage::Format_RGB888);
    bitmap.fill(Qt::white);
    const std::array<QRgb, 5> colours = {qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255),
                                         qRgb(255, 255, 0), qRgb(0, 255, 255)};
    paintZonePreview(bitmap, frameOf(colours));
    EXPECT_EQ(bitmap.format(), QImage::Format_RGB32);
    EXPECT_TRUE(sameGrid(bitmap, expectedPreview(colours)));
}

TEST(ZonePreview, EmptyBitmapPaintsNothingAndDoesNotCrash) {
    QImage empty;
    paintZonePreview(empty, Frame{});
    EXPECT_TRUE(empty.isNull());
}

}  // namespace
}  // namespace rimglow::ui
