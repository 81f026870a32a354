#include "ui/qt/qt_setup_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QImage>
#include <QLineEdit>
#include <QScreen>
#include <QSignalBlocker>
#include <QSlider>
#include <QThread>
#include <QTimer>
#include <stdexcept>
#include <string>
#include <utility>

#include "ui/form/window_layout.h"
#include "ui/qt/caption_label.h"
#include "ui/qt/cover_watch.h"
#include "ui/qt/mouse_up_check_box.h"
#include "ui/qt/paint_box.h"
#include "ui/qt/pictures/pictures.h"
#include "ui/qt/session_end.h"
#include "ui/qt/spin_edit.h"
#include "ui/qt/splashscreen.h"

namespace rimglow::ui {

namespace {

QString qtext(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Drops the user's input while a connect waits, so that the events taken in meanwhile run no
// handler of the window (a second press of the connect button, a slider moved). The close
// request passes: Qt counts it as input on X11, but it is a close event by the time it
// reaches the window.
class InputDropper final : public QObject {
  public:
    InputDropper() { qApp->installEventFilter(this); }
    ~InputDropper() override { qApp->removeEventFilter(this); }
    InputDropper(const InputDropper&) = delete;
    InputDropper& operator=(const InputDropper&) = delete;

  protected:
    bool eventFilter(QObject* /*watched*/, QEvent* event) override {
        return event->isInputEvent() || event->type() == QEvent::Shortcut ||
               event->type() == QEvent::ShortcutOverride;
    }
};

}  // namespace

QtSetupWindow::QtSetupWindow(Backends backends)
    : QWidget(nullptr), form_(std::move(backends), *this), errors_(*this) {
    setUpWindow();
    buildControls();
    showPictures();
    makeTimers();
    bindControls();
    new CoverWatch(this);  // a child of the window: goes with it
    form_.create();
}

QtSetupWindow::~QtSetupWindow() {
    form_.FormDestroy();
    delete splash_.data();
    // The controls' signal handlers hold references to the setup values, the form and the
    // error report, which are members and die before QWidget's destructor would delete the
    // children. Delete the children first, so that no signal sent on the way out can reach
    // a member that is already gone.
    qDeleteAll(findChildren<QObject*>(QString(), Qt::FindDirectChildrenOnly));
}

void QtSetupWindow::setUpWindow() {
    setObjectName(QStringLiteral("rimglowform"));
    setWindowTitle(qtext(kWindowCaption));
    setFixedSize(kClientSize.width, kClientSize.height);
    setWindowIcon(bulbIcon());
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->geometry();
        move(area.x() + (area.width() - kClientSize.width) / 2,
             area.y() + (area.height() - kClientSize.height) / 2);
    }
}

void QtSetupWindow::showPictures() {
    control<QLabel>("Image1")->setPixmap(QPixmap::fromImage(bannerPicture()));
    const QPixmap monitor = QPixmap::fromImage(monitorPicture());
    control<QLabel>("Image2")->setPixmap(monitor);
    control<QLabel>("Image3")->setPixmap(monitor);
}

void QtSetupWindow::makeTimers() {
    const std::array<std::pair<const char*, void (Trimglowform::*)()>, 3> timers = {{
        {"Timer1", &Trimglowform::Timer1Timer},
        {"Timer2", &Trimglowform::Timer2Timer},
        {"Timer3", &Trimglowform::Timer3Timer},
    }};
    for (std::size_t i = 0; i < timers.size(); ++i) {
        auto* timer = new QTimer(this);
        timer->setObjectName(QString::fromLatin1(timers[i].first));
        connect(timer, &QTimer::timeout, this, [this, tick = timers[i].second] {
            // A tick that falls due while a connect waits is left out, as a blocked
            // thread would leave it out; ticks never run inside another handler.
            if (!connecting_) {
                (form_.*tick)();
            }
        });
        timers_[i] = timer;
    }
}

// ---- Window events -------------------------------------------------------------------------

void QtSetupWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!event->spontaneous()) {
        form_.FormShow();
    }
}

void QtSetupWindow::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    if (!event->spontaneous()) {
        form_.FormHide();
    }
}

void QtSetupWindow::closeEvent(QCloseEvent* event) {
    if (connecting_) {
        // Served as soon as the connect has given up waiting (closePending says so).
        closeRequested_ = true;
        event->ignore();
        return;
    }
    if (form_.FormClose()) {
        event->accept();
    } else {
        event->ignore();  // the save failed: the window stays open for the user to fix it
    }
}

