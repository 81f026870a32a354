/*
 * Draws the program's light-bulb picture on a 64-unit grid scaled to any pixel size, and gathers
 * it into an icon of several sizes. bulbPicture paints onto a cleared transparent image the halo,
 * the rays, the screw base and then the glass. The glass goes last so that it covers the base's
 * top edge at y = 44. The result is converted to plain ARGB32. bulbIcon adds one pixmap for each
 * entry of kBulbIconSizes.
 */
#include <QIcon>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QRadialGradient>
#include <cmath>
#include <numbers>

#include "ui/qt/pictures/pictures.h"

namespace rimglow::ui {

namespace {

// The bulb is drawn on a 64 x 64 grid and scaled to the size asked for.
constexpr qreal kGrid = 64.0;
// Centre of the glass circle in grid units; the halo, the rays and the glass outline are all
// placed around it.
const QPointF kGlassCentre(32, 27);
constexpr qreal kGlassRadius = 15.0;

void drawHalo(QPainter& painter) {
    QRadialGradient halo(kGlassCentre, 24);
    halo.setColorAt(0.0, QColor(255, 210, 120, 150));
    halo.setColorAt(0.6, QColor(255, 170, 60, 60));
    halo.setColorAt(1.0, QColor(255, 170, 60, 0));
    painter.setPen(Qt::NoPen);
    painter.setBrush(halo);
    painter.drawEllipse(kGlassCentre, 24, 24);
}

// Light-blue rays around the upper half and the sides. Small icons get broader strokes so
// that the rays stay visible at 16 pixels.
void drawRays(QPainter& painter, int size) {
    // Width in grid units. At 16 pixels, 1.4 * 64 / 16 = 5.6 units, which the scaling turns back
    // into 1.4 pixels. At 32 pixels the floor of 3.4 wins over 2.8, giving 1.7 pixels.
    const qreal width = std::max(3.4, 1.4 * kGrid / size);
    QPen pen(QColor(130, 205, 255), width, Qt::SolidLine, Qt::RoundCap);
    painter.setPen(pen);
    // Degrees with y pointing down: -90 is straight up and negative angles lie above the centre,
    // while 165 and 15 dip slightly below the horizontal on each side.
    const qreal degrees[] = {-90, -125, -55, -160, -20, 165, 15};
    for (qreal d : degrees) {
        const qreal a = d * std::numbers::pi / 180.0;
        const QPointF dir(std::cos(a), std::sin(a));
        const qreal inner = 19.5;
        // The upward ray is shorter: from y = 27, a 27-unit ray would end on the grid's top edge
        // at y = 0.
        const qreal outer = (d == -90) ? 24.5 : 27.0;
        painter.drawLine(kGlassCentre + dir * inner, kGlassCentre + dir * outer);
    }
}

QPainterPath glassPath() {
    // A round top that narrows into the neck above the screw base.
    QPainterPath path;
    const qreal r = kGlassRadius;
    const QPointF c = kGlassCentre;
    // Starts at the neck's lower left, (26, 44), where the base begins, and curves out to the
    // circle's left point at (17, 27).
    path.moveTo(c.x() - 6, 44);
    path.cubicTo(QPointF(c.x() - 6, 38), QPointF(c.x() - r, 36), QPointF(c.x() - r, c.y()));
    // Starting at 180 degrees and sweeping -180 traces the circle's top half from its left point
    // over to its right point at (47, 27).
    path.arcTo(QRectF(c.x() - r, c.y() - r, 2 * r, 2 * r), 180, -180);
    path.cubicTo(QPointF(c.x() + r, 36), QPointF(c.x() + 6, 38), QPointF(c.x() + 6, 44));
    // Closes with the straight bottom edge of the neck, from x = 38 back to x = 26 at y = 44.
    path.closeSubpath();
    return path;
}

void drawGlass(QPainter& painter) {
    // The focal point lies further up-left than the gradient's centre, which moves the brightest
    // spot off the middle of the glass.
    QRadialGradient fill(kGlassCentre + QPointF(-3, -4), 20, kGlassCentre + QPointF(-4, -5));
    fill.setColorAt(0.0, QColor(255, 236, 150));
    fill.setColorAt(0.3, QColor(255, 178, 60));
    fill.setColorAt(0.75, QColor(245, 130, 20));
    fill.setColorAt(1.0, QColor(205, 90, 10));
    painter.setPen(QPen(QColor(170, 75, 10), 1.2));
    painter.setBrush(fill);
    painter.drawPath(glassPath());
    // A glint on the glass.
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(255, 255, 255, 150));
    painter.drawEllipse(QPointF(25, 20), 3.2, 4.6);
}

void drawBase(QPainter& painter) {
    QLinearGradient metal(25, 0, 39, 0);
    metal.setColorAt(0.0, QColor(120, 124, 130));
    metal.setColorAt(0.4, QColor(225, 228, 232));
    metal.setColorAt(1.0, QColor(110, 114, 120));
    painter.setPen(QPen(QColor(80, 82, 88), 1));
    painter.setBrush(metal);
    // Spans x 25.5..38.5 and y 44..54, a little wider than the glass neck (x 26..38) that meets it
    // at y = 44.
    painter.drawRoundedRect(QRectF(25.5, 44, 13, 10), 2, 2);
    painter.setPen(QPen(QColor(90, 92, 98), 1.2));
    painter.drawLine(QPointF(26, 47.5), QPointF(38, 47.5));
    painter.drawLine(QPointF(26, 50.5), QPointF(38, 50.5));
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(60, 60, 66));
    // The contact at the foot, y 53.5..57.5, overlaps the base's bottom edge by half a unit.
    painter.drawRoundedRect(QRectF(29, 53.5, 6, 4), 2, 2);
}

}  // namespace

QImage bulbPicture(int size) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage's pixels are uninitialised, so the clear is needed for transparent corners.
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        // From here on every coordinate is in grid units; at size 16, one unit is a quarter of a
        // pixel.
        painter.scale(size / kGrid, size / kGrid);
        drawHalo(painter);
        drawRays(painter, size);
        drawBase(painter);
        drawGlass(painter);
    }
    return image.convertToFormat(QImage::Format_ARGB32);
}

QIcon bulbIcon() {
    QIcon icon;
    for (int size : kBulbIconSizes) {
        icon.addPixmap(QPixmap::fromImage(bulbPicture(size)));
    }
    return icon;
}

}  // namespace rimglow::ui
