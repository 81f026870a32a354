#pragma once
// What every view of the setup window does, written once and run against each view through a
// small driver: the Qt view (tests/ui/contract_test.cpp) and the Win32 view
// (tests/ui/win32/window_test.cpp). A driver makes the window with the real backends of its
// platform and works it the way a user's keyboard and mouse do; the tests here only name
// controls by their designed names and read what the window shows.
//
// A driver is a class with a default constructor (it makes the window, ready for input) and
//   setup::Setup& values();                      the form's setup values
//   std::string text(std::string_view control);  the caption or text the control shows
//   int position(std::string_view trackBar);     the position the track bar shows
//   bool checked(std::string_view checkBox);     whether the box shows its tick
//   bool enabled(std::string_view control);
//   void key(std::string_view control, Key key); pressed and released with the focus on it
//   void click(std::string_view control);        the left button pressed and released on it
//   void releaseOnly(std::string_view checkBox); a button released over the box without a
//                                                press that would toggle it
//   bool fadingTickRunning();                    whether the fading timer runs
//   void setText(std::string_view edit, std::string_view text);  the edit's whole text
//   CloseResult requestClose();                  asks the window to close as its close button
//                                                does; reads the error boxes that open then
//                                                and closes them
//   std::vector<CloseResult> requestCloseWhileBoxesStayOpen(int requests);  the requests one
//                                                after the other, the boxes they open left
//                                                open until the last; each result after its
//                                                request, the boxes open then
//   StoreFailureText breakStore();               makes the store such that nothing in the
//                                                window can mend it; the text it then gives
//   void loadStored(setup::Setup& into);         loads what the store holds now
//   void type(std::string_view edit, std::string_view typed);  the whole text selected, then
//                                                the characters typed; "" deletes the text
//   int samplingInterval();                      the interval of the sampling timer
//   Box geometry(std::string_view control);      where the control lies in the window's client
//                                                area, in the screen's pixels; a spin edit
//                                                with its buttons
//   int scaled(int logical);                     logical pixels in the screen's pixels
//   SplashFacts splash();                        the splash as the window's creation showed
//                                                it, and the window's first show
//   void show();                                 shows the window, if it is not yet shown
//   bool waitUntil(std::function<bool()>, std::chrono::milliseconds timeout);  runs the
//                                                window's events until the condition holds
//   std::vector<std::uint32_t> shownPixels(std::string_view paintBox);  what the paint box
//                                                shows, row by row, without the top byte
//   ui::Size monitor();                          the size of the monitor under the window
//   const ui::Trimglowform& form();
//   void endSession();                           the user's session ends, as the system
//                                                tells the program
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "setup/labels.h"
#include "setup/setup_values.h"
#include "ui/form/rimglowform.h"
#include "ui/form/window_layout.h"
#include "ui/previews/previews.h"

namespace rimglow::test {

// The keys the contract presses; each driver sends its toolkit's key for them.
enum class Key { Up, Down, PageUp, PageDown, Home, End, Space };

// A control's place and size.
struct Box {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
};

// The splash window from the setup window's creation to the end of its first show.
struct SplashFacts {
    bool upAtCreation = false;
    Box box;  // its client area, on the screen
    bool frameless = false;
    int screenWidth = 0;
    int screenHeight = 0;
    std::chrono::milliseconds firstShow{};  // how long the first show took
    bool upAfterFirstShow = true;
    bool windowShown = false;
};

// What a request to close the window came to.
struct CloseResult {
    bool closed = false;
    std::vector<std::string> boxes;  // the texts of the error boxes it opened
};

// The text of a store that cannot be written: its start and its end (between them, a place
// that only the store knows).
struct StoreFailureText {
    std::string start;
    std::string end;
};

template <class Driver>
class SetupViewContract : public ::testing::Test {
  protected:
    Driver view;

