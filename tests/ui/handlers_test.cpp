// The handlers of the setup window: percentage labels, reset, the two mouse-up switches and
// the sampling interval, driven through the controls as a user drives them.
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

struct LabelCase {
    const char* slider;
    const char* label;
    int position;
    const char* text;
};

// clang-format off
const LabelCase kLabelCases[] = {
    {"sliderr", "lblr", 255, "0%"},
    {"sliderr", "lblr", 128, "50%"},
    {"sliderr", "lblr", 1, "100%"},
    {"sliderg", "lblg", 200, "22%"},
    {"sliderb", "lblb", 254, "0%"},
    {"sliderbrightness", "lblbrightness", 64, "75%"},
    // Quotients of 1.28 that fall halfway go to the even neighbour.
    {"sliderluminance", "lblluminance", 47, "162%"},
    {"sliderluminance", "lblluminance", 111, "112%"},
    {"sliderluminance", "lblluminance", 175, "62%"},
    {"sliderluminance", "lblluminance", 239, "12%"},
    {"sliderluminance", "lblluminance", 0, "199%"},
    {"sliderluminance", "lblluminance", 127, "100%"},
    {"sliderluminance", "lblluminance", 255, "0%"},
    {"slidersaturation", "lblsaturation", 48, "362%"},
    {"slidersaturation", "lblsaturation", 112, "312%"},
    {"slidersaturation", "lblsaturation", 176, "262%"},
    {"slidersaturation", "lblsaturation", 240, "212%"},
    {"slidersaturation", "lblsaturation", 304, "162%"},
    {"slidersaturation", "lblsaturation", 368, "112%"},
    {"slidersaturation", "lblsaturation", 432, "62%"},
    {"slidersaturation", "lblsaturation", 496, "12%"},
    {"slidersaturation", "lblsaturation", 0, "400%"},
    {"slidersaturation", "lblsaturation", 512, "0%"},
};
// clang-format on

TEST_F(SetupWindowHandlers, EachSliderWritesOnlyItsOwnPercentageLabel) {
    const QStringList names = {"lblr",          "lblg",          "lblb",
                               "lblbrightness", "lblsaturation", "lblluminance"};
    for (const LabelCase& c : kLabelCases) {
        SCOPED_TRACE(std::string(c.slider) + " at " + std::to_string(c.position));
        QStringList expected = percentLabels();
        expected[names.indexOf(QString::fromLatin1(c.label))] = QString::fromLatin1(c.text);
        slider(c.slider)->setValue(c.position);
        EXPECT_EQ(percentLabels(), expected);
    }
}

TEST_F(SetupWindowHandlers, LuminanceKeepsItsDesignedCaptionUntilTheSliderMoves) {
    EXPECT_EQ(slider("sliderluminance")->value(), 128);
    EXPECT_EQ(label("lblluminance")->text(), QStringLiteral("100%"));
    slider("sliderluminance")->setValue(127);
    EXPECT_EQ(label("lblluminance")->text(), QStringLiteral("100%"));
    slider("sliderluminance")->setValue(128);
    EXPECT_EQ(label("lblluminance")->text(), QStringLiteral("99%"));
}

TEST_F(SetupWindowHandlers, ResetPutsEverySliderBackAndTheLabelsFollow) {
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

TEST_F(SetupWindowHandlers, ResetWithNothingToChangeRunsNoHandler) {
    slider("sliderluminance")->setValue(127);
    // Mark every label: a change handler that ran would overwrite its mark.
    for (const char* name :
         {"lblr", "lblg", "lblb", "lblbrightness", "lblsaturation", "lblluminance"}) {
        label(name)->setText(QStringLiteral("mark"));
    }
    QTest::mouseClick(control<QPushButton>(*window, "Button1"), Qt::LeftButton);
    EXPECT_EQ(percentLabels(), QStringList(6, QStringLiteral("mark")));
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

TEST_F(SetupWindowHandlers, FadingSwitchActsOnMouseReleaseOnly) {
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

TEST_F(SetupWindowHandlers, AutomaticSaturationSwitchActsOnMouseReleaseOnly) {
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

TEST_F(SetupWindowHandlers, SwitchingToManualSaturationRewritesItsLabelFromTheSlider) {
    slider("slidersaturation")->setValue(0);
    label("lblsaturation")->setText(QStringLiteral("178%"));  // as the automatic mode leaves it
    apply(checkBox("AutoSaturationCheck"), Input::Click);
    EXPECT_EQ(label("lblsaturation")->text(), QStringLiteral("400%"));
}

TEST_F(SetupWindowHandlers, SamplingIntervalFollowsTheIntervalEdit) {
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

TEST_F(SetupWindowHandlers, StartChannelChangeLeavesTheSamplingCountUndisturbed) {
    window->setupValues().timerintervaledit.setValue(5000);
    QTimer* sampling = timer("Timer1");
    QTest::qWait(200);
    const int before = sampling->remainingTime();
    QTest::keyClick(control<QWidget>(*window, "startaddressedit"), Qt::Key_Up);
    EXPECT_EQ(window->setupValues().startaddressedit.value(), 2);
    // A restarted count would be back at the full 5000 ms.
    EXPECT_LE(sampling->remainingTime(), before);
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
