// The setup window's Qt controls under the form's handlers, driven as a user drives them: the
// sliders and their labels, the reset button, the two mouse-up switches, the timers, the
// track bars' keys and wheel, the paint box. What the handlers do is the form's test
// (tests/ui/form/form_test.cpp); here, that the Qt controls reach them and show their results.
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

#include "setup/labels.h"
#include "setup/percent_label_cases.h"
#include "ui/qt/paint_box.h"
#include "ui_test_support.h"

namespace rimglow::test {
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

TEST_F(SetupWindowHandlers, TheResetButtonMovesTheQSlidersBack) {
    for (const char* name : {"sliderr", "sliderg", "sliderb", "sliderbrightness",
                             "slidersaturation", "sliderluminance"}) {
        slider(name)->setValue(200);
    }
    QTest::mouseClick(control<QPushButton>(*window, "Button1"), Qt::LeftButton);
    const std::vector<int> positions = {
        slider("sliderr")->value(),          slider("sliderg")->value(),
        slider("sliderb")->value(),          slider("sliderbrightness")->value(),
        slider("slidersaturation")->value(), slider("sliderluminance")->value()};
    EXPECT_EQ(positions, (std::vector<int>{0, 0, 0, 0, 384, 127}));
    // The saturation slider moves although automatic saturation keeps it disabled.
    EXPECT_FALSE(slider("slidersaturation")->isEnabled());
    EXPECT_EQ(percentLabels(), QStringList(6, QStringLiteral("100%")));
}

enum class Input { Space, Click, ReleaseOnly };

struct SwitchStep {
    Input input;
    bool checked;   // the box afterwards
    bool effectOn;  // fading: Timer2 running; automatic saturation: saturation slider enabled
};

void apply(QCheckBox* box, Input input) {
    switch (input) {
        case Input::Space:
            QTest::keyClick(box, Qt::Key_Space);
            break;
        case Input::Click:
            QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
            break;
        case Input::ReleaseOnly:
            QTest::mouseRelease(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
            break;
    }
}

// The keyboard's toggle reaches the form as a change of the value only, a click as a change
// and a mouse-up, a release alone as a mouse-up; the form's effects reach the QTimer.
TEST_F(SetupWindowHandlers, TheFadingQCheckBoxGivesItsMouseUpOnTheMouseReleaseOnly) {
    const SwitchStep steps[] = {
        {Input::Space, false, true},  // keyboard: Timer2 keeps running
        {Input::Space, true, true},
        {Input::Click, false, false},      // mouse: Timer2 follows the box
        {Input::Space, true, false},       // keyboard: Timer2 stays off
        {Input::ReleaseOnly, true, true},  // a release alone sets Timer2 to match the box
        {Input::Click, false, false},
        {Input::Click, true, true},
    };
    QCheckBox* box = checkBox("fadingcheck");
    QTimer* fading = timer("Timer2");
    ASSERT_TRUE(box->isChecked());
    ASSERT_TRUE(fading->isActive());
    int n = 0;
    for (const SwitchStep& step : steps) {
        SCOPED_TRACE(++n);
        apply(box, step.input);
        EXPECT_EQ(box->isChecked(), step.checked);
        EXPECT_EQ(window->setupValues().fadingcheck.checked, step.checked);
        EXPECT_EQ(fading->isActive(), step.effectOn);
    }
}

// The same for the other box with a mouse-up; its effect reaches three controls.
TEST_F(SetupWindowHandlers, TheAutomaticSaturationQCheckBoxGivesItsMouseUpOnTheMouseReleaseOnly) {
    const SwitchStep steps[] = {
        {Input::Space, false, false},  // keyboard: the saturation controls stay disabled
        {Input::Space, true, false},
        {Input::Click, false, true},  // mouse, unticked: manual saturation enabled
        {Input::Space, true, true},
        {Input::ReleaseOnly, true, false},
        {Input::Click, false, true},
    };
    QCheckBox* box = checkBox("AutoSaturationCheck");
    int n = 0;
    for (const SwitchStep& step : steps) {
        SCOPED_TRACE(++n);
        apply(box, step.input);
        EXPECT_EQ(box->isChecked(), step.checked);
        EXPECT_EQ(window->setupValues().AutoSaturationCheck.checked, step.checked);
        EXPECT_EQ(slider("slidersaturation")->isEnabled(), step.effectOn);
        EXPECT_EQ(label("Label5")->isEnabled(), step.effectOn);
        EXPECT_EQ(label("lblsaturation")->isEnabled(), step.effectOn);
    }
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

TEST_F(SetupWindowHandlers, TrackBarKeysAndWheelMoveTowardsTheTopAsTheThumbDoes) {
    // Position 0 is the top: Up, Page Up and the wheel turned away from the user move the
    // thumb up, so they lower the position.
    struct Step {
        int key;  // 0: one wheel notch away from the user
        int position;
    };
    const Step steps[] = {
        {Qt::Key_Up, 99}, {Qt::Key_PageUp, 97}, {Qt::Key_Down, 98}, {Qt::Key_PageDown, 100},
        {0, 98},  // a notch scrolls three steps, at most a page
    };
    QSlider* bar = slider("sliderr");
    bar->setValue(100);
    for (const Step& step : steps) {
        SCOPED_TRACE(step.key);
        if (step.key != 0) {
            QTest::keyClick(bar, static_cast<Qt::Key>(step.key));
        } else {
            const QPoint middle(bar->width() / 2, bar->height() / 2);
            QWheelEvent wheel(middle, bar->mapToGlobal(middle), QPoint(), QPoint(0, 120),
                              Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(bar, &wheel);
        }
        EXPECT_EQ(bar->value(), step.position);
        EXPECT_EQ(window->setupValues().sliderr.position(), step.position);
        EXPECT_EQ(label("lblr")->text().toStdString(), setup::gainPercentText(step.position));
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
