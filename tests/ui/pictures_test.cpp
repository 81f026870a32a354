/*
 * Checks the program's drawn pictures by their pixels rather than against stored images: sizes,
 * mean colours over regions, transparency of chosen areas and a rough count of distinct colours.
 * The two helpers reduce an image to an average colour or a colour count, so the tests can set
 * loose bounds. The last three tests start the render tool as a child process. They check the PNG
 * files it writes into a temporary folder, and check that it exits non-zero with text on standard
 * error when the folder is missing or cannot be created.
 */
#include "ui/qt/pictures/pictures.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

namespace rimglow::ui {
namespace {

// Running sums per channel, turned into averages by meanOf.
struct Mean {
    double red = 0, green = 0, blue = 0;
};

// Averages each channel over every pixel of area, with inclusive bounds; the area must hold at
// least one pixel, since the sums are divided by the pixel count n.
Mean meanOf(const QImage& image, QRect area) {
    Mean m;
    double n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            m.red += c.red();
            m.green += c.green();
            m.blue += c.blue();
            ++n;
        }
    }
    m.red /= n;
    m.green /= n;
    m.blue /= n;
    return m;
}

int distinctColours(const QImage& image) {
    std::vector<QRgb> seen;
    // Samples every third column and row, so an 800 x 102 banner gives 267 x 34 = 9078 samples;
    // sorting and then std::unique leaves one entry per colour, and the distance to the returned
    // end is the count.
    for (int y = 0; y < image.height(); y += 3) {
        for (int x = 0; x < image.width(); x += 3) {
            seen.push_back(image.pixel(x, y));
        }
    }
    std::sort(seen.begin(), seen.end());
    return static_cast<int>(std::unique(seen.begin(), seen.end()) - seen.begin());
}

TEST(Pictures, BannerIsDarkBlueWithLightAndLettering) {
    const QImage banner = bannerPicture();
    EXPECT_EQ(banner.size(), QSize(800, 102));
    const Mean m = meanOf(banner, banner.rect());
    // Mean blue must exceed mean red by more than 20.
    EXPECT_GT(m.blue, m.red + 20);
    // 3 * 140 bounds the sum of the three means, so the average channel stays under 140.
    EXPECT_LT(m.red + m.green + m.blue, 3 * 140);  // dark overall
    EXPECT_GT(distinctColours(banner), 200);       // gradients and streaks, not a flat fill
}

TEST(Pictures, SplashIsATelevisionOnBlack) {
    const QImage splash = splashPicture();
    EXPECT_EQ(splash.size(), QSize(450, 292));
    // The four extreme corners of the 450 x 292 image, each needing a channel sum below 60.
    for (QPoint corner : {QPoint(0, 0), QPoint(449, 0), QPoint(0, 291), QPoint(449, 291)}) {
        const QColor c = splash.pixelColor(corner);
        EXPECT_LT(c.red() + c.green() + c.blue(), 60) << corner.x() << "," << corner.y();
    }
    EXPECT_GT(distinctColours(splash), 200);
}

TEST(Pictures, MonitorScreenAreaIsTransparentUnderThePaintBox) {
    const QImage monitor = monitorPicture();
    ASSERT_EQ(monitor.size(), QSize(187, 168));
    EXPECT_TRUE(monitor.hasAlphaChannel());
    // The paint box lies 12 right of and 14 below the corner, 152 x 114.
    for (int y = 14; y <= 127; ++y) {
        for (int x = 12; x <= 163; ++x) {
            ASSERT_EQ(qAlpha(monitor.pixel(x, y)), 0) << x << "," << y;
        }
    }
}

TEST(Pictures, MonitorBezelAroundTheScreenIsOpaqueAndLightGrey) {
    const QImage monitor = monitorPicture();
    // A ring of 4 pixels around the screen area.
    int ring = 0;
    // The screen box widened by 4 on each side, x 8..167 and y 10..131, with the screen area
    // itself skipped; ring counts the pixels checked.
    for (int y = 10; y <= 131; ++y) {
        for (int x = 8; x <= 167; ++x) {
            const bool inside = x >= 12 && x <= 163 && y >= 14 && y <= 127;
            if (inside) {
                continue;
            }
            ASSERT_EQ(qAlpha(monitor.pixel(x, y)), 255) << x << "," << y;
            ++ring;
        }
    }
    EXPECT_GT(ring, 0);
    // Rows 132..137 and columns 2..181, below the screen; red above 150 with blue within 30 of it
    // reads as light grey.
    const Mean bezel = meanOf(monitor, QRect(2, 132, 180, 6));
    EXPECT_GT(bezel.red, 150);
    EXPECT_NEAR(bezel.red, bezel.blue, 30);
}

TEST(Pictures, MonitorHasAGreenLampAtTheLowerRight) {
    const QImage monitor = monitorPicture();
    bool green = false;
    // The !green conditions end both loops at the first opaque pixel whose green is above 150 with
    // red and blue below 120.
    for (int y = 128; y < 150 && !green; ++y) {
        for (int x = 110; x < 187 && !green; ++x) {
            const QColor c = monitor.pixelColor(x, y);
            green = c.alpha() == 255 && c.green() > 150 && c.red() < 120 && c.blue() < 120;
        }
    }
    EXPECT_TRUE(green);
}

