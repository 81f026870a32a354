#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "setup/labels.h"

namespace rimglow::setup {

// A vertical track bar: a whole position in [0, max]. Setting the position (user or program)
// clamps it; the change handler runs only when the position really changes.
class TrackBar {
  public:
    TrackBar(int max, int position) : max_(max), position_(position) {}

    int min() const { return 0; }
    int max() const { return max_; }
    int position() const { return position_; }

    void setPosition(std::int64_t position);
    void setOnChange(std::function<void()> handler) { onChange_ = std::move(handler); }

  private:
    int max_;
    int position_;
    std::function<void()> onChange_;
};

// A numeric spin edit: an integer shown as plain decimal text, held within its enforced
// bounds. The lower bound is always enforced; the upper bound only where one is given, and
// then 2147483647 (the largest number the text can hold) is the largest value.
class SpinEdit {
  public:
    SpinEdit(std::int32_t lower, std::optional<std::int32_t> upper, std::int32_t value);

    std::int32_t value() const { return value_; }
    const std::string& text() const { return text_; }
    std::int32_t lowerBound() const { return lower_; }
    std::optional<std::int32_t> upperBound() const { return upper_; }

    // Typing accepts digits, "+", "-" and control characters (below U+0020, and DEL).
    static bool acceptsTypedChar(char32_t c);

    // New text in the field (typed, pasted, or on leaving the field): text that is no 32-bit
    // integer reads as the lower bound; the value is clamped and the text rewritten as its
    // plain decimal form. Returns the rewritten text.
    const std::string& setText(std::string_view text);
    // Up/down buttons, arrow keys and wheel: add delta, then clamp.
    void step(int delta);
    // Setting the value by the program (the settings store): clamp.
    void setValue(std::int64_t value);

    // Runs after a value change, only when the value differs from the value at the previous
    // notification (at first the designed default).
    void setOnChange(std::function<void()> handler) { onChange_ = std::move(handler); }

  private:
    void assign(std::int64_t value);

