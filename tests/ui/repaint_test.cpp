// What the setup window repaints and when: the paint boxes paced and ending on the newest
// picture, the group boxes drawn as before, and no painting while the window is fully
// covered, with everything that changed meanwhile shown once it comes to light. Checked on
// the X server's own pixels, where the window system shows them.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QGroupBox>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QSlider>
#include <QTest>
#include <QTimer>
#include <memory>

#include "ui/qt/cover_watch.h"
#include "ui/qt/group_box_style.h"
#include "ui/qt/paint_box.h"
#include "ui_test_support.h"

namespace rimglow::test {
namespace {

// Counts the paint events a widget receives.
class PaintCounter final : public QObject {
  public:
    explicit PaintCounter(QWidget* widget) { widget->installEventFilter(this); }
    int count = 0;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            ++count;
        }
        return QObject::eventFilter(watched, event);
    }
};

QImage filled(QSize size, QRgb colour) {
    QImage picture(size, QImage::Format_RGB32);
    picture.fill(colour);
    return picture;
}

// The widget's place on the screen as the X server shows it now.
QImage onScreen(const QWidget* widget) {
    const QPoint origin = widget->mapToGlobal(QPoint(0, 0));
    return QGuiApplication::primaryScreen()
        ->grabWindow(0, origin.x(), origin.y(), widget->width(), widget->height())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

// The widget drawn on its own, without its children.
QImage drawnAlone(QWidget* widget) {
    QImage image(widget->size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    widget->render(&image, QPoint(), QRegion(), QWidget::DrawWindowBackground);
    return image;
}

bool allOf(const QImage& image, QRgb colour) {
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if ((image.pixel(x, y) & 0xFFFFFFu) != (colour & 0xFFFFFFu)) {
                return false;
            }
        }
    }
    return true;
}

class SetupWindowRepaints : public ::testing::Test {
  protected:
    void SetUp() override {
        // The ticks stay still: the test alone copies pictures in.
        for (const char* name : {"Timer1", "Timer2", "Timer3"}) {
            window->findChild<QTimer*>(QString::fromLatin1(name))->stop();
        }
        window->move(100, 100);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        for (const char* name : {"Timer1", "Timer2", "Timer3"}) {
            window->findChild<QTimer*>(QString::fromLatin1(name))->stop();
        }
        box = control<ui::PaintBox>(*window, "PaintBox2");
    }

    ConfigHome home;
    std::unique_ptr<ui::QtSetupWindow> window = makeSetupWindow();
    ui::PaintBox* box = nullptr;
};

TEST_F(SetupWindowRepaints, PaintBoxRepaintsPacedAndEndsOnTheNewestPicture) {
    PaintCounter paints(box);
    QElapsedTimer elapsed;
    elapsed.start();
    constexpr int kPictures = 30;
    QRgb last = 0;
    for (int i = 1; i <= kPictures; ++i) {
        last = qRgb(i * 8, 255 - i * 8, 40);
        box->showPicture(filled(box->size(), last));
        QTest::qWait(3);
    }
    const qint64 copyingMs = elapsed.elapsed();
    ASSERT_TRUE(waitUntil([&] { return !box->repaintPending(); }, 2000));
    // One repaint at once, then at most one a period; and one more at the end.
    EXPECT_LE(paints.count, copyingMs / ui::PaintBox::kRepaintPeriodMs + 2);
    EXPECT_GE(paints.count, 1);
    EXPECT_TRUE(waitUntil([&] { return allOf(onScreen(box), last); }, 2000))
        << "the newest picture is on the screen";
}

TEST_F(SetupWindowRepaints, EachPictureInTheSameReusedMemoryIsShown) {
    // The window hands the paint box the form's bitmap in place, the same memory at every
    // tick: a box that kept that memory instead of its pixels would take the next picture for
    // the one it shows and never draw it.
    QImage memory = filled(box->size(), qRgb(10, 20, 30));
    const QImage inPlace(memory.constBits(), memory.width(), memory.height(), memory.bytesPerLine(),
                         memory.format());
    box->showPicture(inPlace);
    ASSERT_TRUE(waitUntil([&] { return allOf(onScreen(box), qRgb(10, 20, 30)); }, 2000));
    memory.fill(qRgb(200, 100, 50));
    ASSERT_EQ(memory.constBits(), inPlace.constBits()) << "the same memory, drawn over";
    box->showPicture(inPlace);
    EXPECT_TRUE(waitUntil([&] { return allOf(onScreen(box), qRgb(200, 100, 50)); }, 2000));
}

