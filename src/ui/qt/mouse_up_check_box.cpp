/*
 * A check box of the setup window that runs its handler after every mouse release, counts its
 * whole rectangle as clickable and can draw its caption word-wrapped. The release calls the base
 * class before the handler, so the handler sees the toggled state. With wrapping on, the paint
 * draws the indicator with an empty text and then lays the caption out itself.
 */
#include "ui/qt/mouse_up_check_box.h"

#include <QStyleOptionButton>
#include <QStylePainter>

namespace rimglow::ui {

MouseUpCheckBox::MouseUpCheckBox(const QString& caption, QWidget* parent)
    : QCheckBox(caption, parent) {}

void MouseUpCheckBox::setCaptionWraps(bool wraps) {
    wraps_ = wraps;
    // Repaints at once, so the caption switches between one line and wrapped text.
    update();
}

void MouseUpCheckBox::mouseReleaseEvent(QMouseEvent* event) {
    // The base class finishes the click first (and toggles the box), so the handler sees the
    // new state.
    QCheckBox::mouseReleaseEvent(event);
    if (onMouseUp_) {
        onMouseUp_();
    }
}

bool MouseUpCheckBox::hitButton(const QPoint& pos) const {
    // Any point of the widget starts and finishes a click, including the caption and the empty
    // space beside it.
    return rect().contains(pos);
}

void MouseUpCheckBox::paintEvent(QPaintEvent* event) {
    if (!wraps_) {
        QCheckBox::paintEvent(event);
        return;
    }
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    const QString caption = option.text;
    // The style draws the indicator only; with the text left in, the caption would also be drawn a
    // second time on one line.
    option.text.clear();
    painter.drawControl(QStyle::CE_CheckBox, option);
    const QRect textArea = style()->subElementRect(QStyle::SE_CheckBoxContents, &option, this);
    painter.drawItemText(textArea, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap,
                         option.palette, isEnabled(), caption, QPalette::WindowText);
}

}  // namespace rimglow::ui