    std::vector<std::string> percentLabels() {
        std::vector<std::string> texts;
        for (const char* name :
             {"lblr", "lblg", "lblb", "lblbrightness", "lblsaturation", "lblluminance"}) {
            texts.push_back(view.text(name));
        }
        return texts;
    }
};

TYPED_TEST_SUITE_P(SetupViewContract);

// Every control of the layout tables at its designed place and size (scaled to the screen),
// enabled or disabled as designed. A label that is not fixed fits its text, so its width is
// the view's own.
TYPED_TEST_P(SetupViewContract, EveryControlStandsWhereTheLayoutTablesPutIt) {
    auto& view = this->view;
    for (const ui::ControlRow& row : ui::creationOrder()) {
        SCOPED_TRACE(std::string(row.name()));
        const setup::Placement& place = row.place();
        int left = place.left;
        int top = place.top;
        if (!place.parent.empty()) {
            const setup::Placement& parent = ui::windowControl(place.parent).place;
            left += parent.left;
            top += parent.top;
        }
        const Box box = view.geometry(row.name());
        EXPECT_EQ(box.left, view.scaled(left));
        EXPECT_EQ(box.top, view.scaled(top));
        EXPECT_EQ(box.height, view.scaled(place.height));
        const bool selfSizing = row.control != nullptr &&
                                row.control->kind == ui::ControlKind::Label &&
                                (place.flags & setup::kFixed) == 0;
        if (!selfSizing) {
            EXPECT_EQ(box.width, view.scaled(place.width));
        }
        EXPECT_EQ(view.enabled(row.name()), (place.flags & setup::kDisabled) == 0);
    }
}

// Position 0 is the top: Up and Page Up move the thumb up and lower the position, Home and End
// go to the ends; the shown position, the setup value and the slider's own label follow.
TYPED_TEST_P(SetupViewContract, TrackBarKeysMoveTheValueAndItsPercentageFollows) {
    auto& view = this->view;
    EXPECT_EQ(view.text("lblluminance"), "100%") << "the designed caption until the first change";
    view.key("sliderluminance", Key::Up);
    EXPECT_EQ(view.values().sliderluminance.position(), 127);
    EXPECT_EQ(view.text("lblluminance"), "100%");
    view.key("sliderluminance", Key::Down);
    EXPECT_EQ(view.values().sliderluminance.position(), 128);
    EXPECT_EQ(view.text("lblluminance"), "99%");

    const struct {
        Key key;
        int position;
    } steps[] = {
        {Key::PageDown, 2}, {Key::PageDown, 4}, {Key::Up, 3},   {Key::PageUp, 1}, {Key::Down, 2},
        {Key::End, 255},    {Key::Up, 254},     {Key::Home, 0}, {Key::Up, 0},  // clamped at the top
    };
    int n = 0;
    for (const auto& step : steps) {
        SCOPED_TRACE(++n);
        view.key("sliderr", step.key);
        EXPECT_EQ(view.position("sliderr"), step.position);
        EXPECT_EQ(view.values().sliderr.position(), step.position);
        EXPECT_EQ(view.text("lblr"), setup::gainPercentText(step.position));
    }
    view.key("sliderr", Key::End);
    EXPECT_EQ(view.text("lblr"), "0%");
    EXPECT_EQ(view.text("lblg"), "100%") << "a label follows only its own slider";
    EXPECT_EQ(view.text("lblluminance"), "99%");
}

TYPED_TEST_P(SetupViewContract, TheResetButtonPutsTheSlidersBack) {
    auto& view = this->view;
    const char* const sliders[] = {"sliderr",          "sliderg",          "sliderb",
                                   "sliderbrightness", "slidersaturation", "sliderluminance"};
    // Automatic saturation switched off by the keyboard leaves its slider disabled, so the
    // reset still has to move a disabled slider; and where the window is visible, no sampling
    // tick moves that slider between the reset and the reading below.
    view.key("AutoSaturationCheck", Key::Space);
    ASSERT_FALSE(view.values().AutoSaturationCheck.checked);
    // The disabled saturation slider takes no key.
    for (const char* name : sliders) {
        if (view.enabled(name)) {
            view.key(name, Key::End);
            EXPECT_EQ(view.position(name), 255) << name;
        }
    }
    view.click("Button1");
    const std::vector<int> expected = {0, 0, 0, 0, 384, 127};
    std::vector<int> shown;
    for (const char* name : sliders) {
        shown.push_back(view.position(name));
    }
    EXPECT_EQ(shown, expected);
    const setup::Setup& v = view.values();
    EXPECT_EQ((std::vector<int>{v.sliderr.position(), v.sliderg.position(), v.sliderb.position(),
                                v.sliderbrightness.position(), v.slidersaturation.position(),
                                v.sliderluminance.position()}),
              expected);
    EXPECT_FALSE(view.enabled("slidersaturation"));
    EXPECT_EQ(this->percentLabels(), std::vector<std::string>(6, "100%"));
}

enum class Input { Space, Click, ReleaseOnly };

struct SwitchStep {
    Input input;
    bool checked;   // the box afterwards
    bool effectOn;  // fading: the fading tick runs; automatic saturation: its slider enabled
};

template <class Driver>
void apply(Driver& view, std::string_view box, Input input) {
    switch (input) {
        case Input::Space:
            view.key(box, Key::Space);
            break;
        case Input::Click:
            view.click(box);
            break;
        case Input::ReleaseOnly:
            view.releaseOnly(box);
            break;
    }
}

// The keyboard's toggle changes the value only; a click changes it and runs the box's handler
// on the release; a release alone runs the handler, which sets its effect to match the box.
TYPED_TEST_P(SetupViewContract, CheckBoxHandlersRunWhenAMouseButtonIsReleasedOnly) {
    auto& view = this->view;
    const SwitchStep fading[] = {
        {Input::Space, false, true},  // keyboard: the fading tick keeps running
        {Input::Space, true, true},
        {Input::Click, false, false},  // mouse: the tick follows
                                       // the box
        {Input::Space, true, false},   // keyboard: the tick stays off
        {Input::ReleaseOnly, true, true},
        {Input::Click, false, false},
        {Input::Click, true, true},
    };
    ASSERT_TRUE(view.checked("fadingcheck"));
    ASSERT_TRUE(view.fadingTickRunning());
    int n = 0;
    for (const SwitchStep& step : fading) {
        SCOPED_TRACE("fadingcheck step " + std::to_string(++n));
        apply(view, "fadingcheck", step.input);
        EXPECT_EQ(view.checked("fadingcheck"), step.checked);
        EXPECT_EQ(view.values().fadingcheck.checked, step.checked);
        EXPECT_EQ(view.fadingTickRunning(), step.effectOn);
    }

    const SwitchStep automatic[] = {
        {Input::Space, false, false},  // keyboard: the saturation controls stay disabled
        {Input::Space, true, false},
        {Input::Click, false, true},  // mouse, unticked: manual saturation enabled
        {Input::Space, true, true},
        {Input::ReleaseOnly, true, false},
        {Input::Click, false, true},
    };
    n = 0;
    for (const SwitchStep& step : automatic) {
        SCOPED_TRACE("AutoSaturationCheck step " + std::to_string(++n));
        apply(view, "AutoSaturationCheck", step.input);
        EXPECT_EQ(view.checked("AutoSaturationCheck"), step.checked);
        EXPECT_EQ(view.values().AutoSaturationCheck.checked, step.checked);
        for (const char* name : {"slidersaturation", "Label5", "lblsaturation"}) {
            EXPECT_EQ(view.enabled(name), step.effectOn) << name;
        }
        if (step.effectOn && !step.checked) {
            // The label shows the slider's figure again, where automatic saturation left it.
            // (While the box is ticked a sampling tick may write its own figure there.)
            EXPECT_EQ(view.text("lblsaturation"),
                      setup::saturationPercentText(view.values().slidersaturation.position()));
        }
    }

    // The other boxes only hold their values.
    view.click("mergedcmd");
    EXPECT_TRUE(view.values().mergedcmd.checked);
    view.key("compensate169", Key::Space);
    EXPECT_TRUE(view.values().compensate169.checked);
}

TYPED_TEST_P(SetupViewContract, ClosingStoresTheSetupOrStaysOpenWhenItCannot) {
    auto& view = this->view;
    view.key("sliderg", Key::Down);
    view.setText("portaddress", "abc");
    const CloseResult refused = view.requestClose();
    EXPECT_FALSE(refused.closed) << "the window stays open";
    EXPECT_EQ(refused.boxes, std::vector<std::string>{"'abc' ist kein gültiger Integerwert."});

    view.setText("portaddress", "10161");
    const CloseResult closed = view.requestClose();
    EXPECT_TRUE(closed.closed);
    EXPECT_TRUE(closed.boxes.empty());
    setup::Setup stored;
    view.loadStored(stored);
    EXPECT_EQ(stored.sliderg.position(), 1);
    EXPECT_EQ(stored.portaddress.text, "10161");
}

struct TypingCase {
    const char* edit;
    const char* typed;  // typed after selecting the whole text; "" deletes it
    const char* shown;
};

// clang-format off
inline constexpr TypingCase kTypingCases[] = {
    {"fadingspeededit", "30", "24"},
    {"fadingspeededit", "3", "3"},
    {"fadingspeededit", "1", "2"},
    {"timerintervaledit", "", "25"},
    {"timerintervaledit", "5", "25"},
    {"timerintervaledit", "50", "205"},  // "5" becomes 25 at once, the caret stays after the 2
    {"MaxSaturation", "0", "100"},
    {"ambiareaedit", "", "10"},
    {"pixeloffsetedit", "2147483647", "2147483647"},
    {"pixeloffsetedit", "2147483648", "0"},  // beyond 32 bits: the lower bound
    {"compensate43edit", "-", "0"},
    // The sign alone reads as the lower bound at once, and the 7 comes after it.
    {"compensate43edit", "-7", "7"},
    {"startaddressedit", "498", "497"},
    {"fadingspeededit", "a7", "7"},          // letters are refused while typing
    {"fadingspeededit", "2x1", "21"},
    {"pixeloffsetedit", " 9", "9"},          // blanks are refused too
    {"fadingspeededit", "30", "24"},
    {"timerintervaledit", "5", "25"},
    {"startaddressedit", "4a2", "42"},
};
// clang-format on

TYPED_TEST_P(SetupViewContract, SpinEditsFollowTheValueRulesAsTheUserTypes) {
    auto& view = this->view;
    for (const TypingCase& c : kTypingCases) {
        SCOPED_TRACE(std::string(c.edit) + " typed \"" + c.typed + "\"");
        view.type(c.edit, c.typed);
        EXPECT_EQ(view.text(c.edit), c.shown);
    }
    EXPECT_EQ(view.values().fadingspeededit.value(), 24);
    EXPECT_EQ(view.values().startaddressedit.value(), 42);
    EXPECT_EQ(view.samplingInterval(), 25) << "the sampling tick follows";

    view.key("startaddressedit", Key::Up);
    EXPECT_EQ(view.text("startaddressedit"), "43");
    EXPECT_EQ(view.values().startaddressedit.value(), 43);
    view.key("startaddressedit", Key::Down);
    EXPECT_EQ(view.text("startaddressedit"), "42");
    view.key("fadingspeededit", Key::Up);
    EXPECT_EQ(view.text("fadingspeededit"), "24") << "clamped at the upper bound";
}

TYPED_TEST_P(SetupViewContract, AStoreThatCannotBeWrittenKeepsTheWindowOpenOnceThenLetsItClose) {
    auto& view = this->view;
    const StoreFailureText failure = view.breakStore();
    const std::vector<CloseResult> results = view.requestCloseWhileBoxesStayOpen(2);
    ASSERT_EQ(results.size(), 2u);
    EXPECT_FALSE(results[0].closed) << "the first request keeps the window open";
    ASSERT_EQ(results[0].boxes.size(), 1u);
    const std::string& text = results[0].boxes[0];
    EXPECT_TRUE(text.starts_with(failure.start) && text.ends_with(failure.end)) << text;
    // The user has read why; the next request closes the window, the box still open.
    EXPECT_TRUE(results[1].closed);
}

inline std::vector<std::uint32_t> pixelsOf(const ui::Bitmap& bitmap) {
    std::vector<std::uint32_t> pixels;
    for (int y = 0; y < bitmap.height(); ++y) {
        for (int x = 0; x < bitmap.width(); ++x) {
            pixels.push_back(bitmap.pixel(x, y) & 0x00FFFFFFu);
        }
    }
    return pixels;
}

TYPED_TEST_P(SetupViewContract, ThePaintBoxesShowTheFormsPictures) {
    using namespace std::chrono_literals;
    auto& view = this->view;
    view.show();
    // Fading off, so that each sampling tick previews its own targets.
    view.click("fadingcheck");
    const engine::Engine& engine = view.form().engine();
    // The screen under the zones is steady: the preview settles.
    engine::Frame last{};
    ASSERT_TRUE(view.waitUntil(
        [&] {
            const bool same = engine.currentvalues() == last;
            last = engine.currentvalues();
            view.waitUntil([] { return false; }, 150ms);
            return same && engine.currentvalues() == last;
        },
        20s));
    ui::Bitmap preview(ui::kPreviewWidth, ui::kPreviewHeight);
    ui::paintZonePreview(preview, last);
    ASSERT_TRUE(
        view.waitUntil([&] { return view.shownPixels("PaintBox2") == pixelsOf(preview); }, 10s))
        << "the zone preview shown is the preview of the frame";

    // The diagram of the monitor that shows the window, and its aspect caption.
    ui::Bitmap diagram(ui::kPreviewWidth, ui::kPreviewHeight);
    const std::string caption = ui::paintLayoutDiagram(diagram, view.monitor(), view.values());
    ASSERT_TRUE(
        view.waitUntil([&] { return view.shownPixels("PaintBox1") == pixelsOf(diagram); }, 10s));
    EXPECT_EQ(view.text("Label21"), caption);
}

TYPED_TEST_P(SetupViewContract, TheEndOfTheSessionStoresTheSetup) {
    auto& view = this->view;
    view.key("sliderb", Key::Down);
    view.endSession();
    setup::Setup stored;
    view.loadStored(stored);
    EXPECT_EQ(stored.sliderb.position(), 1);
}

TYPED_TEST_P(SetupViewContract, TheSplashIsUpFromCreationUntilTheFirstShowHasHeldItASecond) {
    auto& view = this->view;
    const SplashFacts splash = view.splash();
    EXPECT_TRUE(splash.upAtCreation) << "the splash window is shown while the window is made";
    EXPECT_EQ(splash.box.width, view.scaled(449));
    EXPECT_EQ(splash.box.height, view.scaled(289));
    EXPECT_TRUE(splash.frameless) << "no border, no caption";
    EXPECT_NEAR(splash.box.left + splash.box.width / 2, splash.screenWidth / 2, 1);
    EXPECT_NEAR(splash.box.top + splash.box.height / 2, splash.screenHeight / 2, 1);
    EXPECT_GE(splash.firstShow, std::chrono::milliseconds(1000))
        << "the first show holds the splash for a second";
    EXPECT_FALSE(splash.upAfterFirstShow);
    EXPECT_TRUE(splash.windowShown);
}

REGISTER_TYPED_TEST_SUITE_P(SetupViewContract, EveryControlStandsWhereTheLayoutTablesPutIt,
                            TrackBarKeysMoveTheValueAndItsPercentageFollows,
                            TheResetButtonPutsTheSlidersBack,
                            CheckBoxHandlersRunWhenAMouseButtonIsReleasedOnly,
                            ClosingStoresTheSetupOrStaysOpenWhenItCannot,
                            SpinEditsFollowTheValueRulesAsTheUserTypes,
                            AStoreThatCannotBeWrittenKeepsTheWindowOpenOnceThenLetsItClose,
                            ThePaintBoxesShowTheFormsPictures, TheEndOfTheSessionStoresTheSetup,
                            TheSplashIsUpFromCreationUntilTheFirstShowHasHeldItASecond);

}  // namespace rimglow::test
