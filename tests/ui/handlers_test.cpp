// The setup window's Qt controls under the form's handlers, driven as a user drives them: the
// sliders and their labels, the timers, the track bars' wheel, the paint box; and, through the
// Qt driver, the setup view contract that the Win32 view passes too (setup_view_contract.h:
// layout, keys, reset, mouse-up switches, spin edits, paint boxes, closing, the session's end,
// the splash). What the handlers do is the form's test (tests/ui/form/form_test.cpp); here,
// that the Qt controls reach them and show their results.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>
#include <string>
#include <vector>

#include "qt_setup_view_driver.h"
#include "setup/labels.h"
#include "setup/percent_label_cases.h"
#include "ui/qt/paint_box.h"
#include "ui_test_support.h"

namespace rimglow::test {

INSTANTIATE_TYPED_TEST_SUITE_P(SetupViewContract, SetupViewContract, QtSetupViewDriver);

namespace {

class SetupWindowHandlers : public ::testing::Test {
  protected:
    ConfigHome home;
    std::unique_ptr<ui::QtSetupWindow> window = makeSetupWindow();

    QSlider* slider(const char* name) { return control<QSlider>(*window, name); }
    QLabel* label(const char* name) { return control<QLabel>(*window, name); }
    QCheckBox* checkBox(const char* name) { return control<QCheckBox>(*window, name); }
    QTimer* timer(const char* name) {
        return window->findChild<QTimer*>(QString::fromLatin1(name));
    }

