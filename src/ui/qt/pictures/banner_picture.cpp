/*
 * Paints the window's banner, an opaque 800 x 102 picture built in layers, each painted over the
 * one before. bannerPicture fills a night-blue vertical gradient with a soft bloom on the right,
 * draws six curved streaks, scatters seventy sparkles from a fixed pseudo-random sequence, puts
 * the lettering on top and closes with a two-pixel light line along the bottom. One antialiased
 * painter is shared by all steps, so their call order is the stacking order.
 */
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include "ui/qt/pictures/lettering.h"
#include "ui/qt/pictures/pictures.h"

namespace rimglow::ui {

namespace {

constexpr int kBannerWidth = 800;
constexpr int kBannerHeight = 102;

void drawBackground(QPainter& painter) {
    QLinearGradient sky(0, 0, 0, kBannerHeight);
    sky.setColorAt(0.0, QColor(6, 22, 70));
    sky.setColorAt(0.6, QColor(4, 14, 48));
    sky.setColorAt(1.0, QColor(2, 8, 30));
    painter.fillRect(QRect(0, 0, kBannerWidth, kBannerHeight), sky);

    // A wide soft light behind the right half, where the streaks gather.
    QRadialGradient bloom(QPointF(560, 70), 330);
    // Both stops have the same colour, so only the alpha falls, from 120 at the centre to 0 at
    // radius 330; the banner's left part, beyond that circle, keeps the plain sky.
    bloom.setColorAt(0.0, QColor(40, 110, 220, 120));
    bloom.setColorAt(1.0, QColor(40, 110, 220, 0));
    painter.fillRect(QRect(0, 0, kBannerWidth, kBannerHeight), bloom);
}

// One curved streak: a wide faint stroke for the glow and a narrow bright one on top.
void drawStreak(QPainter& painter, const QPainterPath& path, const QColor& colour, qreal width) {
    // The gradient runs along x over the banner's full width, whatever the path's own extent. Each
    // streak fades out towards both ends of the banner and glows most between 45% and 80% of the
    // width, x = 360 to 640.
    QLinearGradient along(0, 0, kBannerWidth, 0);
    QColor faint = colour;
    faint.setAlpha(0);
    QColor glow = colour;
    // The glow keeps a quarter of the colour's alpha; with integer division, 230 becomes 57.
    glow.setAlpha(colour.alpha() / 4);
    along.setColorAt(0.0, faint);
    along.setColorAt(0.45, glow);
    along.setColorAt(0.8, glow);
    along.setColorAt(1.0, faint);
    painter.setBrush(Qt::NoBrush);
    // The glow stroke is five times the streak's width: for the 2.2 streak, 11 pixels under a
    // 2.2-pixel core.
    painter.setPen(QPen(QBrush(along), width * 5, Qt::SolidLine, Qt::RoundCap));
    painter.drawPath(path);

    // The core reaches full colour only from 50% to 75% of the width, x = 400 to 600, inside the
    // glow's brightest stretch.
    QLinearGradient core(0, 0, kBannerWidth, 0);
    core.setColorAt(0.0, faint);
    core.setColorAt(0.5, colour);
    core.setColorAt(0.75, colour);
    core.setColorAt(1.0, faint);
    painter.setPen(QPen(QBrush(core), width, Qt::SolidLine, Qt::RoundCap));
    painter.drawPath(path);
}

void drawStreaks(QPainter& painter) {
    struct Streak {
        QPointF start, c1, c2, end;
        QColor colour;
        qreal width;
    };
    // Each row is a cubic curve from start through two control points to end. Ends at x = 820, or
    // at y below 0 or above 102, lie outside the banner, so the streaks run off its edge. Later
    // rows are drawn over earlier ones.
    const Streak streaks[] = {
        {{120, 110}, {320, 10}, {560, 120}, {820, 20}, QColor(120, 200, 255, 230), 2.2},
        {{180, 115}, {380, 30}, {600, 110}, {820, 45}, QColor(90, 160, 255, 200), 1.4},
        {{60, 100}, {300, 60}, {520, 0}, {820, -10}, QColor(170, 220, 255, 180), 1.0},
        {{260, 120}, {430, 60}, {640, 100}, {820, 80}, QColor(255, 190, 110, 170), 1.2},
        {{320, -10}, {480, 60}, {650, 40}, {820, 100}, QColor(110, 180, 255, 150), 0.8},
        {{420, 115}, {560, 50}, {700, 70}, {820, 55}, QColor(200, 235, 255, 200), 0.7},
    };
    for (const Streak& s : streaks) {
        QPainterPath path(s.start);
        path.cubicTo(s.c1, s.c2, s.end);
        drawStreak(painter, path, s.colour, s.width);
    }
}

// Tiny points of light scattered along the streaks, placed by a fixed recipe so that the
// picture is the same at every start.
void drawSparkles(QPainter& painter) {
    painter.setPen(Qt::NoPen);
    unsigned seed = 2010;
    for (int i = 0; i < 70; ++i) {
        // A linear congruential step. With a fixed seed the same seventy points come out at every
        // start; the shifts below drop the low bits before the modulo.
        seed = seed * 1103515245u + 12345u;
        // x lies in 330..799, the right part of the banner where the streaks gather.
        const qreal x = 330 + static_cast<qreal>((seed >> 8) % 470);
        seed = seed * 1103515245u + 12345u;
        // y lies in 4..97, inside the banner's 102 rows.
        const qreal y = 4 + static_cast<qreal>((seed >> 8) % 94);
        // The radius reuses the seed value just drawn for y, with a different shift, giving 0.6 to
        // 1.5 in steps of 0.1. The dot itself is 2.5 times that, 1.5 to 3.75 pixels.
        const qreal r = 0.6 + static_cast<qreal>((seed >> 4) % 10) / 10.0;
        QRadialGradient dot(QPointF(x, y), r * 2.5);
        dot.setColorAt(0.0, QColor(220, 240, 255, 220));
        dot.setColorAt(1.0, QColor(220, 240, 255, 0));
        // The gradient's radius equals the ellipse's, so each dot fades to nothing at its rim.
        painter.setBrush(dot);
        painter.drawEllipse(QPointF(x, y), r * 2.5, r * 2.5);
    }
}

}  // namespace

QImage bannerPicture() {
    // The format has no alpha channel. The background fills every pixel first, so nothing of the
    // image's uninitialised memory stays visible.
    QImage image(kBannerWidth, kBannerHeight, QImage::Format_RGB32);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    drawBackground(painter);
    drawStreaks(painter);
    drawSparkles(painter);
    // At height 30 the mark's centre lies at (44.6, 44), the capitals' baseline at y = 52.4 and
    // the name's at y = 75.5.
    drawLettering(painter, QPointF(26, 44), 30);
    // A thin light line closes the banner towards the window.
    QLinearGradient edge(0, 0, kBannerWidth, 0);
    edge.setColorAt(0.0, QColor(60, 130, 230, 40));
    edge.setColorAt(0.7, QColor(140, 200, 255, 200));
    edge.setColorAt(1.0, QColor(60, 130, 230, 40));
    // Covers the last two rows, y = 100 and 101, over everything drawn before.
    painter.fillRect(QRect(0, kBannerHeight - 2, kBannerWidth, 2), edge);
    return image;
}

}  // namespace rimglow::ui
