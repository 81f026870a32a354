// The setup window against its designed control table: every control's parent, place, size,
// kind, caption, enabled state and keyboard order, and that every caption fits its control.
#include <gtest/gtest.h>

#include <QAbstractSpinBox>
#include <QAccessible>
#include <QAction>
#include <QCheckBox>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionButton>
#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ui/qt/paint_box.h"
#include "ui/qt/pictures/pictures.h"
#include "ui/qt/translations.h"
#include "ui_test_support.h"

namespace rimglow::test {
namespace {

// The kinds of control that the designed table names; hasKind maps each one onto a Qt class, and
// captionOf reads its text.
enum class Kind {
    Picture,
    GroupBox,
    TrackBar,
    Label,
    Button,
    CheckBox,
    SpinEdit,
    Edit,
    PaintBox,
    Memo
};
// Bit flags that a row combines with |. kFixedCentred and kFixedRight check a label's horizontal
// alignment, and kDisabled expects the control to start disabled.
enum Note : unsigned { kNone = 0, kFixedCentred = 1, kFixedRight = 2, kDisabled = 4 };
// Marks a row outside the keyboard order: its control must not take focus by Tab.
constexpr int kNoTab = -1;

// left, top, width and height are relative to the parent. tab is the place among the controls of
// the same parent, so each group box numbers its own controls from 0, and a group box's own tab
// ranks it among the window's controls.
struct Row {
    const char* parent;  // "window" or a group box
    const char* name;
    Kind kind;
    int left, top, width, height;
    const char* caption;
    int tab;
    unsigned notes;
};

// clang-format off
const Row kDesignedControls[] = {
    {"window", "Image1", Kind::Picture, 0, 0, 801, 105, "", kNoTab, kNone},
    {"window", "GroupBox3", Kind::GroupBox, 216, 112, 281, 281, " Farbkorrektur ", 0, kNone},
    {"GroupBox3", "sliderr", Kind::TrackBar, 12, 16, 25, 193, "", 0, kNone},
    {"GroupBox3", "sliderg", Kind::TrackBar, 58, 16, 25, 193, "", 1, kNone},
    {"GroupBox3", "sliderb", Kind::TrackBar, 105, 16, 25, 193, "", 2, kNone},
    {"GroupBox3", "sliderbrightness", Kind::TrackBar, 151, 16, 25, 193, "", 3, kNone},
    {"GroupBox3", "slidersaturation", Kind::TrackBar, 198, 16, 25, 193, "", 4, kDisabled},
    {"GroupBox3", "sliderluminance", Kind::TrackBar, 245, 16, 25, 193, "", 5, kNone},
    {"GroupBox3", "Label1", Kind::Label, 3, 208, 47, 13, "Rot", kNoTab, kFixedCentred},
    {"GroupBox3", "Label2", Kind::Label, 46, 208, 50, 13, "Grün", kNoTab, kFixedCentred},
    {"GroupBox3", "Label3", Kind::Label, 92, 208, 50, 13, "Blau", kNoTab, kFixedCentred},
    {"GroupBox3", "Label4", Kind::Label, 139, 208, 50, 13, "Hell.", kNoTab, kFixedCentred},
    {"GroupBox3", "Label5", Kind::Label, 185, 208, 50, 13, "Sätt.", kNoTab, kFixedCentred | kDisabled},
    {"GroupBox3", "Label6", Kind::Label, 232, 208, 46, 13, "Lum.", kNoTab, kFixedCentred},
    {"GroupBox3", "lblr", Kind::Label, 4, 224, 46, 13, "100%", kNoTab, kFixedCentred},
    {"GroupBox3", "lblg", Kind::Label, 46, 224, 50, 13, "100%", kNoTab, kFixedCentred},
    {"GroupBox3", "lblb", Kind::Label, 92, 224, 50, 13, "100%", kNoTab, kFixedCentred},
    {"GroupBox3", "lblbrightness", Kind::Label, 139, 224, 50, 13, "100%", kNoTab, kFixedCentred},
    {"GroupBox3", "lblsaturation", Kind::Label, 185, 224, 50, 13, "100%", kNoTab, kFixedCentred | kDisabled},
    {"GroupBox3", "lblluminance", Kind::Label, 232, 224, 45, 13, "100%", kNoTab, kFixedCentred},
    {"GroupBox3", "Button1", Kind::Button, 8, 248, 265, 25, "Regler zurücksetzen", 6, kNone},
    {"window", "GroupBox4", Kind::GroupBox, 504, 112, 289, 145, " Positionseinstellungen und Korrekturen ", 1, kNone},
    {"GroupBox4", "compensate43", Kind::CheckBox, 16, 16, 241, 17, "4:3 Balken auf 16:9 Monitoren kompensieren", 0, kNone},
    {"GroupBox4", "compensate169", Kind::CheckBox, 16, 36, 241, 17, "16:9 Balken auf 4:3 Monitoren kompensieren", 1, kNone},
    {"GroupBox4", "compensate43edit", Kind::SpinEdit, 16, 56, 49, 21, "", 2, kNone},
    {"GroupBox4", "Label9", Kind::Label, 66, 60, 198, 13, "Pixel jeweils links/rechts bzw. oben/unten", kNoTab, kNone},
    {"GroupBox4", "Label7", Kind::Label, 16, 90, 196, 13, "Genereller Pixelabstand vom Monitorrand:", kNoTab, kFixedRight},
    {"GroupBox4", "pixeloffsetedit", Kind::SpinEdit, 216, 88, 49, 21, "", 3, kNone},
    {"GroupBox4", "Label18", Kind::Label, 268, 92, 11, 13, "px", kNoTab, kNone},
    {"GroupBox4", "Label10", Kind::Label, 16, 119, 196, 13, "Erkennungsbereichsbreite:", kNoTab, kFixedRight},
    {"GroupBox4", "ambiareaedit", Kind::SpinEdit, 216, 116, 49, 21, "", 4, kNone},
    {"GroupBox4", "Label11", Kind::Label, 268, 120, 11, 13, "px", kNoTab, kNone},
    {"window", "GroupBox1", Kind::GroupBox, 504, 264, 289, 129, " Erkennungseinstellungen ", 2, kNone},
    {"GroupBox1", "Label19", Kind::Label, 8, 20, 95, 13, "Maximale Sättigung:", kNoTab, kNone},
    {"GroupBox1", "MaxSaturation", Kind::SpinEdit, 8, 36, 49, 21, "", 5, kNone},
    {"GroupBox1", "Label20", Kind::Label, 60, 40, 8, 13, "%", kNoTab, kNone},
    {"GroupBox1", "Label8", Kind::Label, 160, 20, 109, 13, "Blenddämpfungsfaktor:", kNoTab, kNone},
    {"GroupBox1", "fadingspeededit", Kind::SpinEdit, 160, 36, 49, 21, "", 0, kNone},
    {"GroupBox1", "Label16", Kind::Label, 212, 40, 5, 13, "x", kNoTab, kNone},
    {"GroupBox1", "AutoSaturationCheck", Kind::CheckBox, 8, 64, 137, 17, "Automatische Sättigung", 3, kNone},
    {"GroupBox1", "fadingcheck", Kind::CheckBox, 160, 64, 121, 17, "Weiche Übergänge", 4, kNone},
    {"GroupBox1", "Label14", Kind::Label, 8, 85, 76, 13, "Abfrageintervall:", kNoTab, kNone},
    {"GroupBox1", "timerintervaledit", Kind::SpinEdit, 8, 100, 49, 21, "", 1, kNone},
    {"GroupBox1", "Label17", Kind::Label, 60, 104, 13, 13, "ms", kNoTab, kNone},
    {"GroupBox1", "Label15", Kind::Label, 160, 85, 51, 13, "Startkanal:", kNoTab, kNone},
    {"GroupBox1", "startaddressedit", Kind::SpinEdit, 160, 100, 49, 21, "", 2, kNone},
    {"window", "GroupBox5", Kind::GroupBox, 504, 400, 289, 97, " Netzwerkeinstellungen ", 3, kNone},
    {"GroupBox5", "Label12", Kind::Label, 8, 24, 54, 13, "IP-Adresse:", kNoTab, kNone},
    {"GroupBox5", "Label13", Kind::Label, 88, 24, 22, 13, "Port:", kNoTab, kNone},
    {"GroupBox5", "ipaddress", Kind::Edit, 8, 40, 73, 21, "127.0.0.1", 0, kNone},
    {"GroupBox5", "portaddress", Kind::Edit, 88, 40, 65, 21, "10160", 1, kNone},
    {"GroupBox5", "mergedcmd", Kind::CheckBox, 160, 32, 121, 33, "Alle Daten in einer Nachricht senden", 3, kNone},
    {"GroupBox5", "Button2", Kind::Button, 8, 64, 273, 25, "Verbinden", 2, kNone},
    {"window", "GroupBox2", Kind::GroupBox, 8, 112, 201, 185, " Vorschau ", 4, kNone},
    {"GroupBox2", "Image2", Kind::Picture, 8, 16, 185, 169, "", kNoTab, kNone},
    {"GroupBox2", "PaintBox2", Kind::PaintBox, 20, 30, 152, 114, "", kNoTab, kNone},
    {"window", "GroupBox6", Kind::GroupBox, 8, 304, 201, 193, " Positionierung auf Monitor ", 5, kNone},
    {"GroupBox6", "Image3", Kind::Picture, 8, 16, 185, 169, "", kNoTab, kNone},
    {"GroupBox6", "PaintBox1", Kind::PaintBox, 20, 30, 152, 114, "", kNoTab, kNone},
    {"GroupBox6", "Label21", Kind::Label, 16, 168, 18, 13, "???", kNoTab, kNone},
    {"window", "Memo2", Kind::Memo, 216, 400, 281, 97, "", 6, kNone},
};
// clang-format on

class SetupWindowLayout : public ::testing::Test {
  protected:
    // Declared before window, so it is made before the window and destroyed after it.
    ConfigHome home;
    // Each test gets a freshly made window, so values one test changes never reach another.
    std::unique_ptr<ui::QtSetupWindow> window = makeSetupWindow();