    QStringList percentLabels() {
        QStringList texts;
        for (const char* name :
             {"lblr", "lblg", "lblb", "lblbrightness", "lblsaturation", "lblluminance"}) {
            texts.push_back(label(name)->text());
        }
        return texts;
    }
};

// The Qt controls under the form: each QSlider reaches the form, and the form's captions reach
// its own QLabel. The captions for every position are the form's and the labels' tests.
TEST_F(SetupWindowHandlers, EachQSliderWritesOnlyItsOwnQLabel) {
    const QStringList names = {"lblr",          "lblg",          "lblb",
                               "lblbrightness", "lblsaturation", "lblluminance"};
    QStringList moved;
    for (const PercentLabelCase& c : kPercentLabelCases) {
        if (moved.contains(QString::fromLatin1(c.slider))) {
            continue;  // one move of each slider
        }
        moved.push_back(QString::fromLatin1(c.slider));
        SCOPED_TRACE(std::string(c.slider) + " at " + std::to_string(c.position));
        QStringList expected = percentLabels();
        expected[names.indexOf(QString::fromLatin1(c.label))] = QString::fromLatin1(c.text);
        slider(c.slider)->setValue(c.position);
        EXPECT_EQ(percentLabels(), expected);
    }
    EXPECT_EQ(moved.size(), 6);
}

TEST_F(SetupWindowHandlers, TheLuminanceQLabelComesWithItsDesignedCaption) {
    EXPECT_EQ(slider("sliderluminance")->value(), 128);
    EXPECT_EQ(label("lblluminance")->text(), QStringLiteral("100%"));
}

// The reset of every slider is the contract's; here, that it also moves the saturation
// slider that automatic saturation keeps disabled, where no key reaches it.
TEST_F(SetupWindowHandlers, TheResetButtonMovesTheDisabledSaturationQSliderBack) {
    slider("slidersaturation")->setValue(200);
    ASSERT_FALSE(slider("slidersaturation")->isEnabled());
    QTest::mouseClick(control<QPushButton>(*window, "Button1"), Qt::LeftButton);
    EXPECT_EQ(slider("slidersaturation")->value(), 384);
    EXPECT_EQ(window->setupValues().slidersaturation.position(), 384);
    EXPECT_FALSE(slider("slidersaturation")->isEnabled());
    EXPECT_EQ(label("lblsaturation")->text(), QStringLiteral("100%"));
}

TEST_F(SetupWindowHandlers, TheSamplingQTimerFollowsTheIntervalSpinEdit) {
    QTimer* sampling = timer("Timer1");
    EXPECT_EQ(sampling->interval(), 100);
    EXPECT_TRUE(sampling->isActive());
    auto* edit = control<QWidget>(*window, "timerintervaledit");
    QTest::keyClick(edit, Qt::Key_Up);
    EXPECT_EQ(sampling->interval(), 101);
    window->setupValues().timerintervaledit.setValue(40);
    EXPECT_EQ(sampling->interval(), 40);
    EXPECT_TRUE(sampling->isActive());
}

TEST_F(SetupWindowHandlers, FadingTimerTicksAtTheTenMillisecondFloor) {
    EXPECT_EQ(timer("Timer2")->interval(), 10);
    EXPECT_TRUE(timer("Timer2")->isActive());
    EXPECT_EQ(timer("Timer3")->interval(), 250);
    EXPECT_FALSE(timer("Timer3")->isActive());  // the window is not shown
}

// The keys are the contract's (setup_view_contract.h); the wheel is Qt's own: a notch turned
// away from the user moves the thumb up, so it lowers the position.
TEST_F(SetupWindowHandlers, TheWheelTurnedAwayMovesTheTrackBarTowardsTheTop) {
    const struct {
        int start;
        int position;
    } cases[] = {
        {100, 98},  // a notch scrolls three steps, at most a page
        {1, 0},     // and stops at the top
    };
    QSlider* bar = slider("sliderr");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.start);
        bar->setValue(c.start);
        const QPoint middle(bar->width() / 2, bar->height() / 2);
        QWheelEvent wheel(middle, bar->mapToGlobal(middle), QPoint(), QPoint(0, 120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(bar, &wheel);
        EXPECT_EQ(bar->value(), c.position);
        EXPECT_EQ(window->setupValues().sliderr.position(), c.position);
        EXPECT_EQ(label("lblr")->text().toStdString(), setup::gainPercentText(c.position));
    }
}

TEST_F(SetupWindowHandlers, AutomaticSaturationWritesTheWindowOnlyWhileItIsShown) {
    QTimer* sampling = timer("Timer1");
    sampling->stop();
    label("lblsaturation")->setText(QStringLiteral("mark"));
    // One sampling tick while the window is hidden: nothing of the window is written.
    ASSERT_TRUE(QMetaObject::invokeMethod(sampling, "timeout", Qt::DirectConnection));
    EXPECT_EQ(label("lblsaturation")->text(), QStringLiteral("mark"));
    EXPECT_EQ(slider("slidersaturation")->value(), 384);

    window->show();
    sampling->stop();
    label("lblsaturation")->setText(QStringLiteral("mark"));
    ASSERT_TRUE(QMetaObject::invokeMethod(sampling, "timeout", Qt::DirectConnection));
    EXPECT_NE(label("lblsaturation")->text(), QStringLiteral("mark"));
    EXPECT_EQ(slider("slidersaturation")->value(),
              window->setupValues().slidersaturation.position());
    EXPECT_TRUE(openErrorBoxes().isEmpty());
}

TEST_F(SetupWindowHandlers, PaintBoxShowsThePreviewBitmapPixelForPixel) {
    timer("Timer1")->stop();
    timer("Timer2")->stop();
    window->setupValues().fadingcheck.checked = false;
    ASSERT_TRUE(QMetaObject::invokeMethod(timer("Timer1"), "timeout", Qt::DirectConnection));
    const QImage& shown = control<ui::PaintBox>(*window, "PaintBox2")->picture();
    const ui::Bitmap& drawn = window->form().previewbmp();
    ASSERT_EQ(shown.size(), QSize(drawn.width(), drawn.height()));
    EXPECT_EQ(shown.format(), QImage::Format_RGB32);
    int wrong = 0;
    for (int y = 0; y < drawn.height(); ++y) {
        for (int x = 0; x < drawn.width(); ++x) {
            wrong += shown.pixel(x, y) != drawn.pixel(x, y) ? 1 : 0;
        }
    }
    EXPECT_EQ(wrong, 0);
}

}  // namespace
}  // namespace rimglow::test