TEST(Pictures, BulbIsOrangeWithLightBlueRays) {
    for (int size : {16, 24, 32, 48, 64, 128, 256}) {
        const QImage bulb = bulbPicture(size);
        ASSERT_EQ(bulb.size(), QSize(size, size));
        EXPECT_TRUE(bulb.hasAlphaChannel());
        // The top-left and top-right corners must be fully transparent at every size.
        EXPECT_EQ(qAlpha(bulb.pixel(0, 0)), 0) << size;
        EXPECT_EQ(qAlpha(bulb.pixel(size - 1, 0)), 0) << size;
        // The glass around the middle is orange.
        const Mean centre =
            meanOf(bulb, QRect(size * 7 / 16, size * 5 / 16, size / 8 + 1, size / 8 + 1));
        // The sampled square starts at 7/16 of the width and 5/16 of the height, with side size/8
        // + 1: at 16 that is columns 7..9 and rows 5..7, at 256 columns 112..144 and rows 80..112.
        EXPECT_GT(centre.red, 200) << size;
        EXPECT_GT(centre.green, 80) << size;
        EXPECT_LT(centre.green, 210) << size;
        EXPECT_LT(centre.blue, 110) << size;
        // Sizes below 24 skip the ray count; from 24 up, more than size/4 pixels must be fairly
        // opaque and clearly blue, so over 64 at 256.
        if (size >= 24) {
            int blueRay = 0;
            for (int y = 0; y < size; ++y) {
                for (int x = 0; x < size; ++x) {
                    const QColor c = bulb.pixelColor(x, y);
                    if (c.alpha() > 100 && c.blue() > 180 && c.blue() > c.red() + 40) {
                        ++blueRay;
                    }
                }
            }
            EXPECT_GT(blueRay, size / 4) << size;
        }
    }
}

TEST(Pictures, IconCarriesEverySize) {
    const QIcon icon = bulbIcon();
    // Each square size drawn by bulbPicture must be among the icon's sizes.
    const QList<QSize> sizes = icon.availableSizes();
    for (int size : {16, 24, 32, 48, 64, 128, 256}) {
        EXPECT_TRUE(sizes.contains(QSize(size, size))) << size;
    }
}

TEST(RenderPicturesTool, WritesEveryPictureAsPng) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QProcess tool;
    // RIMGLOW_RENDER_PICTURES is used as the program path, with the folder as its only argument.
    tool.start(QStringLiteral(RIMGLOW_RENDER_PICTURES), {dir.path()});
    // Allows the tool up to 60000 ms.
    ASSERT_TRUE(tool.waitForFinished(60000));
    ASSERT_EQ(tool.exitStatus(), QProcess::NormalExit);
    // On failure, the tool's standard error is printed with the assertion.
    ASSERT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();
    struct Expected {
        const char* name;
        QSize size;
    };
    const Expected files[] = {
        {"banner.png", {800, 102}},      {"splash.png", {450, 292}},
        {"monitor.png", {187, 168}},     {"rimglow-16.png", {16, 16}},
        {"rimglow-24.png", {24, 24}},    {"rimglow-32.png", {32, 32}},
        {"rimglow-48.png", {48, 48}},    {"rimglow-64.png", {64, 64}},
        {"rimglow-128.png", {128, 128}}, {"rimglow-256.png", {256, 256}},
    };
    for (const Expected& f : files) {
        const QImage image(QDir(dir.path()).filePath(QString::fromUtf8(f.name)));
        EXPECT_EQ(image.size(), f.size) << f.name;
    }
    const QImage monitor(QDir(dir.path()).filePath(QStringLiteral("monitor.png")));
    // (80, 70) lies inside the transparent screen area checked above, so the written PNG must keep
    // the alpha channel.
    EXPECT_EQ(qAlpha(monitor.pixel(80, 70)), 0);
}

TEST(RenderPicturesTool, FailsClearlyWithoutAFolder) {
    QProcess tool;
    // No arguments at all.
    tool.start(QStringLiteral(RIMGLOW_RENDER_PICTURES), {});
    ASSERT_TRUE(tool.waitForFinished(60000));
    EXPECT_NE(tool.exitCode(), 0);
    EXPECT_FALSE(tool.readAllStandardError().isEmpty());
}

TEST(RenderPicturesTool, FailsClearlyWhenTheFolderCannotBeWritten) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString file = QDir(dir.path()).filePath(QStringLiteral("plain-file"));
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    QProcess tool;
    tool.start(QStringLiteral(RIMGLOW_RENDER_PICTURES),
               {QDir(file).filePath(QStringLiteral("sub"))});
    ASSERT_TRUE(tool.waitForFinished(60000));
    EXPECT_NE(tool.exitCode(), 0);
    EXPECT_FALSE(tool.readAllStandardError().isEmpty());
}

}  // namespace
}  // namespace rimglow::ui
