#include "ui/qt/cover_watch.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>

#if RIMGLOW_WITH_X11
#include "platform/x11/window_visibility.h"
#endif

namespace rimglow::ui {

CoverWatch::CoverWatch(QWidget* window) : QObject(window), window_(window) {
#if RIMGLOW_WITH_X11
    if (const auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>()) {
        connection_ = x11->connection();
    }
#endif
    if (connection_ == nullptr) {
        return;
    }
    QCoreApplication::instance()->installNativeEventFilter(this);
    window->installEventFilter(this);
    if (window->isVisible()) {
        watch();
    }
}

CoverWatch::~CoverWatch() {
    if (connection_ != nullptr) {
        QCoreApplication::instance()->removeNativeEventFilter(this);
    }
}

void CoverWatch::watch() {
#if RIMGLOW_WITH_X11
    // The native window as it is: asking winId() here would make one while the window is
    // being taken down (its id changing to none announces itself as a change too).
    const WId id = window_->internalWinId();
    if (id == 0) {
        watched_ = 0;
        return;
    }
    if (id != watched_ &&
        platform::x11::watchWindowVisibility(connection_, static_cast<std::uint32_t>(id))) {
        watched_ = id;
    }
#endif
}

bool CoverWatch::eventFilter(QObject* watched, QEvent* event) {
    if (watched == window_) {
        switch (event->type()) {
            case QEvent::Show:
            case QEvent::WinIdChange:
                // A window mapped again says anew how much of it shows; until then it paints.
                setCovered(false);
                watch();
                break;
            case QEvent::Hide:
                setCovered(false);
                break;
            default:
                break;
        }
    }
    return QObject::eventFilter(watched, event);
}

bool CoverWatch::nativeEventFilter(const QByteArray& eventType, void* message,
                                   qintptr* /*result*/) {
#if RIMGLOW_WITH_X11
    if (watched_ != 0 && eventType == "xcb_generic_event_t") {
        if (const auto covered =
                platform::x11::windowFullyCovered(message, static_cast<std::uint32_t>(watched_))) {
            setCovered(*covered);
        }
    }
#else
    (void)eventType;
    (void)message;
#endif
    return false;  // Qt handles the event as ever
}

void CoverWatch::setCovered(bool covered) {
    if (covered == covered_ || window_ == nullptr) {
        return;
    }
    covered_ = covered;
    // Switched back on, updates repaint the whole window.
    window_->setUpdatesEnabled(!covered);
}

}  // namespace rimglow::ui
