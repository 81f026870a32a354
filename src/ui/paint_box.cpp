/*
 * Keeps the last picture handed in and draws it from the top-left corner on each repaint; before
 * the first, it paints nothing.
 */
#include "ui/paint_box.h"

#include <QPainter>

namespace rimglow::ui {

void PaintBox::showPicture(const QImage& picture) {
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
