/*
 * Checks the setup model's controls: where the track bars and spin edits start and what bounds
 * they have, the defaults of the switches and text fields, the reset positions found by name, and
 * how each control clamps its input and calls its change handler. Tables of member pointers let
 * one loop check many controls of a single Setup object. Spin edits are driven through setText,
 * setValue and step, and the tests require that all three clamp to the bounds and leave the text
 * equal to the decimal form of the value.
 */
#include "setup/setup_values.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace rimglow::setup {
namespace {

// GoogleTest's fixtures reserve the name Setup (to catch a misspelt SetUp).
using SetupModel = rimglow::setup::Setup;

// The value an edit without an upper bound stops at, whether the input is typed, set or stepped.
constexpr std::int32_t kInt32Max = std::numeric_limits<std::int32_t>::max();

// One row per track bar: the name appears only in failure messages, and the member pointer selects
// the same bar in any Setup instance.
struct TrackBarCase {
    const char* name;
    TrackBar SetupModel::*control;
    int max;
    int position;
};

// The minimum is not listed because every bar is expected to start at 0.
const TrackBarCase kTrackBars[] = {
    {"sliderr", &SetupModel::sliderr, 255, 0},
    {"sliderg", &SetupModel::sliderg, 255, 0},
    {"sliderb", &SetupModel::sliderb, 255, 0},
    {"sliderbrightness", &SetupModel::sliderbrightness, 255, 0},
    {"slidersaturation", &SetupModel::slidersaturation, 512, 384},
    {"sliderluminance", &SetupModel::sliderluminance, 255, 128},
};

struct SpinEditCase {
    const char* name;
    SpinEdit SetupModel::*control;
    std::int32_t lower;
    // nullopt means no upper bound of its own; the 32-bit range then limits the value.
    std::optional<std::int32_t> upper;
    std::int32_t value;
};

const SpinEditCase kSpinEdits[] = {
    {"MaxSaturation", &SetupModel::MaxSaturation, 100, 1000, 400},
    {"fadingspeededit", &SetupModel::fadingspeededit, 2, 24, 8},
    {"timerintervaledit", &SetupModel::timerintervaledit, 25, 5000, 100},
    {"startaddressedit", &SetupModel::startaddressedit, 1, 497, 1},
    {"compensate43edit", &SetupModel::compensate43edit, 0, std::nullopt, 125},
    {"pixeloffsetedit", &SetupModel::pixeloffsetedit, 0, std::nullopt, 25},
    {"ambiareaedit", &SetupModel::ambiareaedit, 10, std::nullopt, 50},
};

TEST(SetupDefaults, TrackBarsStartAtTheirDesignedPositions) {
    const SetupModel setup;
    for (const auto& c : kTrackBars) {
        // Binds the bar through the member pointer, so each row reads the same default-constructed
        // Setup.
        const TrackBar& bar = setup.*c.control;
        EXPECT_EQ(bar.min(), 0) << c.name;
        EXPECT_EQ(bar.max(), c.max) << c.name;
        EXPECT_EQ(bar.position(), c.position) << c.name;
    }
}

TEST(SetupDefaults, SpinEditsStartAtTheirDesignedValuesAndBounds) {
    const SetupModel setup;
    for (const auto& c : kSpinEdits) {
        const SpinEdit& edit = setup.*c.control;
        EXPECT_EQ(edit.lowerBound(), c.lower) << c.name;
        EXPECT_EQ(edit.upperBound(), c.upper) << c.name;
        EXPECT_EQ(edit.value(), c.value) << c.name;
        // The text already holds the decimal form of the value at construction, before any edit.
        EXPECT_EQ(edit.text(), std::to_string(c.value)) << c.name;
    }
}

TEST(SetupDefaults, SwitchesAndFields) {
    const SetupModel setup;
    EXPECT_TRUE(setup.AutoSaturationCheck.checked);
    EXPECT_TRUE(setup.fadingcheck.checked);
    EXPECT_FALSE(setup.compensate43.checked);
    EXPECT_FALSE(setup.compensate169.checked);
    EXPECT_FALSE(setup.mergedcmd.checked);
    EXPECT_EQ(setup.ipaddress.text, "127.0.0.1");
    EXPECT_EQ(setup.portaddress.text, "10160");
}

TEST(SetupDefaults, ResetPositionsAreTheNeutralOnes) {
    // Luminance starts one below neutral (factor 127/128); the reset makes it exactly 1.
    const std::vector<std::pair<const char*, int>> resets = {{"sliderr", 0},
                                                             {"sliderg", 0},
                                                             {"sliderb", 0},
                                                             {"sliderbrightness", 0},
                                                             {"slidersaturation", 384},
                                                             {"sliderluminance", 127}};
    for (const auto& [name, position] : resets) {
        // An ASSERT here stops the loop before the next line dereferences a null result.
        ASSERT_NE(findSetupValue(name), nullptr) << name;
        EXPECT_EQ(findSetupValue(name)->reset, position) << name;
    }
    EXPECT_NE(SetupModel{}.sliderluminance.position(), findSetupValue("sliderluminance")->reset);
}

// The steps run in order on a single bar, so each expectation depends on the position the step
// before left behind. For example, 600 arrives while the bar already sits at 512, so it clamps to
// 512 and the handler does not run. Then -5 moves to 0 and runs it. Values outside 32 bits clamp
// rather than wrap: 1<<40 gives 512.
TEST(TrackBar, ClampsAndRunsTheHandlerOnlyOnARealChange) {
    const struct {
        std::int64_t set;
        int position;
        bool handlerRuns;
    } steps[] = {
        {384, 384, false},  // the current position
        {400, 400, true},
        {513, 512, true},   // clamped to Max
        {600, 512, false},  // clamps to where it already is
        {-5, 0, true},      // clamped to Min
        {-1, 0, false},
        {std::int64_t{1} << 40, 512, true},  // beyond 32 bits
        {std::numeric_limits<std::int64_t>::min(), 0, true},
    };
    // A bar with max 512 at position 384, the same as the saturation bar.
    TrackBar bar(512, 384);
    int runs = 0;
    bar.setOnChange([&] { ++runs; });
    for (const auto& step : steps) {
        const int before = runs;
        bar.setPosition(step.set);
        EXPECT_EQ(bar.position(), step.position) << step.set;
        EXPECT_EQ(runs - before, step.handlerRuns ? 1 : 0) << step.set;
    }
}

TEST(TrackBar, HandlerSeesTheNewPosition) {
    TrackBar bar(255, 128);
    int seen = -1;
    // Reading the position inside the handler shows that the new position is stored before the
    // handler is called.
    bar.setOnChange([&] { seen = bar.position(); });
    bar.setPosition(127);
    EXPECT_EQ(seen, 127);
}

// Digits, the two signs and the control characters listed pass. Blanks, letters, punctuation and
// digits outside ASCII are refused.
TEST(SpinEdit, TypingAcceptsDigitsSignsAndControlKeysOnly) {
    const struct {
        char32_t c;
        bool accepted;
    } cases[] = {
        {U'0', true},  {U'5', true},  {U'9', true},  {U'+', true},    {U'-', true},
        {U'\b', true}, {U'\r', true}, {0x7F, true},  {0x16, true},    {U' ', false},
        {U'a', false}, {U'e', false}, {U'.', false}, {U',', false},   {U'x', false},
        {U'/', false}, {U':', false}, {0xB2, false}, {0x0663, false},  // superscript 2, Arabic 3
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SpinEdit::acceptsTypedChar(c.c), c.accepted) << static_cast<std::uint32_t>(c.c);
    }
}

