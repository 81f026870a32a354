// The setup window's handlers, life cycle and ticks, run by the toolkit-free form against a
// view that records what it is asked to do: no display, no toolkit. The store is a real file
// in a temporary folder, the server a real one on loopback, the screen a picture in memory.
#include "ui/form/rimglowform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "background_server.h"
#include "engine/correction.h"
#include "engine/picture_source.h"
#include "platform/posix/file_key_store.h"
#include "platform/posix/socket_connection.h"
#include "setup/percent_label_cases.h"
#include "setup/store_test_support.h"
#include "setup/stored_settings.h"
#include "ui/form/window_layout.h"
#include "ui/previews/previews.h"

namespace rimglow::ui {
namespace {

using Timer = SetupView::Timer;
using engine::test::PictureSource;

constexpr int kScreenWidth = 1920;
constexpr int kScreenHeight = 1080;

// A view that keeps what the form showed it, and logs the start-up steps in their order.
class RecordingView final : public SetupView {
  public:
    struct TimerRecord {
        int intervalMs = 0;
        bool enabled = false;
        int intervalCalls = 0;
    };

    std::map<std::string, std::string, std::less<>> captions;
    std::vector<std::string> captionLog;  // "label=caption", every call
    std::map<std::string, bool, std::less<>> enabled;
    std::map<std::string, int, std::less<>> positions;
    std::map<std::string, std::string, std::less<>> texts;
    std::map<std::string, bool, std::less<>> checked;
    std::map<std::string, Bitmap, std::less<>> pictures;
    std::map<std::string, int, std::less<>> pictureCopies;
    std::array<TimerRecord, 3> timers{};
    std::vector<std::string> errors;
    std::vector<std::string> steps;  // splash, pending messages, waits
    bool visible = false;
    Size monitor{kScreenWidth, kScreenHeight};
    std::function<void()> onPendingEvents;  // the ticks that fell due, say

    const TimerRecord& timer(Timer t) const { return timers[static_cast<std::size_t>(t)]; }
    std::string caption(std::string_view label) const {
        const auto it = captions.find(label);
        return it == captions.end() ? "(designed)" : it->second;
    }

    void setCaption(std::string_view label, std::string_view caption) override {
        captions[std::string(label)] = caption;
        captionLog.push_back(std::string(label) + "=" + std::string(caption));
    }
    void setEnabled(std::string_view control, bool on) override {
        enabled[std::string(control)] = on;
    }
    void showPosition(std::string_view trackBar, int position) override {
        positions[std::string(trackBar)] = position;
    }
    void showText(std::string_view control, std::string_view text) override {
        texts[std::string(control)] = text;
    }
    void showChecked(std::string_view checkBox, bool on) override {
        checked[std::string(checkBox)] = on;
    }
    void showPicture(std::string_view paintBox, const Bitmap& picture) override {
        pictures[std::string(paintBox)] = picture;
        ++pictureCopies[std::string(paintBox)];
    }
    void setTimerInterval(Timer t, int intervalMs) override {
        timers[static_cast<std::size_t>(t)].intervalMs = intervalMs;
        ++timers[static_cast<std::size_t>(t)].intervalCalls;
    }
    void setTimerEnabled(Timer t, bool on) override {
        timers[static_cast<std::size_t>(t)].enabled = on;
    }
    bool windowVisible() const override { return visible; }
    Size monitorSize() const override { return monitor; }
    void reportError(std::string_view text) override { errors.emplace_back(text); }
    void showSplash() override { steps.emplace_back("show splash"); }
    void closeSplash() override { steps.emplace_back("close splash"); }
    void processPendingEvents() override {
        steps.emplace_back("pending messages");
        if (onPendingEvents) {
            onPendingEvents();
        }
    }
    void wait(int milliseconds) override {
        steps.push_back("wait " + std::to_string(milliseconds));
    }
};

class Form : public ::testing::Test {
  protected:
    test::TempFolder home;
    RecordingView view;
    PictureSource* screen = nullptr;

    std::filesystem::path storeFile() const { return test::storeFileIn(home.path()); }
    void writeStore(const std::string& valueLines) const {
        test::writeFileText(storeFile(), test::kStoreHead + valueLines);
    }

