#include "ui/rimglowform.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QSignalBlocker>
#include <QSlider>
#include <QThread>
#include <QTimer>
#include <exception>
#include <stdexcept>

#include "output/channel_commands.h"
#include "setup/labels.h"
#include "setup/settings_store.h"
#include "ui/caption_label.h"
#include "ui/mouse_up_check_box.h"
#include "ui/paint_box.h"
#include "ui/previews/pictures.h"
#include "ui/previews/previews.h"
#include "ui/spin_edit.h"
#include "ui/splashscreen.h"
#include "ui/timers.h"

namespace rimglow::ui {

Trimglowform* rimglowform = nullptr;
Tsplashscreenform* splashscreenform = nullptr;

namespace {

Backends complete(Backends backends) {
    if (!backends.screen || !backends.idclient || !backends.store) {
        throw std::invalid_argument("the setup window needs a screen, a connection and a store");
    }
    return backends;
}

QString qtext(const std::string& text) {
    return QString::fromStdString(text);
}

}  // namespace

Trimglowform::Trimglowform(Backends backends)
    : QWidget(nullptr),
      backends_(complete(std::move(backends))),
      engine_(setup_, *backends_.screen, *this, *this),
      errors_(*this) {
    rimglowform = this;
    try {
        setUpWindow();
        c_ = buildControls(*this);
        showPictures();
        startTimers();
        bindControls();
        FormCreate();
    } catch (...) {
        rimglowform = nullptr;  // no destructor runs for a window that was never made
        throw;
    }
}

Trimglowform::~Trimglowform() {
    FormDestroy();
    // The controls' signal handlers hold references to the setup values, the engine and the
    // error report, which are members and die before QWidget's destructor would delete the
    // children. Delete the children first, so that no signal sent on the way out can reach
    // a member that is already gone.
    qDeleteAll(findChildren<QObject*>(QString(), Qt::FindDirectChildrenOnly));
}

void Trimglowform::setUpWindow() {
    setObjectName(QStringLiteral("rimglowform"));
    setWindowTitle(QStringLiteral("Rimglow-Setup"));
    setFixedSize(kClientWidth, kClientHeight);
    setWindowIcon(bulbIcon());
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->geometry();
        move(area.x() + (area.width() - kClientWidth) / 2,
             area.y() + (area.height() - kClientHeight) / 2);
    }
}

void Trimglowform::showPictures() {
    c_.Image1->setPixmap(QPixmap::fromImage(bannerPicture()));
    const QPixmap monitor = QPixmap::fromImage(monitorPicture());
    c_.Image2->setPixmap(monitor);
    c_.Image3->setPixmap(monitor);
}

// ---- Binding the controls to the setup values ----------------------------------------------
//
// The setup values are the single store; each control shows its value and hands the user's
// changes to it. A value changed by the program (the settings store, the reset button, the
// automatic saturation) shows in its control through the value's change handler.

void Trimglowform::bindControls() {
    bindTrackBar(c_.sliderr, setup_.sliderr, &Trimglowform::sliderrChange);
    bindTrackBar(c_.sliderg, setup_.sliderg, &Trimglowform::slidergChange);
    bindTrackBar(c_.sliderb, setup_.sliderb, &Trimglowform::sliderbChange);
    bindTrackBar(c_.sliderbrightness, setup_.sliderbrightness,
                 &Trimglowform::sliderbrightnessChange);
    bindTrackBar(c_.slidersaturation, setup_.slidersaturation,
                 &Trimglowform::slidersaturationChange);
    bindTrackBar(c_.sliderluminance, setup_.sliderluminance, &Trimglowform::sliderluminanceChange);

    bindSpinEdit(c_.MaxSaturation, setup_.MaxSaturation, false);
    bindSpinEdit(c_.fadingspeededit, setup_.fadingspeededit, false);
    bindSpinEdit(c_.timerintervaledit, setup_.timerintervaledit, true);
    bindSpinEdit(c_.startaddressedit, setup_.startaddressedit, true);
    bindSpinEdit(c_.compensate43edit, setup_.compensate43edit, false);
    bindSpinEdit(c_.pixeloffsetedit, setup_.pixeloffsetedit, false);
    bindSpinEdit(c_.ambiareaedit, setup_.ambiareaedit, false);

    bindCheckBox(c_.AutoSaturationCheck, setup_.AutoSaturationCheck);
    bindCheckBox(c_.fadingcheck, setup_.fadingcheck);
    bindCheckBox(c_.compensate43, setup_.compensate43);
    bindCheckBox(c_.compensate169, setup_.compensate169);
    bindCheckBox(c_.mergedcmd, setup_.mergedcmd);
    c_.fadingcheck->setOnMouseUp([this] { guarded([this] { fadingcheckMouseUp(); }); });
    c_.AutoSaturationCheck->setOnMouseUp(
        [this] { guarded([this] { AutoSaturationCheckMouseUp(); }); });

    bindEditField(c_.ipaddress, setup_.ipaddress);
    bindEditField(c_.portaddress, setup_.portaddress);

    connect(c_.Button1, &QPushButton::clicked, this,
            [this] { guarded([this] { Button1Click(); }); });
    connect(c_.Button2, &QPushButton::clicked, this,
            [this] { guarded([this] { Button2Click(); }); });
}

