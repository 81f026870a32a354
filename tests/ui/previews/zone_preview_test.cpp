/*
 * Tests the zone preview, which paints the 152 x 114 bitmap as five blocks, each in the colour
 * read from one zone's three bytes of a frame. frameOf packs five colours into a frame, and
 * expectedPreview builds the matching picture from ownerOf alone, so the drawing code is checked
 * against an independent map. The tests check that every pixel is repainted whatever the bitmap
 * held before, that bytes map to the right channels, that repainting gives the same result, that
 * painting after the layout diagram works and that an empty bitmap is handled.
 */
#include <gtest/gtest.h>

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

// The bitmap starts filled, so a test can see whether every pixel gets overwritten.
Bitmap freshBitmap(Pixel fill) {
    return Bitmap(kW, kH, fill);
}

// Zone z takes bytes 3z, 3z+1 and 3z+2 as red, green and blue, read from bits 16..23, 8..15 and
// 0..7 of its colour; any later bytes stay zero.
Frame frameOf(const std::array<Pixel, 5>& zoneColours) {
    Frame frame{};
    for (std::size_t z = 0; z < 5; ++z) {
        frame[3 * z] = static_cast<std::uint8_t>((zoneColours[z] >> 16) & 0xFFu);
        frame[3 * z + 1] = static_cast<std::uint8_t>((zoneColours[z] >> 8) & 0xFFu);
        frame[3 * z + 2] = static_cast<std::uint8_t>(zoneColours[z] & 0xFFu);
    }
    return frame;
}

// Owner of each pixel at 152 x 114, read off the covered columns and rows: top strip rows 0
// to 24, bottom strip rows 88 to 113, and between them the left strip (columns 0 to 32), the
// centre (33 to 118) and the right strip (119 to 151, column 119 taken from the centre).
int ownerOf(int x, int y) {
    // Rows are tested first, so the top and bottom strips take the full width, corners included:
    // (0, 0) belongs to zone 2 and (0, 50) to zone 1.
    if (y <= 24) {
        return 2;
    }
    if (y >= 88) {
        return 4;
    }
    if (x <= 32) {
        return 1;
    }
    // Column 119 goes to index 3 here.
    if (x >= 119) {
        return 3;
    }
    return 0;
}

PixelGrid expectedPreview(const std::array<Pixel, 5>& zoneColours) {
    // The fill value 0 is overwritten for every pixel by the loop below.
    PixelGrid grid(kW, kH, 0);
    for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x) {
            grid.set(x, y, zoneColours[static_cast<std::size_t>(ownerOf(x, y))]);
        }
    }
    return grid;
}

TEST(ZonePreview, AllZeroFrameIsBlackAllOver) {
    Bitmap bitmap = freshBitmap(rgbPixel(255, 255, 255));
    // A white start must become black everywhere, so the preview paints every pixel even when all
    // bytes are zero.
    paintZonePreview(bitmap, Frame{});
    EXPECT_TRUE(sameGrid(bitmap, PixelGrid(kW, kH, rgbPixel(0, 0, 0))));
}

TEST(ZonePreview, RedCentreAloneCoversColumns33To118OfRows25To87) {
    Frame frame{};
    // Byte 0 is the centre zone's red.
    frame[0] = 255;
    Bitmap bitmap = freshBitmap(rgbPixel(0, 0, 0));
    paintZonePreview(bitmap, frame);
    PixelGrid expected(kW, kH, rgbPixel(0, 0, 0));
    expected.fill(33, 25, 118, 87, rgbPixel(255, 0, 0));
    EXPECT_TRUE(sameGrid(bitmap, expected));
}

