// rimglow-win32-resources FOLDER: writes the program's own pictures, drawn by the same code as
// the Qt window's, in the forms that the Windows program's resources take: banner.bmp,
// splash.bmp and monitor.bmp (32-bit bitmaps, alpha premultiplied, as AlphaBlend wants it) and
// rimglow.ico (the bulb at every icon size), and installer.bmp for the installer's pages. A host
// tool: it runs on the build machine while the Windows program is cross-built.
#include <QBuffer>
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QString>
#include <cstdint>
#include <cstdio>
#include <utility>
#include <vector>

#include "ui/qt/pictures/pictures.h"

namespace {

void put16(QByteArray& out, std::uint32_t value) {
    out.append(static_cast<char>(value & 0xFF));
    out.append(static_cast<char>((value >> 8) & 0xFF));
}

void put32(QByteArray& out, std::uint32_t value) {
    put16(out, value & 0xFFFF);
    put16(out, value >> 16);
}

// The picture's pixels as a bottom-up 32-bit DIB: B, G, R and alpha, colours multiplied by
// alpha. An opaque picture comes out with alpha 255 everywhere.
QByteArray dibPixels(const QImage& picture) {
    const QImage image = picture.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QByteArray out;
    for (int y = image.height() - 1; y >= 0; --y) {
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            out.append(static_cast<char>(qBlue(row[x])));
            out.append(static_cast<char>(qGreen(row[x])));
            out.append(static_cast<char>(qRed(row[x])));
            out.append(static_cast<char>(qAlpha(row[x])));
        }
    }
    return out;
}

// BITMAPINFOHEADER for a 32-bit uncompressed picture; height as given (doubled for icons).
void putInfoHeader(QByteArray& out, int width, int height, std::uint32_t imageSize) {
    put32(out, 40);
    put32(out, static_cast<std::uint32_t>(width));
    put32(out, static_cast<std::uint32_t>(height));
    put16(out, 1);   // planes
    put16(out, 32);  // bits per pixel
    put32(out, 0);   // BI_RGB
    put32(out, imageSize);
    put32(out, 3780);  // 96 dots per inch, in dots per metre
    put32(out, 3780);
    put32(out, 0);
    put32(out, 0);
}

QByteArray bmpFile(const QImage& picture) {
    const QByteArray pixels = dibPixels(picture);
    QByteArray out("BM");
    put32(out, static_cast<std::uint32_t>(14 + 40 + pixels.size()));
    put32(out, 0);
    put32(out, 14 + 40);
    putInfoHeader(out, picture.width(), picture.height(),
                  static_cast<std::uint32_t>(pixels.size()));
    out.append(pixels);
    return out;
}

// One image of an icon file: a DIB (pixels and an all-clear AND mask; the alpha channel does
// the masking) for the small sizes, PNG for 256, as Windows' own icons are made.
QByteArray iconImage(const QImage& picture) {
    if (picture.width() >= 256) {
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        picture.save(&buffer, "PNG");
        return png;
    }
    // Icons take straight (not premultiplied) alpha.
    const QImage image = picture.convertToFormat(QImage::Format_ARGB32);
    QByteArray pixels;
    for (int y = image.height() - 1; y >= 0; --y) {
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            pixels.append(static_cast<char>(qBlue(row[x])));
            pixels.append(static_cast<char>(qGreen(row[x])));
            pixels.append(static_cast<char>(qRed(row[x])));
            pixels.append(static_cast<char>(qAlpha(row[x])));
        }
    }
    const int maskRowBytes = ((image.width() + 31) / 32) * 4;
    const QByteArray mask(maskRowBytes * image.height(), '\0');
    QByteArray out;
    putInfoHeader(out, image.width(), 2 * image.height(),
                  static_cast<std::uint32_t>(pixels.size() + mask.size()));
    out.append(pixels);
    out.append(mask);
    return out;
}

QByteArray icoFile(const std::vector<QImage>& pictures) {
    std::vector<QByteArray> images;
    for (const QImage& picture : pictures) {
        images.push_back(iconImage(picture));
    }
    QByteArray out;
    put16(out, 0);
    put16(out, 1);  // an icon
    put16(out, static_cast<std::uint32_t>(images.size()));
    std::uint32_t offset = 6 + 16 * static_cast<std::uint32_t>(images.size());
    for (std::size_t i = 0; i < images.size(); ++i) {
        const int size = pictures[i].width();
        out.append(static_cast<char>(size >= 256 ? 0 : size));
        out.append(static_cast<char>(size >= 256 ? 0 : size));
        out.append('\0');  // no palette
        out.append('\0');
        put16(out, 1);
        put16(out, 32);
        put32(out, static_cast<std::uint32_t>(images[i].size()));
        put32(out, offset);
        offset += static_cast<std::uint32_t>(images[i].size());
    }
    for (const QByteArray& image : images) {
        out.append(image);
    }
    return out;
}

bool writeFile(const QDir& folder, const QString& name, const QByteArray& bytes) {
    QFile file(folder.filePath(name));
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.flush()) {
        std::fprintf(stderr, "rimglow-win32-resources: cannot write %s\n",
                     qPrintable(QDir::toNativeSeparators(file.fileName())));
        return false;
    }
    return true;
}

// The installer's welcome and finish pages show a picture of 164 x 314 on their left: the
// bulb over the splash's glowing screen, on black.
QImage installerPicture() {
    QImage picture(164, 314, QImage::Format_RGB32);
    picture.fill(Qt::black);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QImage splash =
        rimglow::ui::splashPicture().scaledToWidth(picture.width(), Qt::SmoothTransformation);
    painter.drawImage(0, (picture.height() - splash.height()) / 2 + 40, splash);
    painter.drawImage((picture.width() - 64) / 2, 40, rimglow::ui::bulbPicture(64));
    return picture;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2 || argv[1][0] == '\0') {
        std::fprintf(stderr, "usage: rimglow-win32-resources FOLDER\n");
        return 2;
    }
    // Lettering needs the font database, which needs a QGuiApplication; the offscreen
    // platform needs no display.
    int qtArgc = 3;
    char arg0[] = "rimglow-win32-resources";
    char arg1[] = "-platform";
    char arg2[] = "offscreen";
    char* qtArgv[] = {arg0, arg1, arg2, nullptr};
    QGuiApplication app(qtArgc, qtArgv);

    QDir folder(QString::fromLocal8Bit(argv[1]));
    if (!folder.mkpath(QStringLiteral("."))) {
        std::fprintf(stderr, "rimglow-win32-resources: cannot create the folder %s\n", argv[1]);
        return 1;
    }
    std::vector<QImage> bulbs;
    for (const int size : rimglow::ui::kBulbIconSizes) {
        bulbs.push_back(rimglow::ui::bulbPicture(size));
    }
    bool ok =
        writeFile(folder, QStringLiteral("banner.bmp"), bmpFile(rimglow::ui::bannerPicture()));
    ok = writeFile(folder, QStringLiteral("splash.bmp"), bmpFile(rimglow::ui::splashPicture())) &&
         ok;
    ok = writeFile(folder, QStringLiteral("monitor.bmp"), bmpFile(rimglow::ui::monitorPicture())) &&
         ok;
    ok = writeFile(folder, QStringLiteral("rimglow.ico"), icoFile(bulbs)) && ok;
    ok = writeFile(folder, QStringLiteral("installer.bmp"), bmpFile(installerPicture())) && ok;
    return ok ? 0 : 1;
}
