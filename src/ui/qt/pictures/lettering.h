#pragma once

#include <QPainter>
#include <QPointF>

namespace rimglow::ui {

// The product lettering shared by the banner and the splash picture: a ring of light as the
// family's mark, "VELDRIX" in wide capitals and "Rimglow" beneath it. `height` is the height
// of the capitals in pixels; the mark sits left of the text, its centre at `origin`'s height.
// Returns the width the lettering took.
qreal drawLettering(QPainter& painter, QPointF origin, qreal height);

// The width drawLettering takes at that height, for centring it.
qreal letteringWidth(qreal height);

// A font present on every Debian desktop (fonts-dejavu-core), at a pixel size.
QFont letteringFont(qreal pixelSize, int weight);

}  // namespace rimglow::ui
