/*
 * Keeps a plain-text label and, when it sizes itself, refits its width to each new caption.
 */
#include "ui/qt/caption_label.h"

#include <QFontMetrics>

namespace rimglow::ui {

CaptionLabel::CaptionLabel(const QString& caption, bool autoSize, QWidget* parent)
    : QLabel(caption, parent), autoSize_(autoSize) {
    setTextFormat(Qt::PlainText);
}

void CaptionLabel::setCaption(const QString& caption) {
    // An unchanged caption returns at once, leaving text and size untouched.
    if (caption == text()) {
        return;
    }
    setText(caption);
    if (autoSize_) {
        resize(fontMetrics().horizontalAdvance(caption), height());
    }
}

}  // namespace rimglow::ui
