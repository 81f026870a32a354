#include "ui/qt/paint_box.h"

#include <QPainter>

namespace rimglow::ui {

void PaintBox::showPicture(const QImage& picture) {
    // With the fading on, the preview is copied in at every fading tick (a hundred times a
    // second), mostly with the same picture once the colours have settled. The same pixels
    // need no repaint; a repaint costs far more than this comparison of 152 x 114 pixels.
    if (picture == picture_) {
        return;
    }
    picture_ = picture;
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
