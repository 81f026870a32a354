#pragma once
// The driver of the setup view contract (setup_view_contract.h) for the Qt view: the window
// with the real backends of the test display and a store file in a folder of its own, worked
// through QTest's key and mouse events. The window is not shown: input reaches the widgets all
// the same, and no splash holds each test for its second.
#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QScreen>
#include <QSlider>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/factory.h"
#include "setup/settings_store.h"
#include "setup_view_contract.h"
#include "ui/qt/paint_box.h"
#include "ui/qt/splashscreen.h"
#include "ui_test_support.h"

namespace rimglow::test {

class QtSetupViewDriver {
  public:
    setup::Setup& values() { return window_->setupValues(); }

    std::string text(std::string_view name) {
        QWidget* w = find(name);
        if (auto* label = qobject_cast<QLabel*>(w)) {
            return label->text().toStdString();
        }
        if (auto* button = qobject_cast<QAbstractButton*>(w)) {
            return button->text().toStdString();
        }
        if (auto* edit = qobject_cast<QLineEdit*>(w)) {
            return edit->text().toStdString();
        }
        if (auto* spin = qobject_cast<QAbstractSpinBox*>(w)) {
            return spin->text().toStdString();
        }
        if (auto* box = qobject_cast<QGroupBox*>(w)) {
            return box->title().toStdString();
        }
        ADD_FAILURE() << "no text in " << name;
        return {};
    }
    int position(std::string_view name) { return find<QSlider>(name)->value(); }
    bool checked(std::string_view name) { return find<QCheckBox>(name)->isChecked(); }
    bool enabled(std::string_view name) { return find(name)->isEnabled(); }

    void key(std::string_view name, Key key) { QTest::keyClick(find(name), qtKey(key)); }
    // On a check box, over its indicator; elsewhere in the middle.
    void click(std::string_view name) {
        QWidget* w = find(name);
        QTest::mouseClick(w, Qt::LeftButton, {}, pointOn(w));
    }
    // The left button released over the box without its press: no toggle, only the mouse-up.
    void releaseOnly(std::string_view name) {
        QWidget* w = find(name);
        QTest::mouseRelease(w, Qt::LeftButton, {}, pointOn(w));
    }
    bool fadingTickRunning() {
        return window_->findChild<QTimer*>(QStringLiteral("Timer2"))->isActive();
    }

    void setText(std::string_view name, std::string_view text) {
        find<QLineEdit>(name)->setText(QString::fromUtf8(text.data(), qsizetype(text.size())));
    }
    // Shown first (the splash held for its second): a window that is not shown has nothing
    // to close.
    CloseResult requestClose() {
        if (!window_->isVisible()) {
            window_->show();
        }
        CloseResult result;
        const bool accepted = window_->close();
        result.closed = !window_->isVisible();
        EXPECT_EQ(accepted, result.closed);
        if (!result.closed) {
            EXPECT_TRUE(test::waitUntil([] { return !openErrorBoxes().isEmpty(); }, 5000));
        }
        for (QWidget* box : openErrorBoxes()) {
            result.boxes.push_back(qobject_cast<QMessageBox*>(box)->text().toStdString());
            box->close();
        }
        EXPECT_TRUE(test::waitUntil([] { return openErrorBoxes().isEmpty(); }, 5000));
        return result;
    }
    std::vector<CloseResult> requestCloseWhileBoxesStayOpen(int requests) {
        if (!window_->isVisible()) {
            window_->show();
        }
        std::vector<CloseResult> results;
        for (int i = 0; i < requests; ++i) {
            const qsizetype before = openErrorBoxes().size();
            CloseResult result;
            const bool accepted = window_->close();
            result.closed = !window_->isVisible();
            EXPECT_EQ(accepted, result.closed);
            if (!result.closed) {
                EXPECT_TRUE(
                    test::waitUntil([before] { return openErrorBoxes().size() > before; }, 5000));
            }
            for (QWidget* box : openErrorBoxes()) {
                result.boxes.push_back(qobject_cast<QMessageBox*>(box)->text().toStdString());
            }
            results.push_back(result);
        }
        for (QWidget* box : openErrorBoxes()) {
            box->close();
        }
        EXPECT_TRUE(test::waitUntil([] { return openErrorBoxes().isEmpty(); }, 5000));
        return results;
    }
    // A folder in the store file's place: the save cannot make the file.
    StoreFailureText breakStore() {
        std::filesystem::remove(home_.storeFile());
        std::filesystem::create_directories(home_.storeFile());
        return {"Erzeugung von Schlüssel Rimglow misslungen: '" + home_.storeFile().string() +
                    "' ist ein Ordner und keine Datei.",
                ""};
    }
    void loadStored(setup::Setup& into) {
        // The user's store, which the folder of this driver stands for while it lives.
        const auto store = platform::makeUserKeyStore();
        setup::LoadSettings(into, *store);
    }

