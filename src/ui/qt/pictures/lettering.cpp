#include "ui/qt/pictures/lettering.h"

#include <QBrush>
#include <QFont>
#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainterPath>
#include <QRadialGradient>

namespace rimglow::ui {

namespace {

// The mark: a ring that glows, brighter on its upper left like a lit rim.
void drawMark(QPainter& painter, QPointF centre, qreal radius) {
    // The alpha rises from 0 at the centre to 90 at 45% of 1.9 radii, about 0.86 radius, and falls
    // back to 0: a bright band around the ring, not a filled disc.
    QRadialGradient halo(centre, radius * 1.9);
    halo.setColorAt(0.0, QColor(120, 190, 255, 0));
    halo.setColorAt(0.45, QColor(120, 190, 255, 90));
    halo.setColorAt(1.0, QColor(120, 190, 255, 0));
    painter.setPen(Qt::NoPen);
    painter.setBrush(halo);
    painter.drawEllipse(centre, radius * 1.9, radius * 1.9);

    // The conical gradient starts at 135 degrees, the upper left in Qt's counter-clockwise angles,
    // so the white at both ends of the turn sits there and the deepest blue lies 0.6 of a turn
    // further round.
    QConicalGradient rim(centre, 135);
    rim.setColorAt(0.0, QColor(255, 255, 255));
    rim.setColorAt(0.3, QColor(110, 190, 255));
    rim.setColorAt(0.6, QColor(40, 90, 200));
    rim.setColorAt(0.85, QColor(110, 190, 255));
    rim.setColorAt(1.0, QColor(255, 255, 255));
    // The pen is 0.38 radius wide and centred on a circle of 0.8 radius, so the ring covers 0.61
    // to 0.99 of the radius, around the halo's peak.
    QPen pen(QBrush(rim), radius * 0.38);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(centre, radius * 0.8, radius * 0.8);

    // A small spark where the light is strongest.
    const QPointF spark = centre + QPointF(-radius * 0.57, -radius * 0.57);
    // The spark lies 0.57 radius up and 0.57 left, about 0.81 radius from the centre, on the
    // ring's white upper left.
    QRadialGradient glint(spark, radius * 0.45);
    glint.setColorAt(0.0, QColor(255, 255, 255, 255));
    glint.setColorAt(1.0, QColor(255, 255, 255, 0));
    painter.setPen(Qt::NoPen);
    painter.setBrush(glint);
    painter.drawEllipse(spark, radius * 0.45, radius * 0.45);
}

// Text as a path, so that it can take a gradient and a soft shadow.
QPainterPath textPath(const QString& text, const QFont& font, QPointF baseline) {
    QPainterPath path;
    path.addText(baseline, font, text);
    return path;
}

QFont capsFont(qreal height) {
    // At height 30: 40.8 pixels, rounded to 41, with 5.4 pixels added between letters.
    QFont wide = letteringFont(height * 1.36, QFont::Bold);
    wide.setLetterSpacing(QFont::AbsoluteSpacing, height * 0.18);
    return wide;
}

QFont nameFont(qreal height) {
    // At height 30: 18.6 pixels, rounded to 19, with 2.4 pixels between letters.
    QFont light = letteringFont(height * 0.62, QFont::Normal);
    light.setLetterSpacing(QFont::AbsoluteSpacing, height * 0.08);
    return light;
}

// Text starts right of the mark, which is 2 * 0.62 * height wide plus a gap.
qreal textOffset(qreal height) {
    // 2.6 radii; the ring ends 1.99 radii right of the origin, which leaves about 0.6 radius
    // before the text. At height 30, 48.36 pixels.
    return height * 0.62 * 2.6;
}

}  // namespace

qreal letteringWidth(qreal height) {
    // The fonts, strings and offsets must match drawLettering's, or the width measured here and
    // the width drawn part.
    const qreal caps = QFontMetricsF(capsFont(height)).horizontalAdvance(QStringLiteral("VELDRIX"));
    // The name line starts 0.04 * height further right, so its advance is counted from the same
    // text left as the capitals.
    const qreal name = height * 0.04 +
                       QFontMetricsF(nameFont(height)).horizontalAdvance(QStringLiteral("Rimglow"));
    return textOffset(height) + qMax(caps, name);
}

QFont letteringFont(qreal pixelSize, int weight) {
    QFont font(QStringLiteral("DejaVu Sans"));
    // qMax keeps the pixel size at 1 or more; a pixelSize below 0.5 would otherwise round to 0.
    font.setPixelSize(qMax(1, qRound(pixelSize)));
    font.setWeight(static_cast<QFont::Weight>(weight));
    font.setStyleStrategy(QFont::PreferAntialias);
    return font;
}

qreal drawLettering(QPainter& painter, QPointF origin, qreal height) {
    // save and restore leave the caller's pen, brush and render hints as they were.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal radius = height * 0.62;
    const QPointF markCentre = origin + QPointF(radius, 0);
    drawMark(painter, markCentre, radius);

    const QFont wide = capsFont(height);
    const qreal textLeft = origin.x() + textOffset(height);
    // origin.y is the mark's centre line. The capitals' baseline lies 0.28 * height below it and
    // the name's 1.05 * height below it: 8.4 and 31.5 pixels at height 30.
    const QPointF capsBaseline(textLeft, origin.y() + height * 0.28);
    const QPainterPath caps = textPath(QStringLiteral("VELDRIX"), wide, capsBaseline);

    // Shadow, then the capitals in white fading to ice blue.
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0, 110));
    // The shadow is drawn first, shifted right by 5% and down by 7% of the height, so the fill
    // covers all of it but the offset edge.
    painter.drawPath(caps.translated(height * 0.05, height * 0.07));
    const QRectF box = caps.boundingRect();
    // The gradient spans the capitals' own bounding box from top to bottom, so the fade follows
    // the text wherever the origin puts it.
    QLinearGradient capsFill(box.topLeft(), box.bottomLeft());
    capsFill.setColorAt(0.0, QColor(255, 255, 255));
    capsFill.setColorAt(0.55, QColor(215, 235, 255));
    capsFill.setColorAt(1.0, QColor(140, 195, 255));
    painter.setBrush(capsFill);
    painter.drawPath(caps);

    const QFont light = nameFont(height);
    const QPointF nameBaseline(textLeft + height * 0.04, origin.y() + height * 1.05);
    const QPainterPath name = textPath(QStringLiteral("Rimglow"), light, nameBaseline);
    painter.setBrush(QColor(0, 0, 0, 100));
    painter.drawPath(name.translated(height * 0.03, height * 0.04));
    painter.setBrush(QColor(255, 176, 64));
    painter.drawPath(name);

    painter.restore();
    // The width runs from origin.x to the right edge of whichever text line reaches further; the
    // shadows' offsets are not counted.
    return qMax(box.right(), name.boundingRect().right()) - origin.x();
}

}  // namespace rimglow::ui
