// Start-up and shutdown of the setup window: the splash, the timers, the bitmaps, the stored
// setup loaded at creation and saved at closing, and the failures of both.
#include <gtest/gtest.h>

#include <QAbstractSpinBox>
#include <QCheckBox>
#include <QCloseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QSlider>
#include <QTimer>
#include <map>
#include <string>
#include <vector>

#include "ui/qt/display_session.h"
#include "ui/qt/paint_box.h"
#include "ui/qt/splashscreen.h"
#include "ui_test_support.h"

namespace rimglow::test {
namespace {

class SetupWindowLifeCycle : public ::testing::Test {
  protected:
    ConfigHome home;

    static QTimer* timer(QWidget& window, const char* name) {
        return window.findChild<QTimer*>(QString::fromLatin1(name));
    }
};

// The splash's size, frame and hold are the setup view contract's (setup_view_contract.h).
TEST_F(SetupWindowLifeCycle, CreationShowsTheSplashPictureAndStartsSamplingAndFading) {
    auto window = makeSetupWindow();
    EXPECT_EQ(ui::rimglowform, &window->form());
    ASSERT_NE(ui::splashscreenform, nullptr);
    // The picture at its natural size, cut off by the window.
    EXPECT_EQ(control<QLabel>(*ui::splashscreenform, "Image1")->pixmap().size(), QSize(450, 292));
    EXPECT_TRUE(timer(*window, "Timer1")->isActive());
    EXPECT_TRUE(timer(*window, "Timer2")->isActive());
    EXPECT_FALSE(timer(*window, "Timer3")->isActive());
    EXPECT_EQ(window->form().previewbmp().size(), (ui::Size{152, 114}));
    // The first run creates the (empty) store.
    EXPECT_TRUE(std::filesystem::exists(home.storeFile().parent_path()));
}

TEST_F(SetupWindowLifeCycle, FirstShowStartsTheDiagramTickAndALaterShowHasNoSplash) {
    auto window = makeSetupWindow();
    window->show();
    EXPECT_TRUE(timer(*window, "Timer3")->isActive());

    // The diagram tick draws the monitor of the window: 1920 x 1080 is 16:9.
    auto* caption = control<QLabel>(*window, "Label21");
    ASSERT_TRUE(waitUntil([&] { return caption->text() == QStringLiteral("16:9"); }, 2000));
    EXPECT_EQ(caption->width(), caption->fontMetrics().horizontalAdvance(caption->text()));
    EXPECT_FALSE(control<ui::PaintBox>(*window, "PaintBox1")->picture().isNull());

    window->hide();
    EXPECT_FALSE(timer(*window, "Timer3")->isActive());
    EXPECT_TRUE(timer(*window, "Timer1")->isActive());
    window->show();  // a later show: no splash, and the diagram tick runs again
    EXPECT_EQ(ui::splashscreenform, nullptr);
    EXPECT_TRUE(timer(*window, "Timer3")->isActive());
}

TEST_F(SetupWindowLifeCycle, StoredSetupTakesEffectAtCreation) {
    home.writeStore(
        "\"S\"=dword:00000000\r\n"
        "\"L\"=dword:00000080\r\n"
        "\"Timer interval\"=dword:00000028\r\n"
        "\"IP Port\"=dword:00011170\r\n"
        "\"Send merged messaged\"=dword:00000002\r\n");
    auto window = makeSetupWindow();
    EXPECT_EQ(control<QSlider>(*window, "slidersaturation")->value(), 0);
    EXPECT_EQ(control<QLabel>(*window, "lblsaturation")->text(), QStringLiteral("400%"));
    // 128 is the designed position: no change, no handler, the designed caption stays.
    EXPECT_EQ(control<QLabel>(*window, "lblluminance")->text(), QStringLiteral("100%"));
    EXPECT_EQ(timer(*window, "Timer1")->interval(), 40);
    EXPECT_EQ(control<QAbstractSpinBox>(*window, "timerintervaledit")->text(),
              QStringLiteral("40"));
    EXPECT_EQ(control<QLineEdit>(*window, "portaddress")->text(), QStringLiteral("70000"));
    EXPECT_TRUE(control<QCheckBox>(*window, "mergedcmd")->isChecked());
    // The switches are not stored: both start ticked.
    EXPECT_TRUE(control<QCheckBox>(*window, "fadingcheck")->isChecked());
    EXPECT_TRUE(control<QCheckBox>(*window, "AutoSaturationCheck")->isChecked());
}

TEST_F(SetupWindowLifeCycle, FailedLoadIsReportedAndTheWindowComesUpAllTheSame) {
    home.writeStore(
        "\"R\"=dword:00000010\r\n"
        "\"IP Address\"=dword:00000001\r\n"
        "\"IP Port\"=dword:00000050\r\n");
    auto window = makeSetupWindow();
    EXPECT_EQ(control<QSlider>(*window, "sliderr")->value(), 16);
    // The value that cannot be read costs no other: the port after it is loaded.
    EXPECT_EQ(control<QLineEdit>(*window, "portaddress")->text(), QStringLiteral("80"));
    ASSERT_TRUE(waitUntil([] { return openErrorBoxes().size() == 1; }, 5000));
    EXPECT_EQ(qobject_cast<QMessageBox*>(openErrorBoxes().front())->text(),
              QString::fromUtf8("Ungültiger Datentyp für 'IP Address'"));
}

// Records, for every error box that opens, whether the splash window was still up.
class BoxOpenings : public QObject {
  public:
    BoxOpenings() { uiApplication().installEventFilter(this); }
    ~BoxOpenings() override { qApp->removeEventFilter(this); }
    std::vector<bool> splashUp;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show && qobject_cast<QMessageBox*>(watched) != nullptr) {
            splashUp.push_back(ui::splashscreenform != nullptr &&
                               ui::splashscreenform->isVisible());
        }
        return false;
    }
};

