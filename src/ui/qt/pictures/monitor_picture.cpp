#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include "ui/qt/pictures/pictures.h"

namespace rimglow::ui {

namespace {

constexpr int kMonitorWidth = 187;
constexpr int kMonitorHeight = 168;
// Where the window lays its 152 x 114 paint box over the picture: this part must be fully
// see-through, so that the preview shows as the monitor's picture.
const QRect kScreenHole(12, 14, 152, 114);
const QRectF kCabinet(2, 3, 172, 143);
const QRectF kRecess(8, 10, 160, 122);

void drawCabinet(QPainter& painter) {
    QLinearGradient body(kCabinet.topLeft(), kCabinet.bottomLeft());
    body.setColorAt(0.0, QColor(236, 236, 232));
    body.setColorAt(0.5, QColor(214, 214, 210));
    body.setColorAt(1.0, QColor(188, 188, 184));
    painter.setPen(QPen(QColor(140, 140, 138), 1));
    painter.setBrush(body);
    painter.drawRoundedRect(kCabinet.adjusted(0.5, 0.5, -0.5, -0.5), 7, 7);
    // Highlight along the upper edge of the plastic.
    painter.setPen(QPen(QColor(255, 255, 255, 200), 1));
    painter.drawLine(QPointF(10, 4.5), QPointF(166, 4.5));
}

// The recess around the tube: darker plastic that steps down towards the glass.
void drawRecess(QPainter& painter) {
    QLinearGradient step(kRecess.topLeft(), kRecess.bottomRight());
    step.setColorAt(0.0, QColor(120, 122, 126));
    step.setColorAt(1.0, QColor(176, 178, 180));
    painter.setPen(Qt::NoPen);
    painter.setBrush(step);
    painter.drawRect(kRecess);
    painter.setBrush(QColor(58, 60, 66));
    painter.drawRect(QRectF(kScreenHole).adjusted(-2, -2, 2, 2));
}

void drawControls(QPainter& painter) {
    // Ventilation slots at the lower left of the front.
    painter.setPen(QPen(QColor(160, 160, 156), 1));
    for (int i = 0; i < 5; ++i) {
        const qreal x = 16.5 + 5 * i;
        painter.drawLine(QPointF(x, 136), QPointF(x, 142));
    }
    // Power button at the lower right.
    QLinearGradient button(0, 135, 0, 143);
    button.setColorAt(0.0, QColor(240, 240, 238));
    button.setColorAt(1.0, QColor(170, 170, 166));
    painter.setPen(QPen(QColor(120, 120, 118), 1));
    painter.setBrush(button);
    painter.drawRoundedRect(QRectF(149.5, 135.5, 15, 7), 2, 2);
    // Green power lamp beside it, with a little glow.
    const QPointF lamp(140, 139);
    QRadialGradient glow(lamp, 5);
    glow.setColorAt(0.0, QColor(90, 255, 90, 160));
    glow.setColorAt(1.0, QColor(90, 255, 90, 0));
    painter.setPen(Qt::NoPen);
    painter.setBrush(glow);
    painter.drawEllipse(lamp, 5, 5);
    painter.setBrush(QColor(40, 200, 60));
    painter.drawEllipse(lamp, 2.2, 2.2);
    painter.setBrush(QColor(190, 255, 190));
    painter.drawEllipse(lamp + QPointF(-0.6, -0.6), 0.8, 0.8);
}

// A short neck and a flat plinth, a little wider than the cabinet. The window lays its aspect
// caption (at 8, 152 of the picture, one line of its font) on the plinth's face: the face
// reaches past the caption on every side, so that no outline touches it.
void drawFoot(QPainter& painter) {
    QPainterPath neck(QPointF(58, 145));
    neck.lineTo(QPointF(118, 145));
    neck.lineTo(QPointF(110, 153));
    neck.lineTo(QPointF(66, 153));
    neck.closeSubpath();
    QLinearGradient neckShade(0, 145, 0, 153);
    neckShade.setColorAt(0.0, QColor(150, 150, 146));
    neckShade.setColorAt(1.0, QColor(196, 196, 192));
    painter.setPen(Qt::NoPen);
    painter.fillPath(neck, neckShade);

    const QRectF plinth(0, 150, 177, 17);
    QLinearGradient top(plinth.topLeft(), plinth.bottomLeft());
    top.setColorAt(0.0, QColor(238, 238, 234));
    top.setColorAt(0.6, QColor(212, 212, 208));
    top.setColorAt(1.0, QColor(170, 170, 166));
    painter.setPen(QPen(QColor(140, 140, 138), 1));
    painter.setBrush(top);
    painter.drawRoundedRect(plinth.adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
}

}  // namespace

QImage monitorPicture() {
    QImage image(kMonitorWidth, kMonitorHeight, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        drawFoot(painter);
        drawCabinet(painter);
        drawRecess(painter);
        drawControls(painter);
        // Cut the screen out last and without smoothing, so that every pixel under the paint
        // box is exactly transparent.
        painter.setRenderHint(QPainter::Antialiasing, false);
        painter.setCompositionMode(QPainter::CompositionMode_Clear);
        painter.fillRect(kScreenHole, Qt::transparent);
    }
    return image.convertToFormat(QImage::Format_ARGB32);
}

}  // namespace rimglow::ui