TEST_F(SetupWindowRepaints, APictureCoveringThePaintBoxMakesItOpaque) {
    EXPECT_FALSE(box->testAttribute(Qt::WA_OpaquePaintEvent)) << "see-through before";
    box->showPicture(filled(box->size(), qRgb(1, 2, 3)));
    EXPECT_TRUE(box->testAttribute(Qt::WA_OpaquePaintEvent));
    EXPECT_TRUE(waitUntil([&] { return allOf(onScreen(box), qRgb(1, 2, 3)); }, 2000));
}

TEST_F(SetupWindowRepaints, GroupBoxesLookAsPlainGroupBoxesInTheSameStyle) {
    for (const char* name :
         {"GroupBox3", "GroupBox4", "GroupBox1", "GroupBox5", "GroupBox2", "GroupBox6"}) {
        SCOPED_TRACE(name);
        auto* box = control<QGroupBox>(*window, name);
        QGroupBox plain(box->title());
        plain.setStyle(box->style());
        plain.setFont(box->font());
        plain.resize(box->size());
        // Twice each: the second time from the places kept the first time.
        const QImage first = drawnAlone(box);
        EXPECT_EQ(drawnAlone(box), first);
        EXPECT_EQ(drawnAlone(&plain), first);
    }
}

TEST_F(SetupWindowRepaints, ASliderRepaintedInsideItsGroupBoxLeavesTheWindowAsItWas) {
    // The group box is not drawn under the slider's repaints; its frame and caption must stay.
    auto* slider = control<QSlider>(*window, "sliderr");
    const int start = slider->value();
    QTest::qWait(100);
    const QImage before = onScreen(window.get());
    slider->setValue(start < 128 ? 250 : 5);
    EXPECT_TRUE(waitUntil([&] { return onScreen(window.get()) != before; }, 2000));
    slider->setValue(start);
    EXPECT_TRUE(waitUntil([&] { return onScreen(window.get()) == before; }, 2000));
}

TEST_F(SetupWindowRepaints, NothingIsPaintedWhileTheWindowIsFullyCovered) {
    auto* watch = window->findChild<ui::CoverWatch*>();
    ASSERT_NE(watch, nullptr);
    box->showPicture(filled(box->size(), qRgb(10, 20, 30)));
    ASSERT_TRUE(waitUntil([&] { return allOf(onScreen(box), qRgb(10, 20, 30)); }, 2000));

    // Another window over the whole setup window (no window manager on the test's display).
    QWidget cover;
    cover.setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::BypassWindowManagerHint);
    cover.setGeometry(window->frameGeometry().adjusted(-20, -20, 20, 20));
    cover.setStyleSheet(QStringLiteral("background: rgb(200, 0, 0)"));
    cover.show();
    cover.raise();
    ASSERT_TRUE(waitUntil([&] { return watch->covered(); }, 5000));

    PaintCounter paints(box);
    PaintCounter windowPaints(window.get());
    for (int i = 1; i <= 5; ++i) {
        box->showPicture(filled(box->size(), qRgb(40 * i, 50, 60)));
        QTest::qWait(50);
    }
    control<QSlider>(*window, "sliderg")->setValue(7);
    QTest::qWait(100);
    EXPECT_EQ(paints.count, 0);
    EXPECT_EQ(windowPaints.count, 0);

    cover.hide();
    ASSERT_TRUE(waitUntil([&] { return !watch->covered(); }, 5000));
    EXPECT_TRUE(waitUntil([&] { return allOf(onScreen(box), qRgb(200, 50, 60)); }, 3000))
        << "the newest picture once the window shows again";
}

}  // namespace
}  // namespace rimglow::test
