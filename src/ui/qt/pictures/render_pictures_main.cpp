// rimglow-render-pictures FOLDER: writes the program's pictures as PNG files, for packaging
// (the desktop icon theme wants files): rimglow-<size>.png for each icon size, banner.png,
// splash.png and monitor.png.
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QString>
#include <cstdio>
#include <utility>
#include <vector>

#include "ui/qt/pictures/pictures.h"

namespace {

bool writePng(const QDir& folder, const QString& name, const QImage& image) {
    const QString path = folder.filePath(name);
    if (!image.save(path, "PNG")) {
        std::fprintf(stderr, "rimglow-render-pictures: cannot write %s\n",
                     qPrintable(QDir::toNativeSeparators(path)));
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2 || argv[1][0] == '\0') {
        std::fprintf(stderr, "usage: rimglow-render-pictures FOLDER\n");
        return 2;
    }
    // Lettering needs the font database, which needs a QGuiApplication; the offscreen
    // platform needs no display, so the tool runs in any build environment.
    int qtArgc = 3;
    char arg0[] = "rimglow-render-pictures";
    char arg1[] = "-platform";
    char arg2[] = "offscreen";
    char* qtArgv[] = {arg0, arg1, arg2, nullptr};
    QGuiApplication app(qtArgc, qtArgv);

    const QString folderPath = QString::fromLocal8Bit(argv[1]);
    QDir folder(folderPath);
    if (!folder.mkpath(QStringLiteral("."))) {
        std::fprintf(stderr, "rimglow-render-pictures: cannot create the folder %s\n", argv[1]);
        return 1;
    }
    std::vector<std::pair<QString, QImage>> pictures = {
        {QStringLiteral("banner.png"), rimglow::ui::bannerPicture()},
        {QStringLiteral("splash.png"), rimglow::ui::splashPicture()},
        {QStringLiteral("monitor.png"), rimglow::ui::monitorPicture()},
    };
    for (int size : rimglow::ui::kBulbIconSizes) {
        pictures.emplace_back(QStringLiteral("rimglow-%1.png").arg(size),
                              rimglow::ui::bulbPicture(size));
    }
    bool ok = true;
    for (const auto& [name, image] : pictures) {
        ok = writePng(folder, name, image) && ok;
    }
    return ok ? 0 : 1;
}