    QWidget* find(const char* name) { return control(*window, name); }
};

// Picture and Label are both QLabel; only a label holding a non-null pixmap counts as a picture. A
// track bar must also be vertical.
bool hasKind(QWidget* w, Kind kind) {
    switch (kind) {
        case Kind::Picture:
            return qobject_cast<QLabel*>(w) != nullptr &&
                   !qobject_cast<QLabel*>(w)->pixmap().isNull();
        case Kind::GroupBox:
            return qobject_cast<QGroupBox*>(w) != nullptr;
        case Kind::TrackBar: {
            auto* bar = qobject_cast<QSlider*>(w);
            return bar != nullptr && bar->orientation() == Qt::Vertical;
        }
        case Kind::Label:
            return qobject_cast<QLabel*>(w) != nullptr;
        case Kind::Button:
            return qobject_cast<QPushButton*>(w) != nullptr;
        case Kind::CheckBox:
            return qobject_cast<QCheckBox*>(w) != nullptr;
        case Kind::SpinEdit:
            return qobject_cast<QAbstractSpinBox*>(w) != nullptr;
        case Kind::Edit:
            return qobject_cast<QLineEdit*>(w) != nullptr;
        case Kind::PaintBox:
            return qobject_cast<ui::PaintBox*>(w) != nullptr;
        case Kind::Memo:
            return qobject_cast<QPlainTextEdit*>(w) != nullptr;
    }
    // Reached only for a value outside the enum.
    return false;
}

// Kinds without text (pictures, track bars, spin edits, paint boxes, the memo) give an empty
// string, matching their "" captions in the table.
QString captionOf(QWidget* w, Kind kind) {
    switch (kind) {
        case Kind::GroupBox:
            return qobject_cast<QGroupBox*>(w)->title();
        case Kind::Label:
            return qobject_cast<QLabel*>(w)->text();
        case Kind::Button:
        case Kind::CheckBox:
            return qobject_cast<QAbstractButton*>(w)->text();
        case Kind::Edit:
            return qobject_cast<QLineEdit*>(w)->text();
        default:
            return {};
    }
}

// Checks every row of the table: parent, geometry, Qt class, caption, enabled state, whether it
// takes Tab focus, and label alignment.
TEST_F(SetupWindowLayout, EveryControlSitsWhereDesignedWithItsCaptionAndState) {
    for (const Row& row : kDesignedControls) {
        SCOPED_TRACE(row.name);
        QWidget* w = find(row.name);
        // The table writes "window" for the top-level form, whose object name is rimglowform.
        const QString parent = QString::fromLatin1(row.parent) == "window"
                                   ? QStringLiteral("rimglowform")
                                   : QString::fromLatin1(row.parent);
        // Inside the loop an ASSERT ends the whole test, not just this row.
        ASSERT_NE(w->parentWidget(), nullptr);
        EXPECT_EQ(w->parentWidget()->objectName(), parent);
        EXPECT_EQ(w->geometry(), QRect(row.left, row.top, row.width, row.height));
        EXPECT_TRUE(hasKind(w, row.kind));
        EXPECT_EQ(captionOf(w, row.kind), QString::fromUtf8(row.caption));
        EXPECT_EQ(w->isEnabled(), (row.notes & kDisabled) == 0);
        // Qt::TabFocus is one bit of the focus policy, so both TabFocus and StrongFocus count as
        // taking focus by Tab.
        const bool takesFocus = (w->focusPolicy() & Qt::TabFocus) != 0;
        // A group box is skipped, because its tab value ranks it among the window's controls and
        // does not say whether the box itself takes focus.
        if (row.kind != Kind::GroupBox) {
            EXPECT_EQ(takesFocus, row.tab != kNoTab);
        }
        // Only label rows carry alignment notes, so the cast to QLabel matches the row's kind.
        if ((row.notes & kFixedCentred) != 0) {
            EXPECT_TRUE(qobject_cast<QLabel*>(w)->alignment() & Qt::AlignHCenter);
        }
        if ((row.notes & kFixedRight) != 0) {
            EXPECT_TRUE(qobject_cast<QLabel*>(w)->alignment() & Qt::AlignRight);
        }
    }
}

// Builds the expected order from the table, then walks Qt's focus chain and compares the tabbed
// controls met on the way.
TEST_F(SetupWindowLayout, TabOrderFollowsTheTabColumnWithinEachParent) {
    // Expected: the window's controls by tab position; a group box stands for its controls.
    auto ordered = [](const std::string& parent) {
        // Collects the rows of one parent that have a tab value and sorts them by it. The tabs
        // within each parent are all different, so the order is fully determined.
        std::vector<const Row*> rows;
        for (const Row& row : kDesignedControls) {
            if (row.parent == parent && row.tab != kNoTab) {
                rows.push_back(&row);
            }
        }
        std::sort(rows.begin(), rows.end(),
                  [](const Row* a, const Row* b) { return a->tab < b->tab; });
        return rows;
    };
    std::vector<std::string> expected;
    // Each group box is replaced by its own sorted controls, one level deep. GroupBox1 gives
    // fadingspeededit, timerintervaledit, startaddressedit, AutoSaturationCheck, fadingcheck,
    // MaxSaturation, so MaxSaturation comes last even though it sits first. GroupBox2 and
    // GroupBox6 add nothing.
    for (const Row* top : ordered("window")) {
        if (top->kind == Kind::GroupBox) {
            for (const Row* child : ordered(top->name)) {
                expected.push_back(child->name);
            }
        } else {
            expected.push_back(top->name);
        }
    }

    // Only tabbed, non-group-box controls get a name. Any other widget in the focus chain is
    // passed over, so only the order of the designed controls is compared.
    std::map<QWidget*, std::string> named;
    for (const Row& row : kDesignedControls) {
        if (row.tab != kNoTab && row.kind != Kind::GroupBox) {
            named[find(row.name)] = row.name;
        }
    }
    std::vector<std::string> actual;
    // The walk starts at the first expected control, sliderr, so the comparison does not depend on
    // where Qt's chain begins.
    QWidget* first = find(expected.front().c_str());
    QWidget* w = first;
    do {
        if (auto it = named.find(w); it != named.end()) {
            actual.push_back(it->second);
        }
        w = w->nextInFocusChain();
    } while (w != first && actual.size() <= expected.size());
    EXPECT_EQ(actual, expected);
}

// An equal minimum and maximum size fixes the window's client area at 800 x 505.
TEST_F(SetupWindowLayout, WindowHasItsCaptionFixedClientAreaAndIcon) {
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Rimglow-Setup"));
    EXPECT_EQ(window->minimumSize(), QSize(800, 505));
    EXPECT_EQ(window->maximumSize(), QSize(800, 505));
    EXPECT_FALSE(window->windowIcon().isNull());
}

// children() lists siblings in stacking order, and later ones are drawn above earlier ones. So a
// picture listed before its paint box lies beneath it, and Label21 lies above Image3.
TEST_F(SetupWindowLayout, PaintBoxesLieOverTheirPicturesAndLabel21AboveImage3) {
    for (const auto& [groupBox, picture, paintBox] :
         {std::tuple{"GroupBox2", "Image2", "PaintBox2"},
          std::tuple{"GroupBox6", "Image3", "PaintBox1"}}) {
        const QObjectList& stack = find(groupBox)->children();
        EXPECT_LT(stack.indexOf(find(picture)), stack.indexOf(find(paintBox))) << groupBox;
    }
    const QObjectList& stack = find("GroupBox6")->children();
    EXPECT_LT(stack.indexOf(find("Image3")), stack.indexOf(find("Label21")));
    // Without its own background fill, Label21 lets the monitor picture show around its text.
    EXPECT_FALSE(find("Label21")->autoFillBackground());
    // The monitor picture is 187 x 168 and cut off by its 185-pixel control.
    EXPECT_EQ(qobject_cast<QLabel*>(find("Image2"))->pixmap().size(), QSize(187, 168));
    // The banner pixmap is 800 x 102 inside its 801 x 105 control.
    EXPECT_EQ(qobject_cast<QLabel*>(find("Image1"))->pixmap().size(), QSize(800, 102));
}

TEST_F(SetupWindowLayout, AboutTextHasItsSevenLines) {
    const QStringList lines =
        qobject_cast<QPlainTextEdit*>(find("Memo2"))->toPlainText().split(QChar('\n'));
    ASSERT_EQ(lines.size(), 7);
    EXPECT_EQ(lines[0], QStringLiteral("v0.3 Beta, Build on 22.08.2010 19:20"));
    EXPECT_TRUE(lines[1].isEmpty());
    EXPECT_FALSE(lines[2].isEmpty());
    EXPECT_FALSE(lines[3].isEmpty());
    EXPECT_TRUE(lines[4].isEmpty());
    EXPECT_EQ(lines[5], QString::fromUtf8("Rimglow-Konzepttest für VELDRIX"));
    // The guide of this build, which was not installed: a file that is there.
    ASSERT_TRUE(lines[6].startsWith(QStringLiteral("Anleitung: ")));
    // mid(11) drops the 11 characters of "Anleitung: ". Going through UTF-16 keeps folder names
    // outside ASCII intact in the path.
    const std::filesystem::path guide(lines[6].mid(11).toStdU16String());
    EXPECT_TRUE(std::filesystem::is_regular_file(guide)) << guide;
    // Where the package puts it, the line fits on one line of the memo.
    auto* memo = qobject_cast<QPlainTextEdit*>(find("Memo2"));
    // The width a line may take is the viewport less the document margin on its left and right.
    const int room =
        memo->viewport()->width() - 2 * static_cast<int>(memo->document()->documentMargin());
    EXPECT_LE(memo->fontMetrics().horizontalAdvance(
                  QStringLiteral("Anleitung: /usr/share/doc/rimglow/README.md")),
              room);
    EXPECT_TRUE(qobject_cast<QPlainTextEdit*>(find("Memo2"))->isReadOnly());
}

// Each control's accessible name must equal its caption. Controls without text of their own take
// the caption of the label beside them: sliderr takes Label1's "Rot", compensate43edit takes
// Label9's text, and the trailing colons are kept.
TEST_F(SetupWindowLayout, AScreenReaderNamesEachControlAfterItsCaption) {
    // clang-format off
    const std::pair<const char*, const char*> kNames[] = {
        {"sliderr", "Rot"}, {"sliderg", "Grün"}, {"sliderb", "Blau"},
        {"sliderbrightness", "Hell."}, {"slidersaturation", "Sätt."}, {"sliderluminance", "Lum."},
        {"Button1", "Regler zurücksetzen"},
        {"compensate43", "4:3 Balken auf 16:9 Monitoren kompensieren"},
        {"compensate169", "16:9 Balken auf 4:3 Monitoren kompensieren"},
        {"compensate43edit", "Pixel jeweils links/rechts bzw. oben/unten"},
        {"pixeloffsetedit", "Genereller Pixelabstand vom Monitorrand:"},
        {"ambiareaedit", "Erkennungsbereichsbreite:"},
        {"MaxSaturation", "Maximale Sättigung:"}, {"fadingspeededit", "Blenddämpfungsfaktor:"},
        {"AutoSaturationCheck", "Automatische Sättigung"}, {"fadingcheck", "Weiche Übergänge"},
        {"timerintervaledit", "Abfrageintervall:"}, {"startaddressedit", "Startkanal:"},
        {"ipaddress", "IP-Adresse:"}, {"portaddress", "Port:"},
        {"mergedcmd", "Alle Daten in einer Nachricht senden"}, {"Button2", "Verbinden"},
    };
    // clang-format on
    for (const auto& [name, expected] : kNames) {
        // Every control listed must have an accessible interface; a null one ends the test.
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(find(name));
        ASSERT_NE(accessible, nullptr) << name;
        EXPECT_EQ(accessible->text(QAccessible::Name).toStdString(), expected) << name;
    }
}

TEST_F(SetupWindowLayout, QtsOwnTextsAreGerman) {
    // The standard context menu's texts come from Qt's own translations, so these must load first.
    ASSERT_TRUE(ui::loadQtTranslations(*qApp));
    // The caller owns the menu that createStandardContextMenu returns; the unique_ptr deletes it.
    std::unique_ptr<QMenu> menu(
        qobject_cast<QLineEdit*>(find("ipaddress"))->createStandardContextMenu());
    std::vector<std::string> texts;
    for (const QAction* action : menu->actions()) {
        if (!action->isSeparator()) {
            // Keeps the text before the tab, which drops the shortcut, so "&Kopieren\tCtrl+C"
            // gives "&Kopieren". The & that marks the access key stays.
            texts.push_back(action->text().section(QChar('\t'), 0, 0).toStdString());
        }
    }
    EXPECT_EQ(texts,
              (std::vector<std::string>{"&Rückgängig", "Wieder&herstellen", "&Ausschneiden",
                                        "&Kopieren", "Einf&ügen", "Löschen", "Alles auswählen"}));
}

// Draws each group box offscreen and checks that its top frame line ends above every direct child.
TEST_F(SetupWindowLayout, EachGroupBoxFrameRunsAboveItsFirstRowOfControls) {
    for (const char* name :
         {"GroupBox3", "GroupBox4", "GroupBox1", "GroupBox5", "GroupBox2", "GroupBox6"}) {
        SCOPED_TRACE(name);
        QWidget* box = find(name);
        const QImage drawn = box->grab().toImage();
        // The frame's top line, found where no control and no caption lies: near the right
        // edge, the first row that differs from the background at the very top.
        const int x = box->width() - 10;
        const QRgb background = drawn.pixel(x, 0);
        int line = -1;
        // Scans down from the top row, taken as background, until the first differing pixel,
        // within the upper half. If none is found, line stays -1 and the ASSERT fails.
        for (int y = 0; y < box->height() / 2 && line < 0; ++y) {
            if (drawn.pixel(x, y) != background) {
                line = y;
            }
        }
        ASSERT_GE(line, 0);
        int firstRow = box->height();
        for (const QWidget* child :
             box->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
            firstRow = std::min(firstRow, child->y());
        }
        // line + 1 must lie above the first child. For GroupBox3, whose sliders start at y 16, the
        // frame line must lie at y 14 or higher.
        EXPECT_LT(line + 1, firstRow) << "the frame line at " << line;
    }
}

// Label21 sits at (16, 168) in GroupBox6 and Image3 at (8, 16), so the text box starts at (8, 152)
// in the picture. It is as wide as "16:10" in the label's font and as high as the label.
TEST_F(SetupWindowLayout, TheAspectCaptionLiesOnThePlinthClearOfItsOutline) {
    // The widest caption the diagram gives, in the window's font, at the label's place: with
    // a pixel around it, the monitor picture under it is the plinth's light face throughout.
    auto* caption = qobject_cast<QLabel*>(find("Label21"));
    const QPoint picture = find("Image3")->pos();
    const QRect text(caption->pos() - picture,
                     QSize(caption->fontMetrics().horizontalAdvance(QStringLiteral("16:10")),
                           caption->height()));
    const QImage monitor = ui::monitorPicture();
    // Widened by one pixel on each side to take in the pixel around the text.
    const QRect around = text.adjusted(-1, -1, 1, 1);
    for (int y = around.top(); y <= around.bottom(); ++y) {
        for (int x = around.left(); x <= around.right(); ++x) {
            const QColor c = monitor.pixelColor(x, y);
            ASSERT_EQ(c.alpha(), 255) << x << "," << y;
            // Each pixel must be opaque, with no channel below 160, so that dark outline pixels
            // fail and only the light face passes.
            ASSERT_GE(std::min({c.red(), c.green(), c.blue()}), 160) << x << "," << y;
        }
    }
}

// Captions are checked against the designed size from the table, not the widget's current
// geometry.
TEST_F(SetupWindowLayout, EveryCaptionFitsItsControl) {
    for (const Row& row : kDesignedControls) {
        SCOPED_TRACE(row.name);
        QWidget* w = find(row.name);
        const QString caption = QString::fromUtf8(row.caption);
        const QFontMetrics metrics = w->fontMetrics();
        if (row.kind == Kind::Label || row.kind == Kind::Button) {
            // Labels and buttons hold one line: the text's advance must fit the width and one
            // line's height the height. For a button no margin is subtracted.
            EXPECT_LE(metrics.horizontalAdvance(caption), row.width);
            EXPECT_LE(metrics.height(), row.height);
        } else if (row.kind == Kind::CheckBox) {
            QStyleOptionButton option;
            option.initFrom(w);
            // A check box's text has the width left after the indicator and the spacing beside it.
            const int indicator =
                w->style()->pixelMetric(QStyle::PM_IndicatorWidth, &option, w) +
                w->style()->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, &option, w);
            const QRect room(0, 0, row.width - indicator, row.height);
            // Word wrap is allowed here, so mergedcmd's 33-pixel height may hold its caption on
            // two lines.
            const QRect needed = metrics.boundingRect(room, Qt::TextWordWrap, caption);
            EXPECT_LE(needed.width(), room.width());
            EXPECT_LE(needed.height(), room.height());
        }
    }
}

// The designed values of the controls that hold setup values.
struct DesignedValue {
    // Object name of the control, looked up with find.
    const char* name;
    const char* text;  // slider: "position/max"; spin edit: its text; check box: "1" or "0"
};

// Every slider has a maximum of 255 except slidersaturation, which runs to 512 and starts at 384.
const DesignedValue kDesignedValues[] = {
    {"sliderr", "0/255"},
    {"sliderg", "0/255"},
    {"sliderb", "0/255"},
    {"sliderbrightness", "0/255"},
    {"slidersaturation", "384/512"},
    {"sliderluminance", "128/255"},
    {"MaxSaturation", "400"},
    {"fadingspeededit", "8"},
    {"timerintervaledit", "100"},
    {"startaddressedit", "1"},
    {"compensate43edit", "125"},
    {"pixeloffsetedit", "25"},
    {"ambiareaedit", "50"},
    {"AutoSaturationCheck", "1"},
    {"fadingcheck", "1"},
    {"compensate43", "0"},
    {"compensate169", "0"},
    {"mergedcmd", "0"},
};

// shown stays empty for a control that is no slider, spin box or check box, so such a row fails
// unless its text is "".
TEST_F(SetupWindowLayout, ValueControlsStartAtTheirDesignedValues) {
    for (const DesignedValue& v : kDesignedValues) {
        SCOPED_TRACE(v.name);
        QWidget* w = find(v.name);
        QString shown;
        if (auto* bar = qobject_cast<QSlider*>(w)) {
            EXPECT_EQ(bar->minimum(), 0);
            // Inverted appearance puts position 0 at the top of the vertical bar, matching the
            // wheel moving the thumb up to lower values.
            EXPECT_TRUE(bar->invertedAppearance());  // position 0 at the top
            EXPECT_EQ(bar->tickPosition(), QSlider::NoTicks);
            EXPECT_EQ(bar->singleStep(), 1);
            EXPECT_EQ(bar->pageStep(), 2);
            shown = QString::number(bar->value()) + "/" + QString::number(bar->maximum());
        } else if (auto* spin = qobject_cast<QAbstractSpinBox*>(w)) {
            // A spin box's text() includes any prefix and suffix, so "400" also means the box has
            // neither.
            shown = spin->text();
        } else if (auto* box = qobject_cast<QCheckBox*>(w)) {
            shown = box->isChecked() ? "1" : "0";
        }
        EXPECT_EQ(shown, QString::fromLatin1(v.text));
    }
}

}  // namespace
}  // namespace rimglow::test