void Trimglowform::bindTrackBar(QSlider* bar, setup::TrackBar& value,
                                void (Trimglowform::*handler)()) {
    bar->setRange(value.min(), value.max());
    bar->setValue(value.position());
    connect(bar, &QSlider::valueChanged, this,
            [&value](int position) { value.setPosition(position); });
    value.setOnChange([this, bar, &value, handler] {
        const QSignalBlocker quiet(bar);
        bar->setValue(value.position());
        (this->*handler)();
    });
}

void Trimglowform::bindSpinEdit(SpinEditWidget* edit, setup::SpinEdit& value, bool setsInterval) {
    edit->bind(value);
    if (setsInterval) {
        value.setOnChange([this, edit] {
            edit->refresh();
            timerintervaleditChange();
        });
    } else {
        value.setOnChange([edit] { edit->refresh(); });
    }
}

void Trimglowform::bindCheckBox(MouseUpCheckBox* box, setup::CheckBox& value) {
    box->setChecked(value.checked);
    connect(box, &QCheckBox::toggled, this, [&value](bool checked) { value.checked = checked; });
}

void Trimglowform::bindEditField(QLineEdit* edit, setup::EditField& value) {
    edit->setText(qtext(value.text));
    connect(edit, &QLineEdit::textChanged, this,
            [&value](const QString& text) { value.text = text.toStdString(); });
}

// The settings store sets check boxes and edit fields without any handler; show them.
void Trimglowform::showSetupValues() {
    for (auto [box, value] : {std::pair{c_.AutoSaturationCheck, &setup_.AutoSaturationCheck},
                              std::pair{c_.fadingcheck, &setup_.fadingcheck},
                              std::pair{c_.compensate43, &setup_.compensate43},
                              std::pair{c_.compensate169, &setup_.compensate169},
                              std::pair{c_.mergedcmd, &setup_.mergedcmd}}) {
        box->setChecked(value->checked);
    }
    c_.ipaddress->setText(qtext(setup_.ipaddress.text));
    c_.portaddress->setText(qtext(setup_.portaddress.text));
}

// ---- Timers --------------------------------------------------------------------------------

QTimer* Trimglowform::makeTimer(const char* name, void (Trimglowform::*handler)()) {
    auto* timer = new QTimer(this);
    timer->setObjectName(QString::fromLatin1(name));
    connect(timer, &QTimer::timeout, this, [this, handler] { (this->*handler)(); });
    return timer;
}

void Trimglowform::startTimers() {
    Timer1_ = makeTimer("Timer1", &Trimglowform::Timer1Timer);
    Timer2_ = makeTimer("Timer2", &Trimglowform::Timer2Timer);
    Timer3_ = makeTimer("Timer3", &Trimglowform::Timer3Timer);
    setTimerInterval(*Timer1_, kSamplingIntervalMs);
    setTimerInterval(*Timer2_, kFadingIntervalMs);
    setTimerInterval(*Timer3_, kDiagramIntervalMs);
    setTimerEnabled(*Timer1_, true);
    setTimerEnabled(*Timer2_, setup_.fadingcheck.checked);
}

template <class Handler>
void Trimglowform::guarded(Handler&& handler) {
    try {
        handler();
    } catch (const std::exception& error) {
        errors_.report(error.what());
    }
}

void Trimglowform::Timer1Timer() {
    guarded([this] { engine_.Timer1Timer(); });
}

void Trimglowform::Timer2Timer() {
    guarded([this] { engine_.Timer2Timer(); });
}

void Trimglowform::Timer3Timer() {
    guarded([this] {
        // The monitor that shows the window, in device pixels.
        const QScreen* monitor = screen();
        const QSize size =
            monitor == nullptr ? QSize() : monitor->geometry().size() * monitor->devicePixelRatio();
        c_.Label21->setCaption(paintLayoutDiagram(previewbmp_, size, setup_));
        c_.PaintBox1->showPicture(previewbmp_);
    });
}

// ---- Life cycle ----------------------------------------------------------------------------

void Trimglowform::FormCreate() {
    firstshow_ = true;
    splash_ = new Tsplashscreenform();
    splashscreenform = splash_;
    splash_->showAndPaint();
    // capturebmp lives in the engine, created empty with it.
    previewbmp_ = QImage(c_.PaintBox1->width(), c_.PaintBox1->height(), QImage::Format_RGB32);
    previewbmp_.fill(Qt::black);
    // A failed load is reported and the window is created all the same.
    guarded([this] { setup::LoadSettings(setup_, *backends_.store); });
    showSetupValues();
}