TEST_F(SetupWindowLifeCycle, ALoadErrorOpensItsBoxOnlyOnceTheSplashIsGone) {
    // Nothing paints during the splash's hold: a box opened before its end would stay blank.
    home.writeStore("\"IP Address\"=dword:00000001\r\n");
    BoxOpenings openings;
    auto window = makeSetupWindow();
    window->show();
    ASSERT_TRUE(waitUntil([] { return openErrorBoxes().size() == 1; }, 5000));
    EXPECT_EQ(openings.splashUp, std::vector<bool>{false});
    EXPECT_EQ(qobject_cast<QMessageBox*>(openErrorBoxes().front())->text(),
              QString::fromUtf8("Ungültiger Datentyp für 'IP Address'"));
}

TEST_F(SetupWindowLifeCycle, StoredSamplingIntervalIsClampedAndDrivesTimer1) {
    const struct {
        const char* stored;
        int interval;
    } cases[] = {
        {"0000000a", 25},  // 10 loads as the lower bound
        {"00000028", 40},
        {"00001388", 5000},
        {"00002710", 5000},  // 10000: the upper bound
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        home.writeStore(std::string("\"Timer interval\"=dword:") + c.stored + "\r\n");
        auto window = makeSetupWindow();
        EXPECT_EQ(timer(*window, "Timer1")->interval(), c.interval);
        EXPECT_TRUE(timer(*window, "Timer1")->isActive());
        EXPECT_EQ(control<QAbstractSpinBox>(*window, "timerintervaledit")->text(),
                  QString::number(c.interval));
    }
}