    void type(std::string_view name, std::string_view typed) {
        QWidget* w = find(name);
        QTest::keyClick(w, Qt::Key_A, Qt::ControlModifier);
        if (typed.empty()) {
            QTest::keyClick(w, Qt::Key_Delete);
        } else {
            QTest::keyClicks(w, QString::fromLatin1(typed.data(), qsizetype(typed.size())));
        }
    }
    int samplingInterval() {
        return window_->findChild<QTimer*>(QStringLiteral("Timer1"))->interval();
    }

    // The test screen has 96 dots per inch: a logical pixel is a pixel.
    Box geometry(std::string_view name) {
        QWidget* w = find(name);
        const QPoint at = w->mapTo(window_.get(), QPoint(0, 0));
        return {at.x(), at.y(), w->width(), w->height()};
    }
    static int scaled(int logical) { return logical; }

    void show() {
        if (!window_->isVisible()) {
            window_->show();
        }
    }
    static bool waitUntil(const std::function<bool()>& condition,
                          std::chrono::milliseconds timeout) {
        return test::waitUntil(condition, static_cast<int>(timeout.count()));
    }
    // The picture the paint box paints.
    std::vector<std::uint32_t> shownPixels(std::string_view name) {
        const QImage& picture = find<ui::PaintBox>(name)->picture();
        std::vector<std::uint32_t> pixels;
        for (int y = 0; y < picture.height(); ++y) {
            for (int x = 0; x < picture.width(); ++x) {
                pixels.push_back(picture.pixel(x, y) & 0x00FFFFFFu);
            }
        }
        return pixels;
    }
    static ui::Size monitor() { return {kScreenWidth, kScreenHeight}; }
    const ui::Trimglowform& form() { return window_->form(); }

    // What the program runs when the session manager or a signal ends the session.
    void endSession() { EXPECT_TRUE(window_->endSession()); }

    // Read before the window's first show, which this then is.
    SplashFacts splash() {
        SplashFacts facts;
        QWidget* splash = ui::splashscreenform;
        facts.upAtCreation = splash != nullptr && splash->isVisible();
        if (splash != nullptr) {
            const QRect r = splash->geometry();
            facts.box = {r.x(), r.y(), r.width(), r.height()};
            facts.frameless = (splash->windowFlags() & Qt::FramelessWindowHint) != 0;
            facts.screenWidth = splash->screen()->geometry().width();
            facts.screenHeight = splash->screen()->geometry().height();
        }
        EXPECT_FALSE(window_->isVisible());
        QElapsedTimer clock;
        clock.start();
        window_->show();
        facts.firstShow = std::chrono::milliseconds(clock.elapsed());
        facts.upAfterFirstShow = ui::splashscreenform != nullptr;
        facts.windowShown = window_->isVisible();
        return facts;
    }

  private:
    template <class T = QWidget>
    T* find(std::string_view name) {
        return control<T>(*window_, std::string(name).c_str());
    }
    static QPoint pointOn(QWidget* w) {
        return qobject_cast<QCheckBox*>(w) != nullptr ? QPoint(6, w->height() / 2)
                                                      : w->rect().center();
    }
    static Qt::Key qtKey(Key key) {
        switch (key) {
            case Key::Up:
                return Qt::Key_Up;
            case Key::Down:
                return Qt::Key_Down;
            case Key::PageUp:
                return Qt::Key_PageUp;
            case Key::PageDown:
                return Qt::Key_PageDown;
            case Key::Home:
                return Qt::Key_Home;
            case Key::End:
                return Qt::Key_End;
            case Key::Space:
                return Qt::Key_Space;
        }
        return Qt::Key_unknown;
    }

    ConfigHome home_;
    std::unique_ptr<ui::QtSetupWindow> window_ = makeSetupWindow();
};

}  // namespace rimglow::test
