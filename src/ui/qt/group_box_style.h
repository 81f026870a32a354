#pragma once

#include <QFontMetrics>
#include <QGroupBox>
#include <QProxyStyle>
#include <QRegion>
#include <QStyleOptionGroupBox>
#include <vector>

namespace rimglow::ui {

// Group boxes as the window was designed: the frame's top line runs through the middle of the
// caption, which breaks it, and not below the caption as Qt's Fusion style draws it. The
// window's first row of controls, 16 pixels below a box's top, then lies inside the frame
// instead of on its line. The frame is a thin rounded line in the style's outline colour;
// everything else (the caption, the other controls) is drawn by the application's style.
//
// The places of a box's caption and frame are kept once found: finding them lays the
// caption's text out, and the box is repainted under each of its controls that repaints.
class GroupBoxStyle final : public QProxyStyle {
  public:
    QRect subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl part,
                         const QWidget* widget) const override;
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                            QPainter* painter, const QWidget* widget) const override;
    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override;

  private:
    // A caption or frame place found for a box as its style option described it.
    struct Place {
        const QWidget* widget;
        SubControl part;
        QRect rect;
        QString text;
        QFontMetrics metrics;
        int textAlignment;
        int features;
        int lineWidth;
        int midLineWidth;
        SubControls subControls;
        Qt::LayoutDirection direction;
        QRect found;
    };

    QRect foundPlace(const QStyleOptionGroupBox& box, SubControl part, const QWidget* widget) const;

    mutable std::vector<Place> places_;
};

// A group box that draws only what it shows: its frame line and its caption. The inside of
// the frame is the window's background, which the window paints; a repaint of a control in
// the box (a slider, a label) that touches neither the line nor the caption leaves the box
// alone instead of drawing it clipped to nothing.
class GroupBox final : public QGroupBox {
    Q_OBJECT

  public:
    GroupBox(const QString& caption, QWidget* parent);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    // The pixels the box draws on, in its own coordinates.
    QRegion drawnRegion() const;
};

}  // namespace rimglow::ui