TEST(ZonePreview, EveryPixelShowsItsOwnZone) {
    const std::array<Pixel, 5> colourSets[] = {
        {rgbPixel(255, 0, 0), rgbPixel(0, 255, 0), rgbPixel(0, 0, 255), rgbPixel(255, 255, 0),
         rgbPixel(0, 255, 255)},
        {rgbPixel(1, 2, 3), rgbPixel(4, 5, 6), rgbPixel(7, 8, 9), rgbPixel(10, 11, 12),
         rgbPixel(13, 14, 15)},
        {rgbPixel(0, 0, 0), rgbPixel(255, 255, 255), rgbPixel(0, 0, 0), rgbPixel(128, 64, 32),
         rgbPixel(9, 9, 9)},
    };
    for (const auto& colours : colourSets) {
        // The starting colour matches none of the sets, so any pixel left unpainted would show.
        Bitmap bitmap = freshBitmap(rgbPixel(200, 100, 50));
        paintZonePreview(bitmap, frameOf(colours));
        EXPECT_TRUE(sameGrid(bitmap, expectedPreview(colours)));
    }
}

TEST(ZonePreview, ChannelBytesMapToRedGreenBlueOfTheirZone) {
    Frame frame{};
    for (std::size_t i = 0; i < frame.size(); ++i) {
        // 17 * (i + 1) gives each of bytes 0..14 its own value, from 17 up to 255.
        frame[i] = static_cast<std::uint8_t>(17 * (i + 1));
    }
    Bitmap bitmap = freshBitmap(0);
    paintZonePreview(bitmap, frame);
    // Centre bytes 0..2, left 3..5, top 6..8, right 9..11, bottom 12..14.
    EXPECT_EQ(bitmap.pixel(60, 50) & 0xFFFFFFu, rgbPixel(17, 34, 51) & 0xFFFFFFu);
    EXPECT_EQ(bitmap.pixel(10, 50) & 0xFFFFFFu, rgbPixel(68, 85, 102) & 0xFFFFFFu);
    EXPECT_EQ(bitmap.pixel(60, 10) & 0xFFFFFFu, rgbPixel(119, 136, 153) & 0xFFFFFFu);
    EXPECT_EQ(bitmap.pixel(140, 50) & 0xFFFFFFu, rgbPixel(170, 187, 204) & 0xFFFFFFu);
    EXPECT_EQ(bitmap.pixel(60, 100) & 0xFFFFFFu, rgbPixel(221, 238, 255) & 0xFFFFFFu);
}

TEST(ZonePreview, DoesNotDependOnWhatTheDiagramDrewBefore) {
    const std::array<Pixel, 5> colours = {rgbPixel(10, 20, 30), rgbPixel(40, 50, 60),
                                          rgbPixel(70, 80, 90), rgbPixel(100, 110, 120),
                                          rgbPixel(130, 140, 150)};
    setup::Setup setup;
    // The diagram does not recognise 1366 x 768, so that case leaves a different picture behind.
    for (Size monitor : {Size{1024, 768}, Size{1920, 1080}, Size{1366, 768}}) {
        Bitmap bitmap = freshBitmap(0);
        paintLayoutDiagram(bitmap, monitor, setup);
        paintZonePreview(bitmap, frameOf(colours));
        EXPECT_TRUE(sameGrid(bitmap, expectedPreview(colours)));
    }
}

TEST(ZonePreview, RepaintingTheSameFrameGivesTheSamePicture) {
    const std::array<Pixel, 5> colours = {rgbPixel(1, 0, 0), rgbPixel(0, 1, 0), rgbPixel(0, 0, 1),
                                          rgbPixel(1, 1, 0), rgbPixel(0, 1, 1)};
    Bitmap bitmap = freshBitmap(0);
    paintZonePreview(bitmap, frameOf(colours));
    const Bitmap first = bitmap;
    paintZonePreview(bitmap, frameOf(colours));
    EXPECT_EQ(bitmap, first);
}

TEST(ZonePreview, EmptyBitmapPaintsNothingAndDoesNotCrash) {
    Bitmap empty;
    // A default Bitmap is null, and painting it must leave it null.
    paintZonePreview(empty, Frame{});
    EXPECT_TRUE(empty.isNull());
}

}  // namespace
}  // namespace rimglow::ui