    std::int32_t lower_;
    std::optional<std::int32_t> upper_;
    std::int32_t value_;
    std::int32_t notified_;
    std::string text_;
    std::function<void()> onChange_;
};

// A check box. Setting it by the program runs no handler; the two mouse-up handlers live in
// the window.
struct CheckBox {
    bool checked;
};

// A free-text field, not validated when typed.
struct EditField {
    std::string text;
};

// ---- The setup values, one row each ----------------------------------------------------------
//
// Everything about a setup value is written once, in its row below: the control's designed
// name, its kind, range and designed default, the caption of a check box, the control's
// place in the setup window, the name it is stored under and its change handler. The model
// (struct Setup), the settings store, every window toolkit's view (which creates, binds and
// shows the controls) and the form's handlers all loop over this table.
//
// The rows stand in the order in which the settings store loads and saves the eighteen stored
// values; that order matters (a failure ends the operation at that value). The two automatic
// switches are not stored and come last: every run starts with them ticked.
//
// Placement: parent group box of the window layout, left, top, width and height in logical
// pixels (96 dots per inch), the place in the keyboard order within the parent, and flags.
//
// TRACK_BAR(name, max, designed position, reset position, percentage label, percentage text,
//           placement..., stored name); the change handler is <name>Change.
// SPIN_EDIT(name, lower bound, enforced upper bound or std::nullopt, designed value,
//           placement..., stored name, change handler).
// CHECK_BOX(name, designed ticked, caption, placement..., stored name, mouse-up handler).
// EDIT_FIELD(name, designed text, stored as integer, placement..., stored name).
//
// clang-format off
#define RIMGLOW_SETUP_VALUES(TRACK_BAR, SPIN_EDIT, CHECK_BOX, EDIT_FIELD)                                                                  \
    TRACK_BAR(sliderr,          255, 0,   0,   "lblr",          gainPercentText,       "GroupBox3", 12,  16, 25, 193, 0, 0, "R")       \
    TRACK_BAR(sliderg,          255, 0,   0,   "lblg",          gainPercentText,       "GroupBox3", 58,  16, 25, 193, 1, 0, "G")       \
    TRACK_BAR(sliderb,          255, 0,   0,   "lblb",          gainPercentText,       "GroupBox3", 105, 16, 25, 193, 2, 0, "B")       \
    TRACK_BAR(sliderbrightness, 255, 0,   0,   "lblbrightness", gainPercentText,       "GroupBox3", 151, 16, 25, 193, 3, 0, "H")       \
    TRACK_BAR(slidersaturation, 512, 384, 384, "lblsaturation", saturationPercentText, "GroupBox3", 198, 16, 25, 193, 4, kDisabled, "S") \
    /* 128, not the neutral 127 that the reset gives: the designed start, factor 127/128 */                                                 \
    TRACK_BAR(sliderluminance,  255, 128, 127, "lblluminance",  luminancePercentText,  "GroupBox3", 245, 16, 25, 193, 5, 0, "L")       \
    SPIN_EDIT(compensate43edit,  0,   std::nullopt, 125, "GroupBox4", 16,  56,  49, 21, 2, 0, "Pixels for compensation", none)          \
    SPIN_EDIT(pixeloffsetedit,   0,   std::nullopt, 25,  "GroupBox4", 216, 88,  49, 21, 3, 0, "Pixels from frame", none)                \
    SPIN_EDIT(ambiareaedit,      10,  std::nullopt, 50,  "GroupBox4", 216, 116, 49, 21, 4, 0, "Scanwidth", none)                        \
    SPIN_EDIT(MaxSaturation,     100, 1000,         400, "GroupBox1", 8,   36,  49, 21, 5, 0, "Maximum saturation", none)               \
    SPIN_EDIT(fadingspeededit,   2,   24,           8,   "GroupBox1", 160, 36,  49, 21, 0, 0, "Blenddamping", none)                     \
    SPIN_EDIT(timerintervaledit, 25,  5000,         100, "GroupBox1", 8,   100, 49, 21, 1, 0, "Timer interval", timerintervaleditChange) \
    /* the start channel shares the interval's handler, which then re-applies the interval */                                               \
    SPIN_EDIT(startaddressedit,  1,   497,          1,   "GroupBox1", 160, 100, 49, 21, 2, 0, "Startchannel", timerintervaleditChange)  \
    EDIT_FIELD(ipaddress,   "127.0.0.1", false, "GroupBox5", 8,  40, 73, 21, 0, 0, "IP Address")                                        \
    /* stored as the integer its text reads as, and loaded back as that integer's text */                                                   \
    EDIT_FIELD(portaddress, "10160",     true,  "GroupBox5", 88, 40, 65, 21, 1, 0, "IP Port")                                           \
    CHECK_BOX(compensate43,  false, "4:3 Balken auf 16:9 Monitoren kompensieren", "GroupBox4", 16,  16, 241, 17, 0, 0, "Compensate 4:3 Video", none) \
    CHECK_BOX(compensate169, false, "16:9 Balken auf 4:3 Monitoren kompensieren", "GroupBox4", 16,  36, 241, 17, 1, 0, "Compensate 16:9 Video", none) \
    /* the stored name is misspelt in every existing store; it must stay so to read them */                                                 \
    CHECK_BOX(mergedcmd,     false, "Alle Daten in einer Nachricht senden",       "GroupBox5", 160, 32, 121, 33, 3, kWraps, "Send merged messaged", none) \
    CHECK_BOX(AutoSaturationCheck, true, "Automatische Sättigung", "GroupBox1", 8,   64, 137, 17, 3, 0, "", AutoSaturationCheckMouseUp)   \
    CHECK_BOX(fadingcheck,         true, "Weiche Übergänge",       "GroupBox1", 160, 64, 121, 17, 4, 0, "", fadingcheckMouseUp)
// clang-format on

// The twenty setup values with their designed defaults. The controls of the setup window
// are bound to these members; every reader reads a member at the moment of use, so a change
// takes effect at the next use. Names follow the controls of the setup window.
struct Setup {
#define RIMGLOW_DECLARE_TRACK_BAR(name_, max_, position_, ...) TrackBar name_{max_, position_};
#define RIMGLOW_DECLARE_SPIN_EDIT(name_, lower_, upper_, value_, ...) \
    SpinEdit name_{lower_, upper_, value_};
#define RIMGLOW_DECLARE_CHECK_BOX(name_, checked_, ...) CheckBox name_{checked_};
#define RIMGLOW_DECLARE_EDIT_FIELD(name_, text_, ...) EditField name_{text_};
    RIMGLOW_SETUP_VALUES(RIMGLOW_DECLARE_TRACK_BAR, RIMGLOW_DECLARE_SPIN_EDIT,
                         RIMGLOW_DECLARE_CHECK_BOX, RIMGLOW_DECLARE_EDIT_FIELD)
#undef RIMGLOW_DECLARE_TRACK_BAR
#undef RIMGLOW_DECLARE_SPIN_EDIT
#undef RIMGLOW_DECLARE_CHECK_BOX
#undef RIMGLOW_DECLARE_EDIT_FIELD
};

// Flags of a control's placement.
enum ControlFlag : unsigned {
    kFixed = 1u << 0,     // a label that keeps its size instead of fitting its text
    kCentred = 1u << 1,   // caption centred in a fixed label
    kRight = 1u << 2,     // caption right-aligned in a fixed label
    kDisabled = 1u << 3,  // designed disabled
    kWraps = 1u << 4,     // a check box caption that wraps onto a second line
};

// The place in the keyboard order of a control that takes no keyboard focus.
inline constexpr int kNoTab = -1;

// Where a control of the setup window sits. The parent is "" for the window itself, else the
// name of a group box; positions are relative to the parent's client area.
struct Placement {
    std::string_view parent{};
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    int tab = kNoTab;
    unsigned flags = 0;
};

// The handlers that a setup value's change runs, by their designed names. The form of the
// setup window carries them.
enum class Handler {
    none,
    sliderrChange,
    slidergChange,
    sliderbChange,
    sliderbrightnessChange,
    slidersaturationChange,
    sliderluminanceChange,
    timerintervaleditChange,
    AutoSaturationCheckMouseUp,
    fadingcheckMouseUp,
};

enum class ValueKind { TrackBar, SpinEdit, CheckBox, EditField };

// One row of the table: a setup value and its control.
struct SetupValueInfo {
    using Member =
        std::variant<TrackBar Setup::*, SpinEdit Setup::*, CheckBox Setup::*, EditField Setup::*>;

