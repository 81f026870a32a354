#pragma once

#include <QCheckBox>
#include <functional>

namespace rimglow::ui {

// A check box of the setup window.
//
// The fading and automatic-saturation switches act on a mouse button's release only: the
// handler runs after the click has changed the state, and also when the release changed
// nothing. A keyboard toggle (space bar) changes the state without running it; the engine
// still reads the new state at its next tick, the handler's side effects just stay as they
// were. That is the designed behaviour, so it must not move to toggled().
//
// The whole control is clickable, like the desktop's own check boxes, and a caption too long
// for one line can wrap inside the control's height.
class MouseUpCheckBox final : public QCheckBox {
    Q_OBJECT

  public:
    MouseUpCheckBox(const QString& caption, QWidget* parent);

    void setOnMouseUp(std::function<void()> handler) { onMouseUp_ = std::move(handler); }
    void setCaptionWraps(bool wraps);

  protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& pos) const override;

  private:
    std::function<void()> onMouseUp_;
    bool wraps_ = false;
};

}  // namespace rimglow::ui
