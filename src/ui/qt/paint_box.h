#pragma once

#include <QImage>
#include <QWidget>

namespace rimglow::ui {

// A paint box: shows the picture last copied into it from its top-left corner. Until the
// first copy it draws nothing, so the monitor picture beneath it shows through.
class PaintBox final : public QWidget {
    Q_OBJECT

  public:
    explicit PaintBox(QWidget* parent) : QWidget(parent) {}

    // Copies the picture in (a shallow copy: QImage shares until the next write) and repaints
    // the box if the picture differs from the one it shows.
    void showPicture(const QImage& picture);
    const QImage& picture() const { return picture_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QImage picture_;
};

}  // namespace rimglow::ui