    // The form as the view makes it: constructed, then created once the controls exist.
    std::unique_ptr<Trimglowform> makeForm() {
        Backends backends;
        auto picture = std::make_unique<PictureSource>(kScreenWidth, kScreenHeight);
        screen = picture.get();
        backends.screen = std::move(picture);
        backends.idclient = std::make_unique<platform::SocketConnection>();
        backends.store = std::make_unique<platform::FileKeyStore>(home.path());
        auto form = std::make_unique<Trimglowform>(std::move(backends), view);
        form->create();
        return form;
    }
};

// ---- The layout every view creates --------------------------------------------------------

TEST(WindowLayout, EveryControlComesOnceAndAfterItsParent) {
    std::vector<std::string> made;
    for (const ControlRow& row : creationOrder()) {
        const std::string parent(row.place().parent);
        if (!parent.empty()) {
            EXPECT_NE(std::find(made.begin(), made.end(), parent), made.end())
                << row.name() << " before its parent " << parent;
            EXPECT_EQ(windowControl(parent).kind, ControlKind::GroupBox) << row.name();
        }
        EXPECT_EQ(std::find(made.begin(), made.end(), row.name()), made.end()) << row.name();
        made.emplace_back(row.name());
    }
    EXPECT_EQ(made.size(), kWindowControls.size() + setup::kSetupValues.size());
    // A slider's foot and its caption share row 208; the merged-send box and the connect
    // button share row 64: the caption and the button lie above.
    const auto at = [&](const char* name) { return std::find(made.begin(), made.end(), name); };
    EXPECT_LT(at("sliderr"), at("Label1"));
    EXPECT_LT(at("mergedcmd"), at("Button2"));
    EXPECT_LT(at("Image2"), at("PaintBox2"));
    EXPECT_LT(at("Image3"), at("Label21"));
}

TEST(WindowLayout, EveryPercentageLabelAndParentNamedByTheSetupValuesExists) {
    for (const setup::SetupValueInfo& value : setup::kSetupValues) {
        EXPECT_EQ(windowControl(value.place.parent).kind, ControlKind::GroupBox) << value.name;
        if (value.kind() == setup::ValueKind::TrackBar) {
            EXPECT_EQ(windowControl(value.percentLabel).kind, ControlKind::Label) << value.name;
            EXPECT_EQ(windowControl(value.percentLabel).caption, "100%") << value.name;
        }
    }
}

TEST(WindowLayout, EveryValueControlWithoutACaptionOfItsOwnIsNamedByOneLabelBesideIt) {
    for (const setup::SetupValueInfo& value : setup::kSetupValues) {
        std::vector<std::string_view> labels;
        for (const WindowControl& c : kWindowControls) {
            if (c.names == value.name) {
                labels.push_back(c.name);
                EXPECT_EQ(c.kind, ControlKind::Label) << c.name;
                EXPECT_EQ(c.place.parent, value.place.parent) << c.name;
            }
        }
        // Check boxes carry their caption themselves.
        const std::size_t expected = value.kind() == setup::ValueKind::CheckBox ? 0 : 1;
        EXPECT_EQ(labels.size(), expected) << value.name;
    }
}

// ---- Creation and the first show ---------------------------------------------------------

TEST_F(Form, CreationShowsTheDesignedValuesTheSplashAndStartsSamplingAndFading) {
    const auto form = makeForm();
    EXPECT_EQ(rimglowform, form.get());
    EXPECT_EQ(view.steps, (std::vector<std::string>{"show splash"}));
    // Every value control shows its designed value.
    EXPECT_EQ(view.positions.at("sliderr"), 0);
    EXPECT_EQ(view.positions.at("slidersaturation"), 384);
    EXPECT_EQ(view.positions.at("sliderluminance"), 128);
    EXPECT_EQ(view.texts.at("MaxSaturation"), "400");
    EXPECT_EQ(view.texts.at("ambiareaedit"), "50");
    EXPECT_EQ(view.texts.at("ipaddress"), "127.0.0.1");
    EXPECT_EQ(view.texts.at("portaddress"), "10160");
    EXPECT_TRUE(view.checked.at("fadingcheck"));
    EXPECT_TRUE(view.checked.at("AutoSaturationCheck"));
    EXPECT_FALSE(view.checked.at("mergedcmd"));
    EXPECT_EQ(view.positions.size() + view.texts.size() + view.checked.size(),
              setup::kSetupValues.size());
    // The designed captions stay until a handler runs.
    EXPECT_TRUE(view.captions.empty());

    EXPECT_EQ(view.timer(Timer::Timer1).intervalMs, 100);
    EXPECT_TRUE(view.timer(Timer::Timer1).enabled);
    EXPECT_EQ(view.timer(Timer::Timer2).intervalMs, 10);  // 1 ms, raised to the floor
    EXPECT_TRUE(view.timer(Timer::Timer2).enabled);
    EXPECT_EQ(view.timer(Timer::Timer3).intervalMs, 250);
    EXPECT_FALSE(view.timer(Timer::Timer3).enabled);
    EXPECT_EQ(form->previewbmp().size(), (Size{152, 114}));
    // The first run creates the (empty) store.
    EXPECT_TRUE(std::filesystem::exists(storeFile().parent_path()));
}

TEST_F(Form, FirstShowDeliversTheDueTicksThenHoldsTheSplashASecondThenReleasesIt) {
    const auto form = makeForm();
    // A tick that fell due while the window was built runs at the pending-message step, while
    // the splash is still up and before the wait.
    std::vector<std::string> stepsAtTick;
    view.onPendingEvents = [&] {
        stepsAtTick = view.steps;
        form->Timer1Timer();
    };
    view.visible = true;
    form->FormShow();
    EXPECT_EQ(view.steps, (std::vector<std::string>{"show splash", "pending messages", "wait 1000",
                                                    "close splash"}));
    EXPECT_EQ(stepsAtTick, (std::vector<std::string>{"show splash", "pending messages"}));
    EXPECT_TRUE(view.timer(Timer::Timer3).enabled);

    view.visible = false;
    form->FormHide();
    EXPECT_FALSE(view.timer(Timer::Timer3).enabled);
    EXPECT_TRUE(view.timer(Timer::Timer1).enabled);
    EXPECT_TRUE(view.timer(Timer::Timer2).enabled);

    // A later show only switches the diagram tick on again: no splash, no wait.
    view.steps.clear();
    view.visible = true;
    form->FormShow();
    EXPECT_TRUE(view.steps.empty());
    EXPECT_TRUE(view.timer(Timer::Timer3).enabled);
}

TEST_F(Form, DestroyStopsTheTimersAndAReleasesASplashThatIsStillUp) {
    auto form = makeForm();
    form->FormDestroy();
    EXPECT_EQ(view.steps, (std::vector<std::string>{"show splash", "close splash"}));
    for (const auto& t : view.timers) {
        EXPECT_FALSE(t.enabled);
    }
    form.reset();
    EXPECT_EQ(rimglowform, nullptr);
}

// ---- Percentage labels and the reset button ----------------------------------------------

// The model's slider of that name.
setup::TrackBar& trackBar(setup::Setup& setup, const char* name) {
    const setup::SetupValueInfo* info = setup::findSetupValue(name);
    if (info == nullptr || info->kind() != setup::ValueKind::TrackBar) {
        throw std::invalid_argument(std::string("no slider named ") + name);
    }
    return setup.*std::get<setup::TrackBar setup::Setup::*>(info->member);
}

TEST_F(Form, EachSliderWritesOnlyItsOwnPercentageLabel) {
    const auto form = makeForm();
    for (const test::PercentLabelCase& c : test::kPercentLabelCases) {
        SCOPED_TRACE(std::string(c.slider) + " at " + std::to_string(c.position));
        view.captionLog.clear();
        trackBar(form->setupValues(), c.slider).setPosition(c.position);
        EXPECT_EQ(view.captionLog, (std::vector<std::string>{std::string(c.label) + "=" + c.text}));
    }
}

TEST_F(Form, LuminanceKeepsItsDesignedCaptionUntilTheSliderMoves) {
    const auto form = makeForm();
    EXPECT_EQ(view.caption("lblluminance"), "(designed)");
    form->setupValues().sliderluminance.setPosition(127);
    EXPECT_EQ(view.caption("lblluminance"), "100%");
    form->setupValues().sliderluminance.setPosition(128);
    EXPECT_EQ(view.caption("lblluminance"), "99%");
    EXPECT_EQ(view.positions.at("sliderluminance"), 128);
}

TEST_F(Form, ResetPutsEverySliderBackInOrderAndTheLabelsFollow) {
    const auto form = makeForm();
    setup::Setup& s = form->setupValues();
    for (auto* slider : {&s.sliderr, &s.sliderg, &s.sliderb, &s.sliderbrightness,
                         &s.slidersaturation, &s.sliderluminance}) {
        slider->setPosition(200);
    }
    view.captionLog.clear();
    form->Button1Click();
    EXPECT_EQ(view.captionLog,
              (std::vector<std::string>{"lblr=100%", "lblg=100%", "lblb=100%", "lblbrightness=100%",
                                        "lblsaturation=100%", "lblluminance=100%"}));
    const std::map<std::string, int, std::less<>> positions = {{"sliderr", 0},
                                                               {"sliderg", 0},
                                                               {"sliderb", 0},
                                                               {"sliderbrightness", 0},
                                                               {"slidersaturation", 384},
                                                               {"sliderluminance", 127}};
    EXPECT_EQ(view.positions, positions);
    // The saturation slider moves although automatic saturation keeps it disabled.
    EXPECT_EQ(view.enabled.count("slidersaturation"), 0u);
}

TEST_F(Form, ResetWithNothingToChangeRunsNoHandler) {
    const auto form = makeForm();
    form->setupValues().sliderluminance.setPosition(127);
    view.captionLog.clear();
    form->Button1Click();
    EXPECT_TRUE(view.captionLog.empty());
}

// ---- The two mouse-up switches -----------------------------------------------------------

enum class Input { Keyboard, Click, ReleaseOnly };

struct SwitchStep {
    Input input;
    bool checked;   // the box afterwards
    bool effectOn;  // fading: Timer2 running; automatic saturation: saturation controls enabled
};

// What the view forwards: a keyboard toggle changes the value only, a click changes it and
// releases the mouse button, a release alone changes nothing but runs the mouse-up.
void apply(Trimglowform& form, setup::CheckBox& box, const char* name, Input input) {
    if (input != Input::ReleaseOnly) {
        box.checked = !box.checked;
    }
    if (input != Input::Keyboard) {
        form.checkBoxMouseUp(name);
    }
}

TEST_F(Form, FadingSwitchActsOnMouseReleaseOnly) {
    const SwitchStep steps[] = {
        {Input::Keyboard, false, true},  // keyboard: Timer2 keeps running
        {Input::Keyboard, true, true},
        {Input::Click, false, false},      // mouse: Timer2 follows the box
        {Input::Keyboard, true, false},    // keyboard: Timer2 stays off
        {Input::ReleaseOnly, true, true},  // a release alone sets Timer2 to match the box
        {Input::Click, false, false},
        {Input::Click, true, true},
    };
    const auto form = makeForm();
    int n = 0;
    for (const SwitchStep& step : steps) {
        SCOPED_TRACE(++n);
        apply(*form, form->setupValues().fadingcheck, "fadingcheck", step.input);
        EXPECT_EQ(form->setupValues().fadingcheck.checked, step.checked);
        EXPECT_EQ(view.timer(Timer::Timer2).enabled, step.effectOn);
    }
}

TEST_F(Form, AutomaticSaturationSwitchActsOnMouseReleaseOnly) {
    const SwitchStep steps[] = {
        {Input::Keyboard, false, false},  // keyboard: the saturation controls stay disabled
        {Input::Keyboard, true, false},
        {Input::Click, false, true},  // mouse, unticked: manual saturation enabled
        {Input::Keyboard, true, true},
        {Input::ReleaseOnly, true, false},
        {Input::Click, false, true},
    };
    const auto form = makeForm();
    // Designed disabled: the view made them so, the form has not touched them yet.
    EXPECT_TRUE(view.enabled.empty());
    int n = 0;
    for (const SwitchStep& step : steps) {
        SCOPED_TRACE(++n);
        apply(*form, form->setupValues().AutoSaturationCheck, "AutoSaturationCheck", step.input);
        EXPECT_EQ(form->setupValues().AutoSaturationCheck.checked, step.checked);
        for (const char* control : {"slidersaturation", "Label5", "lblsaturation"}) {
            const bool designedOff = view.enabled.count(control) == 0;
            EXPECT_EQ(designedOff ? false : view.enabled.at(control), step.effectOn) << control;
        }
    }
}

TEST_F(Form, SwitchingToManualSaturationRewritesItsLabelFromTheSlider) {
    const auto form = makeForm();
    form->setupValues().slidersaturation.setPosition(0);
    view.setCaption("lblsaturation", "178%");  // as the automatic mode leaves it
    apply(*form, form->setupValues().AutoSaturationCheck, "AutoSaturationCheck", Input::Click);
    EXPECT_EQ(view.caption("lblsaturation"), "400%");
}

TEST_F(Form, OtherCheckBoxesHaveNoMouseUpHandler) {
    const auto form = makeForm();
    view.captionLog.clear();
    for (const char* name : {"compensate43", "compensate169", "mergedcmd", "sliderr", "nothing"}) {
        form->checkBoxMouseUp(name);
    }
    EXPECT_TRUE(view.captionLog.empty());
    EXPECT_TRUE(view.enabled.empty());
    EXPECT_TRUE(view.timer(Timer::Timer2).enabled);
}

// ---- The sampling interval ---------------------------------------------------------------

TEST_F(Form, SamplingIntervalFollowsTheIntervalEdit) {
    const auto form = makeForm();
    form->setupValues().timerintervaledit.step(1);
    EXPECT_EQ(view.timer(Timer::Timer1).intervalMs, 101);
    EXPECT_EQ(view.texts.at("timerintervaledit"), "101");
    form->setupValues().timerintervaledit.setText("40");
    EXPECT_EQ(view.timer(Timer::Timer1).intervalMs, 40);
    form->setupValues().timerintervaledit.setValue(5);  // clamped to 25
    EXPECT_EQ(view.timer(Timer::Timer1).intervalMs, 25);
    EXPECT_TRUE(view.timer(Timer::Timer1).enabled);
}

TEST_F(Form, StartChannelChangeLeavesTheSamplingCountUndisturbed) {
    const auto form = makeForm();
    form->setupValues().timerintervaledit.setValue(5000);
    const int calls = view.timer(Timer::Timer1).intervalCalls;
    form->setupValues().startaddressedit.step(1);
    EXPECT_EQ(form->setupValues().startaddressedit.value(), 2);
    EXPECT_EQ(view.texts.at("startaddressedit"), "2");
    // The same interval again: the view is not asked, so a running count is not restarted.
    EXPECT_EQ(view.timer(Timer::Timer1).intervalCalls, calls);
    EXPECT_EQ(view.timer(Timer::Timer1).intervalMs, 5000);
}

// ---- The stored setup --------------------------------------------------------------------

TEST_F(Form, StoredSetupTakesEffectAtCreation) {
    writeStore(
        "\"S\"=dword:00000000\r\n"
        "\"L\"=dword:00000080\r\n"
        "\"Timer interval\"=dword:00000028\r\n"
        "\"IP Port\"=dword:00011170\r\n"
        "\"Send merged messaged\"=dword:00000002\r\n");
    const auto form = makeForm();
    EXPECT_EQ(view.positions.at("slidersaturation"), 0);
    EXPECT_EQ(view.caption("lblsaturation"), "400%");
    // 128 is the designed position: no change, no handler, the designed caption stays.
    EXPECT_EQ(view.caption("lblluminance"), "(designed)");
    EXPECT_EQ(view.timer(Timer::Timer1).intervalMs, 40);
    EXPECT_EQ(view.texts.at("timerintervaledit"), "40");
    EXPECT_EQ(view.texts.at("portaddress"), "70000");
    EXPECT_TRUE(view.checked.at("mergedcmd"));
    // The switches are not stored: both start ticked, fading with its tick running.
    EXPECT_TRUE(view.checked.at("fadingcheck"));
    EXPECT_TRUE(view.checked.at("AutoSaturationCheck"));
    EXPECT_TRUE(view.timer(Timer::Timer2).enabled);
    // All of it while the splash is up.
    EXPECT_EQ(view.steps, (std::vector<std::string>{"show splash"}));
}

TEST_F(Form, FailedLoadIsReportedAndTheCreationGoesOn) {
    writeStore(
        "\"R\"=dword:00000010\r\n"
        "\"IP Address\"=dword:00000001\r\n"
        "\"IP Port\"=dword:00000050\r\n");
    const auto form = makeForm();
    EXPECT_EQ(view.positions.at("sliderr"), 16);
    // The value that cannot be read costs no other: the port after it is loaded.
    EXPECT_EQ(view.texts.at("portaddress"), "80");
    EXPECT_EQ(view.texts.at("ipaddress"), "127.0.0.1");
    // No period after an apostrophe.
    EXPECT_EQ(view.errors, (std::vector<std::string>{"Ungültiger Datentyp für 'IP Address'"}));
    EXPECT_TRUE(view.timer(Timer::Timer1).enabled);
}

TEST_F(Form, FailedSaveKeepsTheWindowOpenAndAMendedOneSavesAll) {
    const auto form = makeForm();
    form->setupValues().portaddress.text = "abc";
    EXPECT_FALSE(form->FormClose());
    EXPECT_EQ(view.errors, (std::vector<std::string>{"'abc' ist kein gültiger Integerwert."}));

    form->setupValues().portaddress.text = "10161";
    EXPECT_TRUE(form->FormClose());
    const std::string stored = test::readFileText(storeFile());
    for (const setup::SetupValueInfo& value : setup::kStoredSettings) {
        EXPECT_NE(stored.find("\"" + std::string(value.storedName) + "\"="), std::string::npos)
            << value.storedName;
    }
    EXPECT_NE(stored.find("\"IP Port\"=dword:000027b1"), std::string::npos);
}

TEST_F(Form, AStoreThatCannotBeWrittenKeepsTheWindowOpenOnceThenLetsItClose) {
    const struct {
        const char* what;
        bool mendedOutside;  // the place is mended between the two close requests
    } cases[] = {{"still broken", false}, {"mended outside meanwhile", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(home.path() / "Orvanta");
        view.errors.clear();
        writeStore("\"R\"=dword:00000005\r\n");
        const auto form = makeForm();
        form->setupValues().sliderg.setPosition(6);
        // A folder in the store file's place: nothing in the window can mend that.
        std::filesystem::remove(storeFile());
        std::filesystem::create_directory(storeFile());
        EXPECT_FALSE(form->FormClose());
        EXPECT_EQ(
            view.errors,
            (std::vector<std::string>{"Erzeugung von Schlüssel Rimglow misslungen: '" +
                                      storeFile().string() + "' ist ein Ordner und keine Datei."}));
        if (c.mendedOutside) {
            std::filesystem::remove(storeFile());
        }
        // The user has read why: the next request closes the window, storing what it can.
        EXPECT_TRUE(form->FormClose());
        EXPECT_EQ(view.errors.size(), 1u);
        EXPECT_EQ(std::filesystem::is_regular_file(storeFile()), c.mendedOutside);
        if (c.mendedOutside) {
            EXPECT_NE(test::readFileText(storeFile()).find("\"G\"=dword:00000006"),
                      std::string::npos);
        }
    }
}

TEST_F(Form, APortTextThatIsNoIntegerKeepsTheWindowOpenAtEveryRequest) {
    const auto form = makeForm();
    form->setupValues().portaddress.text = "abc";
    for (int request = 0; request < 3; ++request) {
        EXPECT_FALSE(form->FormClose()) << request;
    }
    EXPECT_EQ(view.errors.size(), 3u);
}

// ---- The ticks ---------------------------------------------------------------------------

TEST_F(Form, AFailingTickIsReportedAndItsTimerKeepsRunning) {
    const auto form = makeForm();
    // A distance from the edge larger than half the screen leaves the side zones empty.
    form->setupValues().pixeloffsetedit.setValue(kScreenHeight);
    form->Timer1Timer();
    form->Timer1Timer();
    ASSERT_EQ(view.errors.size(), 2u);  // one box per text is the view's business
    EXPECT_FALSE(view.errors[0].empty());
    EXPECT_TRUE(view.timer(Timer::Timer1).enabled);
    form->setupValues().pixeloffsetedit.setValue(25);
    form->Timer1Timer();
    EXPECT_EQ(view.errors.size(), 2u);
}

// Zone 0 in automatic saturation writes the saturation label and moves its slider, but only
// while the window is visible.
TEST_F(Form, AutomaticSaturationShowsItsFigureOnlyWhileTheWindowIsVisible) {
    const auto form = makeForm();
    const engine::Colour brown = engine::packColour(200, 100, 50);
    screen->fill({0, 0, kScreenWidth, kScreenHeight}, PictureSource::bgrx(200, 100, 50));
    const engine::CorrectionResult expected = engine::correctColour(brown, form->setupValues());
    ASSERT_TRUE(expected.automatic);
    const std::string figure = engine::autoSaturationCaption(expected.factor);
    const int position = engine::autoSaturationPosition(expected.factor);
    ASSERT_NE(figure, "100%");
    ASSERT_NE(position, 384);

    view.visible = false;
    form->Timer1Timer();
    EXPECT_EQ(view.caption("lblsaturation"), "(designed)");
    EXPECT_EQ(form->setupValues().slidersaturation.position(), 384);

    // The figure first, then the slider moves and its change handler writes its own.
    view.visible = true;
    form->Timer1Timer();
    EXPECT_EQ(view.captionLog, (std::vector<std::string>{
                                   "lblsaturation=" + figure,
                                   "lblsaturation=" + setup::saturationPercentText(position)}));
    EXPECT_EQ(form->setupValues().slidersaturation.position(), position);
    EXPECT_EQ(view.positions.at("slidersaturation"), position);
    // The slider stays where it is at the next tick: the figure stays shown.
    form->Timer1Timer();
    EXPECT_EQ(view.caption("lblsaturation"), figure);
    EXPECT_TRUE(view.errors.empty());
}

TEST_F(Form, SamplingWithoutFadingPaintsThePreviewAndSendsTheFrame) {
    monitor::BackgroundServer server;
    const auto form = makeForm();
    setup::Setup& s = form->setupValues();
    s.portaddress.text = std::to_string(server.port());
    form->Button2Click();
    EXPECT_EQ(view.enabled.at("Button2"), false);  // connected
    ASSERT_TRUE(server.waitForAccepted(1));

    screen->fill({0, 0, kScreenWidth, kScreenHeight}, PictureSource::bgrx(128, 128, 128));
    s.fadingcheck.checked = false;
    form->Timer1Timer();
    ASSERT_TRUE(view.errors.empty()) << view.errors.front();
    ASSERT_TRUE(server.waitForBytes(15 * std::string("SC 1 128\r\n").size()));
    EXPECT_EQ(server.level(1), 128);
    EXPECT_EQ(server.level(15), 128);

    Bitmap expected(152, 114);
    engine::Frame grey{};
    grey.fill(128);
    paintZonePreview(expected, grey);
    EXPECT_EQ(view.pictures.at("PaintBox2"), expected);
    EXPECT_EQ(view.pictureCopies.at("PaintBox2"), 1);

    // The same frame again: the paint box shows it already.
    form->Timer1Timer();
    EXPECT_EQ(view.pictureCopies.at("PaintBox2"), 1);
}

TEST_F(Form, AFailedConnectIsReportedAndTheButtonStaysEnabled) {
    const auto form = makeForm();
    form->setupValues().portaddress.text = "x1";
    form->Button2Click();
    EXPECT_EQ(view.errors, (std::vector<std::string>{"'x1' ist kein gültiger Integerwert."}));
    EXPECT_EQ(view.enabled.count("Button2"), 0u);
}

TEST_F(Form, DiagramTickDrawsTheMonitorThatShowsTheWindow) {
    const auto form = makeForm();
    const std::pair<Size, const char*> monitors[] = {
        {{1920, 1080}, "16:9"}, {{1024, 768}, "4:3"}, {{1366, 768}, "???"}};
    for (const auto& [monitor, caption] : monitors) {
        SCOPED_TRACE(caption);
        view.monitor = monitor;
        form->Timer3Timer();
        EXPECT_EQ(view.caption("Label21"), caption);
        Bitmap expected(152, 114);
        paintLayoutDiagram(expected, monitor, form->setupValues());
        EXPECT_EQ(view.pictures.at("PaintBox1"), expected);
    }
}

}  // namespace
}  // namespace rimglow::ui
