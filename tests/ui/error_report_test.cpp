// The application's error report: the box, the period rule, one box per repeating error,
// and ticks that keep running while a box is open.
#include <gtest/gtest.h>

#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include "ui/qt/error_report.h"
#include "ui/qt/spin_edit.h"
#include "ui_test_support.h"

namespace rimglow::test {
namespace {

struct TextCase {
    const char* message;
    const char* shown;
};

TEST(ErrorBoxText, AppendsAPeriodAfterLettersAndDigitsAndBreaksSocketErrorLines) {
    const TextCase cases[] = {
        {"'abc' ist kein gültiger Integerwert", "'abc' ist kein gültiger Integerwert."},
        {"Ungültiger Datentyp für 'IP Address'", "Ungültiger Datentyp für 'IP Address'"},
        {"Socket Error # 10061\r\nConnection refused.",
         "Socket Error # 10061\nConnection refused."},
        {"Socket Error # 11001\r\nHost not found", "Socket Error # 11001\nHost not found."},
        {"", ""},
    };
    for (const TextCase& c : cases) {
        EXPECT_EQ(ui::errorBoxText(c.message), QString::fromUtf8(c.shown)) << c.message;
    }
}

class ErrorDuringTicks : public ::testing::Test {
  protected:
    ConfigHome home;
    std::unique_ptr<ui::QtSetupWindow> window = makeSetupWindow();

    QTimer* sampling() { return window->findChild<QTimer*>(QStringLiteral("Timer1")); }
};

TEST_F(ErrorDuringTicks, OneBoxForARepeatingErrorAndTheTimerKeepsTicking) {
    // A distance from the edge larger than half the screen leaves the side zones empty: every
    // sampling tick fails.
    window->setupValues().pixeloffsetedit.setValue(kScreenHeight);
    ASSERT_TRUE(waitUntil([] { return openErrorBoxes().size() == 1; }, 5000));

    auto* box = qobject_cast<QMessageBox*>(openErrorBoxes().front());
    EXPECT_EQ(box->windowTitle(), QStringLiteral("VELDRIX Rimglow"));
    EXPECT_EQ(box->icon(), QMessageBox::Critical);
    EXPECT_EQ(box->buttons().size(), 1);
    EXPECT_FALSE(box->text().isEmpty());

    QSignalSpy ticks(sampling(), &QTimer::timeout);
    ASSERT_TRUE(waitUntil([&] { return ticks.size() >= 5; }, 5000));
    EXPECT_EQ(openErrorBoxes().size(), 1);
    EXPECT_TRUE(sampling()->isActive());

    // Once the box is closed, the next failing tick reports again.
    QTest::mouseClick(box->buttons().front(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([] { return openErrorBoxes().size() == 1; }, 5000));
    QTest::mouseClick(qobject_cast<QMessageBox*>(openErrorBoxes().front())->buttons().front(),
                      Qt::LeftButton);

    // Mended: the ticks succeed and no box comes back.
    window->setupValues().pixeloffsetedit.setValue(25);
    ticks.clear();
    ASSERT_TRUE(waitUntil([&] { return ticks.size() >= 5; }, 5000));
    EXPECT_TRUE(openErrorBoxes().isEmpty());
}

TEST_F(ErrorDuringTicks, TheBoxOpensOnlyAfterTheFailingTickHasReturned) {
    window->setupValues().pixeloffsetedit.setValue(kScreenHeight);
    sampling()->stop();
    // One sampling tick, run to its end right here: its error is queued, not shown inside it.
    ASSERT_TRUE(QMetaObject::invokeMethod(sampling(), "timeout", Qt::DirectConnection));
    EXPECT_TRUE(openErrorBoxes().isEmpty());
    EXPECT_TRUE(waitUntil([] { return openErrorBoxes().size() == 1; }, 5000));
}

// A repeating error opens a box that blocks nothing: the user can mend the value in the window
// while the box is open, and close the window, which stores the setup. The keys and the close
// request take the paths the window system's own take, where Qt holds back what a modal box
// blocks.
TEST_F(ErrorDuringTicks, TheValueCanBeMendedWhileTheBoxIsOpen) {
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    window->setupValues().pixeloffsetedit.setValue(kScreenHeight);
    ASSERT_TRUE(waitUntil([] { return openErrorBoxes().size() == 1; }, 5000));
    QWidget* box = openErrorBoxes().front();

    QApplication::setActiveWindow(window.get());
    QTest::mouseClick(control<ui::SpinEditWidget>(*window, "pixeloffsetedit"), Qt::LeftButton);
    QWindow* keyboard = window->windowHandle();
    QTest::keyClick(keyboard, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(keyboard, '2');
    QTest::keyClick(keyboard, '5');
    EXPECT_EQ(window->setupValues().pixeloffsetedit.value(), 25);
    EXPECT_EQ(openErrorBoxes(), QList<QWidget*>{box});

    // Mended: once the box is closed, the ticks succeed and no box comes back.
    QTest::mouseClick(qobject_cast<QMessageBox*>(box)->buttons().front(), Qt::LeftButton);
    QSignalSpy ticks(sampling(), &QTimer::timeout);
    ASSERT_TRUE(waitUntil([&] { return ticks.size() >= 5; }, 5000));
    EXPECT_TRUE(openErrorBoxes().isEmpty());
}

TEST_F(ErrorDuringTicks, TheWindowClosesAndStoresTheSetupWhileTheBoxIsOpen) {
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    window->setupValues().pixeloffsetedit.setValue(kScreenHeight);
    ASSERT_TRUE(waitUntil([] { return openErrorBoxes().size() == 1; }, 5000));

    requestClose(*window);
    EXPECT_TRUE(waitUntil([&] { return !window->isVisible(); }, 5000));
    EXPECT_NE(home.readStore().find("\"Pixels from frame\"=dword:00000438"), std::string::npos)
        << home.readStore();
}

// A box that opens while the screen is tiny (RandR shrank it to 64 x 64) is still wide
// enough to read, and once the screen is back to its size the box has the size that it has
// on that screen from the start.
TEST_F(ErrorDuringTicks, TheBoxKeepsAReadableSizeWhenTheScreenShrinksAndGrowsBack) {
    window->setupValues().pixeloffsetedit.setValue(kScreenHeight);
    ASSERT_TRUE(waitUntil([] { return openErrorBoxes().size() == 1; }, 5000));
    auto* box = qobject_cast<QMessageBox*>(openErrorBoxes().front());
    const QSize designed = box->size();
    const int readable = box->fontMetrics().averageCharWidth() * 30;
    ASSERT_GE(designed.width(), readable);
    QTest::mouseClick(box->buttons().front(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([] { return openErrorBoxes().empty(); }, 5000));

    resizeScreen(64, 64);
    // The next failing tick opens the box again, now on the tiny screen.
    ASSERT_TRUE(waitUntil([] { return openErrorBoxes().size() == 1; }, 5000));
    box = qobject_cast<QMessageBox*>(openErrorBoxes().front());
    EXPECT_GE(box->width(), readable);
    EXPECT_GE(box->height(), designed.height());

    resizeScreen(kScreenWidth, kScreenHeight);
    EXPECT_TRUE(waitUntil([&] { return box->size() == designed; }, 5000))
        << box->width() << " x " << box->height();
    QTest::mouseClick(box->buttons().front(), Qt::LeftButton);
}

}  // namespace
}  // namespace rimglow::test
