#include "ui/qt/paint_box.h"

#include <QPainter>

#include <cstring>

namespace rimglow::ui {

namespace {

// The bytes of one line that hold pixels (a line may be padded beyond them).
qsizetype pixelBytesPerLine(const QImage& image) {
    return (static_cast<qsizetype>(image.width()) * image.depth() + 7) / 8;
}

}  // namespace

PaintBox::PaintBox(QWidget* parent) : QWidget(parent) {
    paced_.setSingleShot(true);
    paced_.setTimerType(Qt::PreciseTimer);
    connect(&paced_, &QTimer::timeout, this, &PaintBox::repaintNow);
}

void PaintBox::showPicture(const QImage& picture) {
    // With the fading on, the preview is copied in at every fading tick (a hundred times a
    // second). The same pixels need no repaint; a repaint costs far more than comparing
    // 152 x 114 pixels.
    const bool sameShape = !picture_.isNull() && picture.size() == picture_.size() &&
                           picture.format() == picture_.format();
    if (sameShape) {
        // One pass: each line compared, and copied only where it differs.
        const auto bytes = static_cast<std::size_t>(pixelBytesPerLine(picture));
        bool changed = false;
        for (int y = 0; y < picture.height(); ++y) {
            const uchar* line = picture.constScanLine(y);
            if (std::memcmp(picture_.constScanLine(y), line, bytes) != 0) {
                std::memcpy(picture_.scanLine(y), line, bytes);
                changed = true;
            }
        }
        if (!changed) {
            return;
        }
    } else {
        picture_ = picture.copy();
    }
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
    const qint64 since = lastRepaint_.isValid() ? lastRepaint_.elapsed() : kRepaintPeriodMs;
    if (since >= kRepaintPeriodMs) {
        repaintNow();
    } else if (!paced_.isActive()) {
        paced_.start(static_cast<int>(kRepaintPeriodMs - since) + kCatchUpMs);
    }
}

void PaintBox::repaintNow() {
    paced_.stop();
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
