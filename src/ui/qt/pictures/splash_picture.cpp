/*
 * Paints the splash picture: a bluish glow on a black wall, a stand, and a flat-screen set with a
 * lit sweep, a sheen, the centred product lettering and a power lamp. splashPicture calls the
 * three helpers in that order, so each paints over the last: the set's frame covers the top of the
 * stand's neck, and both cover the glow. Every position is taken from kSet, so moving that
 * rectangle moves the whole set.
 */
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include "ui/qt/pictures/lettering.h"
#include "ui/qt/pictures/pictures.h"

namespace rimglow::ui {

namespace {

// RGB32 with no alpha: the splash is fully opaque, unlike the monitor picture.
constexpr int kSplashWidth = 450;
constexpr int kSplashHeight = 292;
// The television's outer frame.
const QRectF kSet(61, 34, 328, 190);

// The room light the program makes: a bluish glow on the wall around the set, strongest
// close to its edges, gone before the picture's corners.
void drawGlow(QPainter& painter) {
    // kSet centres at (225, 129).
    const QPointF centre = kSet.center();
    painter.save();
    painter.translate(centre);
    // Squashes the circle into an ellipse 232 wide and about 158 high on each side of the centre.
    // The corner (0, 0) lies at scaled distance sqrt(225² + (129/0.68)²), about 294, beyond the
    // radius of 232, so the corners stay black.
    painter.scale(1.0, 0.68);
    QRadialGradient glow(QPointF(0, 0), 232);
    glow.setColorAt(0.0, QColor(70, 150, 255, 255));
    glow.setColorAt(0.55, QColor(40, 110, 240, 170));
    glow.setColorAt(0.8, QColor(20, 60, 170, 60));
    glow.setColorAt(1.0, QColor(0, 0, 0, 0));
    painter.setPen(Qt::NoPen);
    painter.setBrush(glow);
    painter.drawEllipse(QPointF(0, 0), 232, 232);
    // Restores the unscaled transform, which the stand and the set would otherwise inherit.
    painter.restore();
}

void drawStand(QPainter& painter) {
    const qreal cx = kSet.center().x();
    QLinearGradient neck(cx - 14, 0, cx + 14, 0);
    neck.setColorAt(0.0, QColor(20, 20, 24));
    neck.setColorAt(0.5, QColor(70, 72, 80));
    neck.setColorAt(1.0, QColor(20, 20, 24));
    painter.setPen(Qt::NoPen);
    painter.setBrush(neck);
    // Starts 2 pixels above the frame's bottom edge (222 against 224), so the frame drawn later
    // hides the seam.
    painter.drawRect(QRectF(cx - 14, kSet.bottom() - 2, 28, 26));

    QLinearGradient foot(0, kSet.bottom() + 22, 0, kSet.bottom() + 34);
    foot.setColorAt(0.0, QColor(85, 88, 98));
    foot.setColorAt(1.0, QColor(15, 15, 18));
    painter.setBrush(foot);
    painter.drawRoundedRect(QRectF(cx - 70, kSet.bottom() + 22, 140, 11), 5, 5);
}

void drawSet(QPainter& painter) {
    // Glossy black frame with a faint highlight along its top.
    QLinearGradient frame(kSet.topLeft(), kSet.bottomLeft());
    frame.setColorAt(0.0, QColor(58, 60, 68));
    frame.setColorAt(0.08, QColor(22, 22, 26));
    frame.setColorAt(1.0, QColor(10, 10, 12));
    painter.setPen(QPen(QColor(90, 95, 110), 1));
    painter.setBrush(frame);
    painter.drawRoundedRect(kSet, 6, 6);

    // The bottom margin is 18 rather than 10, leaving a band of frame under the glass for the
    // power lamp.
    const QRectF screen = kSet.adjusted(10, 10, -10, -18);
    QLinearGradient glass(screen.topLeft(), screen.bottomRight());
    glass.setColorAt(0.0, QColor(10, 34, 92));
    glass.setColorAt(0.5, QColor(5, 18, 58));
    glass.setColorAt(1.0, QColor(2, 8, 30));
    painter.setPen(QPen(QColor(0, 0, 0), 1));
    painter.setBrush(glass);
    painter.drawRect(screen);

    // The light of the picture: a sweep across the screen.
    painter.save();
    // Keeps the sweep's overshooting ends and the sheen on the glass.
    painter.setClipRect(screen);
    QPainterPath sweep(QPointF(screen.left() - 10, screen.bottom() - 20));
    sweep.cubicTo(QPointF(screen.left() + 90, screen.top() + 40),
                  QPointF(screen.right() - 120, screen.bottom() + 10),
                  QPointF(screen.right() + 10, screen.top() + 30));
    painter.setBrush(Qt::NoBrush);
    // The wide faint stroke under the thin bright one makes the line look as if it glows.
    painter.setPen(QPen(QColor(90, 170, 255, 50), 14, Qt::SolidLine, Qt::RoundCap));
    painter.drawPath(sweep);
    painter.setPen(QPen(QColor(170, 220, 255, 170), 1.4, Qt::SolidLine, Qt::RoundCap));
    painter.drawPath(sweep);
    // Reflection on the glass, upper left.
    QLinearGradient sheen(screen.topLeft(), screen.topLeft() + QPointF(160, 120));
    sheen.setColorAt(0.0, QColor(255, 255, 255, 36));
    sheen.setColorAt(1.0, QColor(255, 255, 255, 0));
    QPainterPath wedge(screen.topLeft());
    wedge.lineTo(screen.topLeft() + QPointF(190, 0));
    wedge.lineTo(screen.topLeft() + QPointF(0, 120));
    wedge.closeSubpath();
    painter.fillPath(wedge, sheen);
    // Drops the clip, so the lamp on the frame below is not cut away.
    painter.restore();

    constexpr qreal kLetterHeight = 26;
    // Subtracts half the lettering's width from the screen's centre to centre it; the mark's
    // centre goes 10 pixels above the screen's centre.
    const qreal left = screen.center().x() - letteringWidth(kLetterHeight) / 2;
    drawLettering(painter, QPointF(left, screen.center().y() - 10), kLetterHeight);

    // Power lamp in the lower frame.
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(80, 170, 255));
    painter.drawEllipse(QPointF(kSet.right() - 18, kSet.bottom() - 9), 1.8, 1.8);
}

}  // namespace

QImage splashPicture() {
    QImage image(kSplashWidth, kSplashHeight, QImage::Format_RGB32);
    image.fill(qRgb(0, 0, 0));
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    drawGlow(painter);
    drawStand(painter);
    drawSet(painter);
    return image;
}

}  // namespace rimglow::ui
