#pragma once

#include <QProxyStyle>

namespace rimglow::ui {

// Group boxes as the window was designed: the frame's top line runs through the middle of the
// caption, which breaks it, and not below the caption as Qt's Fusion style draws it. The
// window's first row of controls, 16 pixels below a box's top, then lies inside the frame
// instead of on its line. The frame is a thin rounded line in the style's outline colour;
// everything else (the caption, the other controls) is drawn by the application's style.
class GroupBoxStyle final : public QProxyStyle {
  public:
    QRect subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl part,
                         const QWidget* widget) const override;
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                            QPainter* painter, const QWidget* widget) const override;
    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override;
};

}  // namespace rimglow::ui