void QtSetupWindow::connectClicked() {
    const SessionEnd::Deferral noSessionEndInside;
    const InputDropper noInputInside;
    connecting_ = true;
    form_.Button2Click();
    connecting_ = false;
    if (std::exchange(closeRequested_, false)) {
        QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
    }
}

bool QtSetupWindow::closePending() {
    // What the window system sends (a close request among them) and what is posted, without
    // socket notifiers; the input is dropped and the ticks leave themselves out, so no
    // handler of the form runs here. The end of the session is read from its pipe; its action
    // waits for the message loop.
    QCoreApplication::processEvents(QEventLoop::ExcludeSocketNotifiers);
    return closeRequested_ || SessionEnd::signalWaiting();
}

bool QtSetupWindow::endSession() {
    errors_.toStandardError();
    return form_.FormClose();
}

// ---- SetupView -----------------------------------------------------------------------------

void QtSetupWindow::setCaption(std::string_view label, std::string_view caption) {
    control<CaptionLabel>(label)->setCaption(qtext(caption));
}

void QtSetupWindow::setEnabled(std::string_view name, bool enabled) {
    control(name)->setEnabled(enabled);
}

void QtSetupWindow::showPosition(std::string_view trackBar, int position) {
    auto* bar = control<QSlider>(trackBar);
    const QSignalBlocker quiet(bar);
    bar->setValue(position);
}

void QtSetupWindow::showText(std::string_view name, std::string_view text) {
    QWidget* widget = control(name);
    if (auto* spin = qobject_cast<SpinEditWidget*>(widget)) {
        spin->refresh();  // the text of its bound value, keeping the caret
    } else if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
        const QSignalBlocker quiet(edit);
        edit->setText(qtext(text));
    } else {
        throw std::logic_error("no text control named " + std::string(name));
    }
}

void QtSetupWindow::showChecked(std::string_view checkBox, bool checked) {
    auto* box = control<MouseUpCheckBox>(checkBox);
    const QSignalBlocker quiet(box);
    box->setChecked(checked);
}

void QtSetupWindow::showPicture(std::string_view paintBox, const Bitmap& picture) {
    // The bitmap's pixels are Format_RGB32 already: the paint box reads them in place and
    // copies what it keeps into a buffer of its own.
    const QImage view(reinterpret_cast<const uchar*>(picture.data()), picture.width(),
                      picture.height(), static_cast<qsizetype>(picture.bytesPerLine()),
                      QImage::Format_RGB32);
    control<PaintBox>(paintBox)->showPicture(view);
}

void QtSetupWindow::setTimerInterval(Timer which, int intervalMs) {
    timer(which)->setInterval(intervalMs);
}

void QtSetupWindow::setTimerEnabled(Timer which, bool enabled) {
    if (enabled) {
        timer(which)->start();
    } else {
        timer(which)->stop();
    }
}

bool QtSetupWindow::windowVisible() const {
    return isVisible();
}

Size QtSetupWindow::monitorSize() const {
    // The monitor that shows the window, in device pixels.
    const QScreen* monitor = screen();
    if (monitor == nullptr) {
        return {};
    }
    const QSize size = monitor->geometry().size() * monitor->devicePixelRatio();
    return {size.width(), size.height()};
}

void QtSetupWindow::reportError(std::string_view text) {
    errors_.report(text);
}

void QtSetupWindow::showSplash() {
    splash_ = new Tsplashscreenform();
    splashscreenform = splash_;
    // The splash's paint runs the message loop before the setup window is shown: a box that
    // opened there would lie behind the setup window once that comes.
    errors_.hold();
    splash_->showAndPaint();
    errors_.release();
}

void QtSetupWindow::closeSplash() {
    if (splash_) {
        splash_->close();
        splash_->deleteLater();  // released: destroyed at the next turn of the message loop
    }
    splashscreenform = nullptr;
    errors_.release();
}

void QtSetupWindow::processPendingEvents() {
    // The splash's hold follows, during which nothing paints: a box opened now would stay
    // blank over the splash. Boxes wait until the splash is gone (closeSplash).
    errors_.hold();
    QCoreApplication::processEvents();
}

void QtSetupWindow::wait(int milliseconds) {
    QThread::msleep(static_cast<unsigned long>(milliseconds));
}

}  // namespace rimglow::ui