// setText returns the rewritten text, which must equal the text read back afterwards. Example:
// "30" on the fading speed edit (2 to 24) reads as 30, clamps to 24 and is rewritten as "24".
// Empty text reads as the lower bound. A text that does not fit in 32 bits is not read as a number
// at all, so "2147483648" on ambiareaedit gives 10, not the maximum.
TEST(SpinEdit, TextIsReadClampedAndRewritten) {
    const struct {
        SpinEdit SetupModel::*control;
        const char* text;
        std::int32_t value;
    } cases[] = {
        {&SetupModel::fadingspeededit, "30", 24},
        {&SetupModel::fadingspeededit, "0", 2},
        {&SetupModel::fadingspeededit, "1", 2},
        {&SetupModel::fadingspeededit, "-7", 2},
        {&SetupModel::fadingspeededit, "12", 12},
        {&SetupModel::MaxSaturation, "0", 100},
        {&SetupModel::MaxSaturation, "1001", 1000},
        {&SetupModel::ambiareaedit, "", 10},
        {&SetupModel::timerintervaledit, "", 25},
        {&SetupModel::timerintervaledit, "5", 25},
        {&SetupModel::timerintervaledit, "5000", 5000},
        {&SetupModel::timerintervaledit, "5001", 5000},
        {&SetupModel::startaddressedit, "497", 497},
        {&SetupModel::startaddressedit, "498", 497},
        {&SetupModel::startaddressedit, "0", 1},
        // No upper bound: the largest 32-bit number is accepted, anything larger is no
        // number at all and reads as the lower bound.
        {&SetupModel::pixeloffsetedit, "2147483647", kInt32Max},
        {&SetupModel::compensate43edit, "2147483647", kInt32Max},
        {&SetupModel::ambiareaedit, "2147483647", kInt32Max},
        {&SetupModel::pixeloffsetedit, "2147483648", 0},
        {&SetupModel::compensate43edit, "99999999999", 0},
        {&SetupModel::ambiareaedit, "2147483648", 10},
        {&SetupModel::ambiareaedit, "-2147483648", 10},
        {&SetupModel::ambiareaedit, "-2147483649", 10},
        // Leading blanks and a sign are allowed; anything else makes the text no number.
        {&SetupModel::timerintervaledit, "  +40", 40},
        {&SetupModel::timerintervaledit, "0040", 40},
        {&SetupModel::timerintervaledit, "-", 25},
        {&SetupModel::timerintervaledit, "+", 25},
        {&SetupModel::timerintervaledit, "40 ", 25},
        {&SetupModel::timerintervaledit, "4a0", 25},
        {&SetupModel::timerintervaledit, "1e3", 25},
        {&SetupModel::timerintervaledit, "+-40", 25},
        {&SetupModel::pixeloffsetedit, "-3", 0},
    };
    for (const auto& c : cases) {
        SetupModel setup;
        // A fresh Setup for each case, so every edit starts from its designed value.
        SpinEdit& edit = setup.*c.control;
        EXPECT_EQ(edit.setText(c.text), std::to_string(c.value)) << '"' << c.text << '"';
        EXPECT_EQ(edit.value(), c.value) << '"' << c.text << '"';
        EXPECT_EQ(edit.text(), std::to_string(c.value)) << '"' << c.text << '"';
    }
}

