#include "ui/qt/group_box_style.h"

#include <QPaintEvent>
#include <QPainter>
#include <QPen>
#include <QStyleOptionGroupBox>
#include <QWidget>
#include <algorithm>

namespace rimglow::ui {

namespace {

constexpr int kCaptionIndent = 6;
// Places kept at most; the window has six boxes with two places each.
constexpr std::size_t kPlacesKept = 64;
// The frame's rounded line lies within this many pixels of the frame's edge.
constexpr int kFrameBand = 3;

}  // namespace

QRect GroupBoxStyle::subControlRect(ComplexControl control, const QStyleOptionComplex* option,
                                    SubControl part, const QWidget* widget) const {
    const auto* box = qstyleoption_cast<const QStyleOptionGroupBox*>(option);
    if (control != CC_GroupBox || box == nullptr || box->text.isEmpty() ||
        (part != SC_GroupBoxLabel && part != SC_GroupBoxFrame)) {
        return QProxyStyle::subControlRect(control, option, part, widget);
    }
    const auto same = [&](const Place& p) {
        return p.widget == widget && p.part == part && p.rect == box->rect && p.text == box->text &&
               p.metrics == box->fontMetrics &&
               p.textAlignment == static_cast<int>(box->textAlignment) &&
               p.features == static_cast<int>(box->features) && p.lineWidth == box->lineWidth &&
               p.midLineWidth == box->midLineWidth && p.subControls == box->subControls &&
               p.direction == box->direction;
    };
    if (const auto it = std::find_if(places_.begin(), places_.end(), same); it != places_.end()) {
        return it->found;
    }
    const QRect found = foundPlace(*box, part, widget);
    if (places_.size() >= kPlacesKept) {
        places_.clear();
    }
    places_.push_back({widget, part, box->rect, box->text, box->fontMetrics,
                       static_cast<int>(box->textAlignment), static_cast<int>(box->features),
                       box->lineWidth, box->midLineWidth, box->subControls, box->direction, found});
    return found;
}

QRect GroupBoxStyle::foundPlace(const QStyleOptionGroupBox& box, SubControl part,
                                const QWidget* widget) const {
    QRect rect = QProxyStyle::subControlRect(CC_GroupBox, &box, part, widget);
    if (part == SC_GroupBoxLabel) {
        // Far enough in that the line has a piece of its own before the caption.
        rect.moveLeft(std::max(rect.left(), box.rect.left() + kCaptionIndent));
    } else if (part == SC_GroupBoxFrame) {
        rect.setTop(subControlRect(CC_GroupBox, &box, SC_GroupBoxLabel, widget).center().y());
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

// ---- GroupBox -------------------------------------------------------------------------------

GroupBox::GroupBox(const QString& caption, QWidget* parent) : QGroupBox(caption, parent) {}

QRegion GroupBox::drawnRegion() const {
    QStyleOptionGroupBox option;
    initStyleOption(&option);
    const QRect frame =
        style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxFrame, this);
    const QRect caption =
        style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, this);
    // The line with its rounded corners, and the caption with room for a focus frame.
    QRegion drawn(frame);
    drawn -= frame.adjusted(kFrameBand, kFrameBand, -kFrameBand, -kFrameBand);
    return drawn + caption.adjusted(-kFrameBand, -kFrameBand, kFrameBand, kFrameBand);
}

void GroupBox::paintEvent(QPaintEvent* event) {
    if (!event->region().intersects(drawnRegion())) {
        return;
    }
    QGroupBox::paintEvent(event);
}

}  // namespace rimglow::ui
