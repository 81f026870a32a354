#include "ui/qt/group_box_style.h"

#include <QPainter>
#include <QPen>
#include <QStyleOptionGroupBox>
#include <QWidget>
#include <algorithm>

namespace rimglow::ui {

namespace {

constexpr int kCaptionIndent = 6;

}  // namespace

QRect GroupBoxStyle::subControlRect(ComplexControl control, const QStyleOptionComplex* option,
                                    SubControl part, const QWidget* widget) const {
    QRect rect = QProxyStyle::subControlRect(control, option, part, widget);
    const auto* box = qstyleoption_cast<const QStyleOptionGroupBox*>(option);
    if (control != CC_GroupBox || box == nullptr || box->text.isEmpty()) {
        return rect;
    }
    if (part == SC_GroupBoxLabel) {
        // Far enough in that the line has a piece of its own before the caption.
        rect.moveLeft(std::max(rect.left(), option->rect.left() + kCaptionIndent));
    } else if (part == SC_GroupBoxFrame) {
        rect.setTop(subControlRect(control, option, SC_GroupBoxLabel, widget).center().y());
    }
    return rect;
}

void GroupBoxStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option,
                                  QPainter* painter, const QWidget* widget) const {
    if (element != PE_FrameGroupBox) {
        QProxyStyle::drawPrimitive(element, option, painter, widget);
        return;
    }
    // Exactly on the rectangle given: no room for a caption is added above it.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(QPen(option->palette.window().color().darker(140), 1));
    painter->setBrush(Qt::NoBrush);
    painter->drawRoundedRect(QRectF(option->rect).adjusted(0.5, 0.5, -0.5, -0.5), 2, 2);
    painter->restore();
}

void GroupBoxStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                                       QPainter* painter, const QWidget* widget) const {
    const auto* box = qstyleoption_cast<const QStyleOptionGroupBox*>(option);
    if (control != CC_GroupBox || box == nullptr || box->text.isEmpty() ||
        (box->subControls & SC_GroupBoxLabel) == 0) {
        QProxyStyle::drawComplexControl(control, option, painter, widget);
        return;
    }
    // The frame first, then the caption on the background of the window, over the line.
    QStyleOptionGroupBox frame(*box);
    frame.subControls &= ~SC_GroupBoxLabel;
    QProxyStyle::drawComplexControl(control, &frame, painter, widget);
    // The line is broken where the caption lies on it.
    const QRect caption = subControlRect(control, option, SC_GroupBoxLabel, widget);
    const int line = subControlRect(control, option, SC_GroupBoxFrame, widget).top();
    painter->fillRect(QRect(caption.left(), line, caption.width(), 1), box->palette.window());
    QStyleOptionGroupBox label(*box);
    label.subControls = SC_GroupBoxLabel;
    QProxyStyle::drawComplexControl(control, &label, painter, widget);
}

}  // namespace rimglow::ui