// step adds the delta and clamps the result. At kInt32Max on an edit with no upper bound, +1
// leaves the value at kInt32Max instead of overflowing.
TEST(SpinEdit, StepsAddOneAndClamp) {
    const struct {
        SpinEdit SetupModel::*control;
        std::int64_t start;
        int delta;
        std::int32_t value;
    } cases[] = {
        {&SetupModel::fadingspeededit, 8, +1, 9},
        {&SetupModel::fadingspeededit, 8, -1, 7},
        {&SetupModel::fadingspeededit, 24, +1, 24},
        {&SetupModel::fadingspeededit, 2, -1, 2},
        {&SetupModel::startaddressedit, 497, +1, 497},
        {&SetupModel::pixeloffsetedit, kInt32Max, +1, kInt32Max},
        {&SetupModel::ambiareaedit, kInt32Max, +1, kInt32Max},
        {&SetupModel::compensate43edit, 0, -1, 0},
        {&SetupModel::ambiareaedit, 10, -1, 10},
    };
    for (const auto& c : cases) {
        SetupModel setup;
        SpinEdit& edit = setup.*c.control;
        edit.setValue(c.start);
        edit.step(c.delta);
        EXPECT_EQ(edit.value(), c.value) << c.start << " " << c.delta;
        EXPECT_EQ(edit.text(), std::to_string(c.value));
    }
}

// setValue takes a 64-bit value, so a request outside the 32-bit range is clamped rather than
// truncated: 1<<40 on ambiareaedit gives kInt32Max, and -(1<<40) gives its lower bound, 10.
TEST(SpinEdit, ProgramSetValueClamps) {
    const struct {
        SpinEdit SetupModel::*control;
        std::int64_t set;
        std::int32_t value;
    } cases[] = {
        {&SetupModel::timerintervaledit, 10, 25},
        {&SetupModel::timerintervaledit, 40, 40},
        {&SetupModel::startaddressedit, 600, 497},
        {&SetupModel::fadingspeededit, 1, 2},
        {&SetupModel::MaxSaturation, -400, 100},
        {&SetupModel::ambiareaedit, std::int64_t{1} << 40, kInt32Max},
        {&SetupModel::ambiareaedit, -(std::int64_t{1} << 40), 10},
        {&SetupModel::pixeloffsetedit, std::numeric_limits<std::int32_t>::min(), 0},
    };
    for (const auto& c : cases) {
        SetupModel setup;
        SpinEdit& edit = setup.*c.control;
        edit.setValue(c.set);
        EXPECT_EQ(edit.value(), c.value) << c.set;
        EXPECT_EQ(edit.text(), std::to_string(c.value)) << c.set;
    }
}

// The calls are compared with the last value notified, not with the value before each call. Trace:
// "5" clamps to 25 and notifies. "", "2", setValue(10) and step(-1) all stay at 25, so nothing is
// added. step(+1) gives 26, and step(-1) gives 25 again. The first "40" notifies and the second
// does not. 6000 clamps to 5000, and "9999" then clamps to 5000 with no call.
TEST(SpinEdit, NotifiesOnlyWhenTheValueDiffersFromTheLastNotification) {
    SetupModel setup;
    SpinEdit& edit = setup.timerintervaledit;
    std::vector<std::int32_t> notified;
    edit.setOnChange([&] { notified.push_back(edit.value()); });

    edit.setText("100");  // the designed default: no change
    edit.setText(" 100");
    edit.setValue(100);
    EXPECT_TRUE(notified.empty());

    edit.setText("5");  // typing "5" leaves 25 at once
    edit.setText("");   // still 25
    edit.setText("2");
    edit.setValue(10);
    edit.step(-1);
    EXPECT_EQ(notified, std::vector<std::int32_t>{25});

    edit.step(+1);
    edit.step(-1);
    edit.setText("40");
    edit.setText("40");
    edit.setValue(6000);
    edit.setText("9999");
    EXPECT_EQ(notified, (std::vector<std::int32_t>{25, 26, 25, 40, 5000}));
}

TEST(SpinEdit, EditsWithoutAHandlerStillClamp) {
    // Built directly with lower bound 2, upper bound 24 and value 8. Clamping does not depend on a
    // handler being set.
    SpinEdit edit(2, 24, 8);
    edit.setText("30");
    EXPECT_EQ(edit.value(), 24);
}

}  // namespace
}  // namespace rimglow::setup
