#include "ui/qt/paint_box.h"

#include <QPainter>

namespace rimglow::ui {

PaintBox::PaintBox(QWidget* parent) : QWidget(parent) {
    paced_.setSingleShot(true);
    paced_.setTimerType(Qt::PreciseTimer);
    connect(&paced_, &QTimer::timeout, this, &PaintBox::repaintNow);
}

void PaintBox::showPicture(const QImage& picture) {
    // With the fading on, the preview is copied in at every fading tick (a hundred times a
    // second), mostly with the same picture once the colours have settled. The same pixels
    // need no repaint; a repaint costs far more than this comparison of 152 x 114 pixels.
    if (picture == picture_) {
        return;
    }
    picture_ = picture;
    // A picture that covers the whole box hides everything beneath it: the box's repaints
    // need not repaint the monitor picture and the group box under it first. Until then the
    // box draws nothing and stays see-through.
    const bool covers =
        !picture_.hasAlphaChannel() && picture_.width() >= width() && picture_.height() >= height();
    if (covers != testAttribute(Qt::WA_OpaquePaintEvent)) {
        setAttribute(Qt::WA_OpaquePaintEvent, covers);
    }
    repaintNowOrLater();
}

void PaintBox::repaintNowOrLater() {
    if (paced_.isActive()) {
        return;  // the repaint due at the end of the period draws the newest picture
    }
    const qint64 since = lastRepaint_.isValid() ? lastRepaint_.elapsed() : kRepaintPeriodMs;
    if (since >= kRepaintPeriodMs) {
        repaintNow();
    } else {
        paced_.start(static_cast<int>(kRepaintPeriodMs - since));
    }
}

void PaintBox::repaintNow() {
    lastRepaint_.start();
    update();
}

void PaintBox::paintEvent(QPaintEvent* /*event*/) {
    if (picture_.isNull()) {
        return;
    }
    QPainter painter(this);
    painter.drawImage(QPoint(0, 0), picture_);
}

}  // namespace rimglow::ui
