/*
 * Draws the program's pictures in code: a solid banner, a black splash, a grey monitor frame with
 * a see-through screen, and an orange bulb that bulbIcon renders at seven sizes into one icon.
 */
#include "ui/previews/pictures.h"

#include <QPainter>

namespace rimglow::ui {

QImage bannerPicture() {
    QImage image(800, 102, QImage::Format_RGB32);
    image.fill(qRgb(8, 20, 60));
    return image;
}

QImage splashPicture() {
    QImage image(450, 292, QImage::Format_RGB32);
    image.fill(qRgb(0, 0, 0));
    return image;
}

QImage monitorPicture() {
    QImage image(187, 168, QImage::Format_ARGB32_Premultiplied);
    image.fill(qRgb(200, 200, 200));
    QPainter p(&image);
    p.setCompositionMode(QPainter::CompositionMode_Clear);
    // The Clear mode punches a transparent hole of 152 x 114, the kPreviewWidth x kPreviewHeight
    // size, at column 12, row 14; it needs the alpha format chosen above.
    p.fillRect(QRect(12, 14, 152, 114), Qt::transparent);
    return image;
}

QImage bulbPicture(int size) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor(255, 150, 30));
    p.setPen(Qt::NoPen);
    p.drawEllipse(QRectF(size * 0.25, size * 0.15, size * 0.5, size * 0.55));
    return image;
}

QIcon bulbIcon() {
    QIcon icon;
    for (int size : {16, 24, 32, 48, 64, 128, 256}) {
        icon.addPixmap(QPixmap::fromImage(bulbPicture(size)));
    }
    return icon;
}

}  // namespace rimglow::ui
