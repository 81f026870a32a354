// The numeric spin edits of the setup window as the user types, steps and scrolls in them.
#include <gtest/gtest.h>

#include <QAbstractSpinBox>
#include <QLineEdit>
#include <QTest>
#include <QWheelEvent>

#include "ui/qt/spin_edit.h"
#include "ui_test_support.h"

namespace rimglow::test {
namespace {

// Members are built in declaration order, so home sets XDG_CONFIG_HOME before the window and its
// settings store are made; each test gets a fresh folder and window.
class SpinEdits : public ::testing::Test {
  protected:
    ConfigHome home;
    std::unique_ptr<ui::QtSetupWindow> window = makeSetupWindow();

    ui::SpinEditWidget* edit(const char* name) {
        return control<ui::SpinEditWidget>(*window, name);
    }
    // The line edit inside the spin edit, where the typed text and the caret are read.
    QLineEdit* field(const char* name) { return edit(name)->findChild<QLineEdit*>(); }
};

// The rules of typed text are the setup view contract's (setup_view_contract.h).

TEST_F(SpinEdits, PastedTextIsTakenAndThenCorrected) {
    QLineEdit* f = field("MaxSaturation");
    f->selectAll();
    f->insert(QStringLiteral("12ab"));
    // The pasted text is taken by the field and then rewritten, so the shown text and the setup
    // value both end at 100.
    EXPECT_EQ(f->text(), QStringLiteral("100"));
    EXPECT_EQ(window->setupValues().MaxSaturation.value(), 100);
}

TEST_F(SpinEdits, RewriteKeepsTheCaret) {
    QLineEdit* f = field("fadingspeededit");  // "8"
    f->setCursorPosition(0);
    // With the caret before the "8", the typed "0" gives "08", which is rewritten to "8"; the
    // caret stays behind the digit at position 1, not past the end.
    QTest::keyClick(edit("fadingspeededit"), Qt::Key_0);  // "08" reads as 8
    EXPECT_EQ(f->text(), QStringLiteral("8"));
    EXPECT_EQ(f->cursorPosition(), 1);

    QLineEdit* g = field("ambiareaedit");  // "50"
    g->setCursorPosition(1);
    // Here the text grows with no rewrite, so the caret simply moves past the inserted digit, from
    // 1 to 2.
    QTest::keyClick(edit("ambiareaedit"), Qt::Key_1);  // "510"
    EXPECT_EQ(g->text(), QStringLiteral("510"));
    EXPECT_EQ(g->cursorPosition(), 2);
}

TEST_F(SpinEdits, KeysButtonsAndWheelStepByOneWithinTheBounds) {
    ui::SpinEditWidget* w = edit("fadingspeededit");
    // Starting from the field's 8, each Up and Down key press moves the value by exactly one.
    QTest::keyClick(w, Qt::Key_Up);
    EXPECT_EQ(w->text(), QStringLiteral("9"));
    QTest::keyClick(w, Qt::Key_Down);
    QTest::keyClick(w, Qt::Key_Down);
    EXPECT_EQ(w->text(), QStringLiteral("7"));

    // The up button at the top right, the down button at the bottom right.
    QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(w->width() - 5, 4));
    // Five pixels from the right edge and four from the top lands on the up button; the next
    // click, four from the bottom, lands on the down button.
    EXPECT_EQ(w->text(), QStringLiteral("8"));
    QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(w->width() - 5, w->height() - 4));
    EXPECT_EQ(w->text(), QStringLiteral("7"));

    const QPointF at(10, 10);
    // A positive vertical angle delta of 120 is one wheel notch away from the user and steps up by
    // one; the negative delta below steps down.
    QWheelEvent away(at, w->mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                     Qt::NoScrollPhase, false);
    QApplication::sendEvent(w, &away);
    EXPECT_EQ(w->text(), QStringLiteral("8"));
    QWheelEvent towards(at, w->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton,
                        Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(w, &towards);
    EXPECT_EQ(w->text(), QStringLiteral("7"));

    // A value set through the setup values shows in the field at once; the Up key then leaves 24
    // as it is, so 24 is the top bound here.
    window->setupValues().fadingspeededit.setValue(24);
    EXPECT_EQ(w->text(), QStringLiteral("24"));
    QTest::keyClick(w, Qt::Key_Up);
    EXPECT_EQ(w->text(), QStringLiteral("24"));
}

}  // namespace
}  // namespace rimglow::test