void Trimglowform::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!event->spontaneous()) {
        FormShow();
    }
}

void Trimglowform::FormShow() {
    setTimerEnabled(*Timer3_, true);
    if (!firstshow_) {
        return;
    }
    firstshow_ = false;
    // Paints the splash and delivers the ticks that fell due while the window was built, so
    // the first colours can be on their way while the splash is still up.
    QCoreApplication::processEvents();
    QThread::msleep(kSplashHoldMs);
    if (splash_) {
        splash_->close();
        splash_->deleteLater();
    }
    splashscreenform = nullptr;
}

void Trimglowform::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    if (!event->spontaneous()) {
        FormHide();
    }
}

void Trimglowform::FormHide() {
    setTimerEnabled(*Timer3_, false);
}

void Trimglowform::closeEvent(QCloseEvent* event) {
    if (FormClose()) {
        event->accept();
    } else {
        event->ignore();  // the save failed: the window stays open for the user to fix it
    }
}

bool Trimglowform::FormClose() {
    try {
        setup::SaveSettings(setup_, *backends_.store);
        return true;
    } catch (const std::exception& error) {
        errors_.report(error.what());
        return false;
    }
}

void Trimglowform::FormDestroy() {
    Timer1_->stop();
    Timer2_->stop();
    Timer3_->stop();
    delete splash_.data();
    splashscreenform = nullptr;
    rimglowform = nullptr;
}

// ---- Control handlers ----------------------------------------------------------------------

void Trimglowform::sliderrChange() {
    c_.lblr->setCaption(qtext(setup::gainPercentText(setup_.sliderr.position())));
}

void Trimglowform::slidergChange() {
    c_.lblg->setCaption(qtext(setup::gainPercentText(setup_.sliderg.position())));
}

void Trimglowform::sliderbChange() {
    c_.lblb->setCaption(qtext(setup::gainPercentText(setup_.sliderb.position())));
}

void Trimglowform::sliderbrightnessChange() {
    c_.lblbrightness->setCaption(qtext(setup::gainPercentText(setup_.sliderbrightness.position())));
}

void Trimglowform::slidersaturationChange() {
    c_.lblsaturation->setCaption(
        qtext(setup::saturationPercentText(setup_.slidersaturation.position())));
}

void Trimglowform::sliderluminanceChange() {
    c_.lblluminance->setCaption(
        qtext(setup::luminancePercentText(setup_.sliderluminance.position())));
}

void Trimglowform::Button1Click() {
    // In this order; a slider already at its reset position runs no change handler.
    setup_.sliderr.setPosition(setup::kResetPositionGain);
    setup_.sliderg.setPosition(setup::kResetPositionGain);
    setup_.sliderb.setPosition(setup::kResetPositionGain);
    setup_.sliderbrightness.setPosition(setup::kResetPositionGain);
    setup_.slidersaturation.setPosition(setup::kResetPositionSaturation);
    setup_.sliderluminance.setPosition(setup::kResetPositionLuminance);
}

void Trimglowform::Button2Click() {
    c_.Button2->setEnabled(output::Button2Click(*backends_.idclient, setup_));
}

void Trimglowform::fadingcheckMouseUp() {
    setTimerEnabled(*Timer2_, setup_.fadingcheck.checked);
}

void Trimglowform::AutoSaturationCheckMouseUp() {
    const bool manual = !setup_.AutoSaturationCheck.checked;
    c_.slidersaturation->setEnabled(manual);
    c_.Label5->setEnabled(c_.slidersaturation->isEnabled());
    c_.lblsaturation->setEnabled(c_.slidersaturation->isEnabled());
    if (manual) {
        // While automatic saturation was on, the engine wrote its own figure here.
        slidersaturationChange();
    }
}

void Trimglowform::timerintervaleditChange() {
    setTimerInterval(*Timer1_, setup_.timerintervaledit.value());
}

// ---- What the engine needs of the window ---------------------------------------------------

bool Trimglowform::windowVisible() const {
    return isVisible();
}

void Trimglowform::setSaturationCaption(const std::string& caption) {
    c_.lblsaturation->setCaption(qtext(caption));
}

void Trimglowform::PaintZonePreview(const engine::Frame& currentvalues) {
    // The preview is a picture of the frame alone. Once the colours have settled, the fading
    // tick hands in the same frame a hundred times a second: PaintBox2 shows it already.
    if (shownPreviewFrame_ == currentvalues) {
        return;
    }
    paintZonePreview(previewbmp_, currentvalues);
    c_.PaintBox2->showPicture(previewbmp_);
    shownPreviewFrame_ = currentvalues;
}

void Trimglowform::SendChannelValues(const engine::Frame& currentvalues) {
    output::SendChannelValues(*backends_.idclient, setup_, currentvalues);
}

}  // namespace rimglow::ui
