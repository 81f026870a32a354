#include "ui/qt/error_report.h"

#include <QLayout>
#include <QMessageBox>
#include <QMetaObject>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <cstdio>
#include <utility>

#include "common/error.h"

namespace rimglow::ui {

namespace {

// The error box. QMessageBox fixes its size to the screen it opens on, never wider than that
// screen: on a screen that has shrunk to a few pixels for a moment (RandR changing the mode, a
// monitor being switched) it takes that width and keeps it. This box is never narrower than a
// readable line, and sizes itself again whenever its screen changes size.
class ErrorBox final : public QMessageBox {
  public:
    ErrorBox(const QString& text, QWidget* owner)
        : QMessageBox(QMessageBox::Critical, QString::fromLatin1(kApplicationTitle), text,
                      QMessageBox::Ok, owner) {}

  protected:
    void showEvent(QShowEvent* event) override {
        QMessageBox::showEvent(event);
        keepReadable();
        if (!followsScreen_ && windowHandle() != nullptr) {
            followsScreen_ = true;
            connect(windowHandle(), &QWindow::screenChanged, this, [this](QScreen* screen) {
                follow(screen);
                refit();
            });
            follow(windowHandle()->screen());
        }
    }

  private:
    static constexpr int kReadableCharacters = 40;

    void follow(QScreen* screen) {
        disconnect(screenChange_);
        if (screen != nullptr) {
            screenChange_ =
                connect(screen, &QScreen::availableGeometryChanged, this, [this] { refit(); });
        }
    }

    // QMessageBox fits itself to its screen again when its text is set.
    void refit() {
        setText(text());
        keepReadable();
    }

    // Only where the screen is narrower than a readable line does the box leave the size
    // that QMessageBox gave it: a short text on a screen of ordinary size keeps its box.
    void keepReadable() {
        const int readable = fontMetrics().averageCharWidth() * kReadableCharacters;
        const QScreen* shown = screen();
        if (width() >= readable ||
            (shown != nullptr && shown->availableGeometry().width() >= readable)) {
            return;
        }
        QLayout* boxLayout = layout();
        const int height = boxLayout != nullptr && boxLayout->hasHeightForWidth()
                               ? boxLayout->totalHeightForWidth(readable)
                               : this->height();
        setFixedSize(readable, std::max(height, this->height()));
    }

    bool followsScreen_ = false;
    QMetaObject::Connection screenChange_;
};

}  // namespace

QString errorBoxText(std::string_view message) {
    QString text = QString::fromStdString(reportText(message));
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return text;
}

void ErrorReport::report(std::string_view message) {
    const QString text = errorBoxText(message);
    if (toStandardError_) {
        print(text);
        return;
    }
    if (active_.contains(text)) {
        return;
    }
    active_.insert(text);
    queue(text);
}

void ErrorReport::print(const QString& text) {
    std::fprintf(stderr, "rimglow: %s\n", text.toLocal8Bit().constData());
    std::fflush(stderr);
}

void ErrorReport::hold() {
    holding_ = true;
}

void ErrorReport::release() {
    holding_ = false;
    for (const QString& text : std::exchange(held_, {})) {
        queue(text);
    }
}

void ErrorReport::queue(const QString& text) {
    // Queued on the owner: if the window goes away first, the report goes with it.
    QMetaObject::invokeMethod(
        &owner_, [this, text] { open(text); }, Qt::QueuedConnection);
}

void ErrorReport::open(const QString& text) {
    if (holding_) {
        held_.push_back(text);
        return;
    }
    if (toStandardError_) {
        active_.remove(text);
        print(text);
        return;
    }
    if (waitsForOwner()) {
        QTimer::singleShot(kOwnerPollMs, &owner_, [this, text] { open(text); });
        return;
    }
    auto* box = new ErrorBox(text, &owner_);
    box->setTextFormat(Qt::PlainText);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::NonModal);
    QObject::connect(box, &QDialog::finished, &owner_, [this, text] { active_.remove(text); });
    box->show();
}

bool ErrorReport::waitsForOwner() {
    if (ownerExposed_ || !owner_.isVisible() || owner_.windowHandle() == nullptr) {
        return false;
    }
    if (owner_.windowHandle()->isExposed()) {
        ownerExposed_ = true;
        return false;
    }
    if (!ownerWait_.isValid()) {
        ownerWait_.start();
    }
    return ownerWait_.elapsed() < kOwnerWaitMs;
}

}  // namespace rimglow::ui