// That a failed save keeps the window open and a mended one stores the setup is the setup
// view contract's (setup_view_contract.h); here, that the store file gets every value.
TEST_F(SetupWindowLifeCycle, ClosingWritesEveryStoredValueToTheStoreFile) {
    auto window = makeSetupWindow();
    window->show();
    control<QLineEdit>(*window, "portaddress")->setText(QStringLiteral("10161"));
    EXPECT_TRUE(window->close());
    const std::string stored = home.readStore();
    for (const char* name :
         {"\"R\"=", "\"G\"=", "\"B\"=", "\"H\"=", "\"S\"=", "\"L\"=",
          "\"Pixels for compensation\"=", "\"Pixels from frame\"=", "\"Scanwidth\"=",
          "\"Maximum saturation\"=", "\"Blenddamping\"=", "\"Timer interval\"=",
          "\"Startchannel\"=", "\"IP Address\"=\"127.0.0.1\"", "\"IP Port\"=dword:000027b1",
          "\"Compensate 4:3 Video\"=", "\"Compensate 16:9 Video\"=", "\"Send merged messaged\"="}) {
        EXPECT_NE(stored.find(name), std::string::npos) << name;
    }
}

// Which session is missing before Qt is asked for a platform, from the environment and the
// command line: the platform Qt would take, and whether its display is there.
TEST(ProgramStart, NamesTheMissingSessionOfThePlatformQtWouldTake) {
    struct Case {
        std::map<std::string, std::string> environment;
        std::vector<const char*> arguments;  // after the program's name
        std::string missing;                 // empty: a platform finds its display
    };
    const std::string noSession =
        "Keine grafische Sitzung gefunden: weder DISPLAY (X11) noch WAYLAND_DISPLAY (Wayland) "
        "ist gesetzt.";
    const std::string noX11 = "Keine X11-Sitzung gefunden: DISPLAY ist nicht gesetzt.";
    const std::string noWayland =
        "Keine Wayland-Sitzung gefunden: WAYLAND_DISPLAY ist nicht gesetzt.";
    const Case cases[] = {
        {{}, {}, noSession},
        {{{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}}, {}, noSession},
        {{{"DISPLAY", ":0"}}, {}, ""},
        {{{"WAYLAND_DISPLAY", "wayland-1"}}, {}, ""},
        {{{"QT_QPA_PLATFORM", "xcb"}}, {}, noX11},
        {{{"QT_QPA_PLATFORM", "xcb"}, {"WAYLAND_DISPLAY", "wayland-1"}}, {}, noX11},
        {{{"QT_QPA_PLATFORM", "xcb:nograb"}, {"DISPLAY", ":3"}}, {}, ""},
        {{{"QT_QPA_PLATFORM", "wayland"}, {"DISPLAY", ":0"}}, {}, noWayland},
        {{{"QT_QPA_PLATFORM", "wayland-egl"}}, {}, noWayland},
        {{{"QT_QPA_PLATFORM", "wayland;xcb"}}, {}, noSession},
        {{{"QT_QPA_PLATFORM", "wayland;xcb"}, {"DISPLAY", ":0"}}, {}, ""},
        {{{"QT_QPA_PLATFORM", "offscreen"}}, {}, ""},
        {{{"QT_QPA_PLATFORM", "minimal"}}, {}, ""},
        {{}, {"-platform", "offscreen"}, ""},
        {{}, {"--platform", "vnc"}, ""},
        // The command line before the environment.
        {{{"QT_QPA_PLATFORM", "offscreen"}}, {"-platform", "xcb"}, noX11},
        {{{"DISPLAY", ":0"}}, {"-platform", "wayland"}, noWayland},
        // A last argument without its value is no platform.
        {{}, {"-platform"}, noSession},
    };
    for (const Case& c : cases) {
        std::vector<const char*> argv = {"rimglow"};
        argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
        std::string trace;
        for (const auto& [name, value] : c.environment) {
            trace += name + "=" + value + " ";
        }
        for (const char* argument : c.arguments) {
            trace += std::string(argument) + " ";
        }
        SCOPED_TRACE(trace);
        const auto lookup = [&c](const char* name) -> const char* {
            const auto it = c.environment.find(name);
            return it == c.environment.end() ? nullptr : it->second.c_str();
        };
        EXPECT_EQ(ui::missingSessionText(static_cast<int>(argv.size()), argv.data(), lookup),
                  c.missing);
    }
}

}  // namespace
}  // namespace rimglow::test