    std::string_view name{};  // the control's designed name, also the Setup member's name
    Member member{};          // the value in the model
    // Range and designed default: a track bar's positions 0..upper, a spin edit's enforced
    // bounds (upper: none for three of them), the designed position, value or ticked state.
    std::int32_t lower = 0;
    std::optional<std::int32_t> upper{};
    std::int32_t initial = 0;
    std::string_view initialText{};   // an edit field's designed text
    std::string_view caption{};       // a check box's caption
    int reset = 0;                    // a track bar's position after the reset button
    std::string_view percentLabel{};  // a track bar's percentage label
    std::string (*percentText)(int position) = nullptr;  // and its caption for a position
    Placement place{};
    std::string_view storedName{};  // "" for a value that is not stored
    bool storedAsInteger = false;   // an edit field whose text is stored as an integer
    Handler onChange = Handler::none;

    constexpr ValueKind kind() const { return static_cast<ValueKind>(member.index()); }
    constexpr bool stored() const { return !storedName.empty(); }
};

// clang-format off
#define RIMGLOW_DESCRIBE_TRACK_BAR(name_, max_, position_, reset_, label_, text_, parent_, left_, top_, width_, height_, tab_, flags_, stored_) \
    SetupValueInfo{.name = #name_, .member = &Setup::name_, .lower = 0, .upper = max_, .initial = position_, .reset = reset_,                      \
                   .percentLabel = label_, .percentText = &text_, .place = {parent_, left_, top_, width_, height_, tab_, flags_},                \
                   .storedName = stored_, .onChange = Handler::name_##Change},
#define RIMGLOW_DESCRIBE_SPIN_EDIT(name_, lower_, upper_, value_, parent_, left_, top_, width_, height_, tab_, flags_, stored_, handler_)        \
    SetupValueInfo{.name = #name_, .member = &Setup::name_, .lower = lower_, .upper = upper_, .initial = value_,                                  \
                   .place = {parent_, left_, top_, width_, height_, tab_, flags_}, .storedName = stored_, .onChange = Handler::handler_},
#define RIMGLOW_DESCRIBE_CHECK_BOX(name_, checked_, caption_, parent_, left_, top_, width_, height_, tab_, flags_, stored_, handler_)            \
    SetupValueInfo{.name = #name_, .member = &Setup::name_, .initial = (checked_) ? 1 : 0, .caption = caption_,                                   \
                   .place = {parent_, left_, top_, width_, height_, tab_, flags_}, .storedName = stored_, .onChange = Handler::handler_},
#define RIMGLOW_DESCRIBE_EDIT_FIELD(name_, text_, integer_, parent_, left_, top_, width_, height_, tab_, flags_, stored_)                        \
    SetupValueInfo{.name = #name_, .member = &Setup::name_, .initialText = text_,                                                                 \
                   .place = {parent_, left_, top_, width_, height_, tab_, flags_}, .storedName = stored_, .storedAsInteger = integer_},
// clang-format on

inline constexpr std::array kSetupValues = {
    RIMGLOW_SETUP_VALUES(RIMGLOW_DESCRIBE_TRACK_BAR, RIMGLOW_DESCRIBE_SPIN_EDIT,
                         RIMGLOW_DESCRIBE_CHECK_BOX, RIMGLOW_DESCRIBE_EDIT_FIELD)};

#undef RIMGLOW_DESCRIBE_TRACK_BAR
#undef RIMGLOW_DESCRIBE_SPIN_EDIT
#undef RIMGLOW_DESCRIBE_CHECK_BOX
#undef RIMGLOW_DESCRIBE_EDIT_FIELD

// The row of a setup value by its control's name, or nullptr.
const SetupValueInfo* findSetupValue(std::string_view name);
// The row whose change runs the handler (the first, for the shared interval handler).
const SetupValueInfo& setupValueOf(Handler handler);

// Calls f with the setup value of a row, typed by its kind.
template <class F>
decltype(auto) visitValue(Setup& setup, const SetupValueInfo& info, F&& f) {
    return std::visit([&](auto member) -> decltype(auto) { return f(setup.*member); }, info.member);
}
template <class F>
decltype(auto) visitValue(const Setup& setup, const SetupValueInfo& info, F&& f) {
    return std::visit([&](auto member) -> decltype(auto) { return f(setup.*member); }, info.member);
}

}  // namespace rimglow::setup
