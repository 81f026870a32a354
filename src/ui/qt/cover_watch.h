#pragma once

#include <QAbstractNativeEventFilter>
#include <QObject>
#include <QPointer>
#include <QWidget>

namespace rimglow::ui {

// Stops a window's painting while the window system says that none of it shows: on X11
// without a compositor, a window fully covered by others. Qt itself paints on there (only a
// minimised or unmapped window goes unpainted), and under a moving picture the zone preview
// and the automatic saturation's slider and caption change many times a second. What changes
// meanwhile is not lost: once any part of the window shows again, the whole window is
// repainted as it then stands. Elsewhere (Wayland, a compositor) the watch does nothing.
class CoverWatch final : public QObject, private QAbstractNativeEventFilter {
    Q_OBJECT

  public:
    explicit CoverWatch(QWidget* window);
    ~CoverWatch() override;

    CoverWatch(const CoverWatch&) = delete;
    CoverWatch& operator=(const CoverWatch&) = delete;

    bool covered() const { return covered_; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;
    void watch();
    void setCovered(bool covered);

    QPointer<QWidget> window_;
    void* connection_ = nullptr;  // the X connection, when Qt runs on X11
    WId watched_ = 0;
    bool covered_ = false;
};

}  // namespace rimglow::ui
