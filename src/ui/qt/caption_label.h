#pragma once

#include <QLabel>

namespace rimglow::ui {

// A label of the setup window. It is placed at its designed geometry; a label that sizes
// itself to its text keeps its left edge and fits its width to each new caption (the aspect
// caption under the monitor picture grows from "???" to "16:10"), while a fixed label keeps
// its size and aligns the caption inside it.
class CaptionLabel final : public QLabel {
    Q_OBJECT

  public:
    CaptionLabel(const QString& caption, bool autoSize, QWidget* parent);

    void setCaption(const QString& caption);

  private:
    bool autoSize_;
};

}  // namespace rimglow::ui
