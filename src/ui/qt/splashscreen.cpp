#include "ui/qt/splashscreen.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QThread>
#include <QWindow>

#include "ui/qt/pictures/pictures.h"

namespace rimglow::ui {

Tsplashscreenform* splashscreenform = nullptr;

namespace {
// How long the splash may take to be mapped by the display before it is painted anyway.
constexpr qint64 kExposeWaitMs = 2000;
}  // namespace

Tsplashscreenform::Tsplashscreenform()
    : QWidget(nullptr, Qt::SplashScreen | Qt::FramelessWindowHint) {
    setObjectName(QStringLiteral("splashscreenform"));
    setWindowTitle(QStringLiteral("splashscreenform"));
    setFixedSize(kClientWidth, kClientHeight);

    // The picture is 450 x 292 and shown at its natural size from the top-left corner: the
    // control cuts off its last column and its last three rows.
    auto* image = new QLabel(this);
    image->setObjectName(QStringLiteral("Image1"));
    image->setGeometry(0, 0, kClientWidth, kClientHeight);
    image->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    image->setPixmap(QPixmap::fromImage(splashPicture()));

    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->geometry();
        move(area.x() + (area.width() - kClientWidth) / 2,
             area.y() + (area.height() - kClientHeight) / 2);
    }
}

void Tsplashscreenform::showAndPaint() {
    show();
    // Let the display map the window, handling only window-system events: no input, and no
    // timer, since the sampling ticks must not run before the setup window's first show.
    const auto flags = QEventLoop::ExcludeUserInputEvents | QEventLoop::X11ExcludeTimers;
    QElapsedTimer clock;
    clock.start();
    while (windowHandle() != nullptr && !windowHandle()->isExposed() &&
           clock.elapsed() < kExposeWaitMs) {
        QCoreApplication::processEvents(flags);
        QThread::msleep(1);
    }
    repaint();
    QCoreApplication::processEvents(flags);  // hands the painted picture to the display
}

}  // namespace rimglow::ui
