#pragma once

#include <QElapsedTimer>
#include <QImage>
#include <QTimer>
#include <QWidget>

namespace rimglow::ui {

// A paint box: shows the picture last copied into it from its top-left corner. Until the
// first copy it draws nothing, so the monitor picture beneath it shows through.
//
// Repaints are paced: a new picture is drawn at once if the box has not been repainted for
// kRepaintPeriodMs, else after that period. Under a moving picture the zone preview changes at
// every fading tick, a hundred times a second; the eye follows a fade just as well at 25
// pictures a second, and each repaint costs a round trip to the window system. The picture
// last copied in is always the one drawn in the end.
//
// A picture held back is drawn by the first copy that comes after the period, in the wake-up
// of the tick that brought it; the box's own timer waits kCatchUpMs longer than the period and
// only draws the last picture of a fade, when no tick brings another. So the repaints add no
// wake-ups of their own to the event loop while pictures keep coming.
class PaintBox final : public QWidget {
    Q_OBJECT

  public:
    static constexpr int kRepaintPeriodMs = 40;
    static constexpr int kCatchUpMs = 15;

    explicit PaintBox(QWidget* parent);

    // Copies the picture's pixels in (the caller may reuse its memory right after) and repaints
    // the box if they differ from the ones it shows. A picture of the size and format shown
    // before goes into the box's own buffer: no allocation per copy.
    void showPicture(const QImage& picture);
    const QImage& picture() const { return picture_; }
    // True while a repaint waits for the end of the current period.
    bool repaintPending() const { return paced_.isActive(); }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    void repaintNowOrLater();
    void repaintNow();

    QImage picture_;
    QElapsedTimer lastRepaint_;  // when the last repaint was asked for
    QTimer paced_;               // the repaint held back to the end of the period
};

}  // namespace rimglow::ui
