#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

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

// The twenty setup values with their designed defaults. The controls of the setup window
// are bound to these members; every reader reads a member at the moment of use, so a change
// takes effect at the next use. Names follow the controls of the setup window.
struct Setup {
    // Colour correction: factor falls as the position rises.
    TrackBar sliderr{255, 0};
    TrackBar sliderg{255, 0};
    TrackBar sliderb{255, 0};
    TrackBar sliderbrightness{255, 0};
    TrackBar slidersaturation{512, 384};
    TrackBar sliderluminance{255, 128};  // 128, not the neutral 127: the designed start

    SpinEdit MaxSaturation{100, 1000, 400};
    SpinEdit fadingspeededit{2, 24, 8};
    SpinEdit timerintervaledit{25, 5000, 100};
    SpinEdit startaddressedit{1, 497, 1};
    SpinEdit compensate43edit{0, std::nullopt, 125};
    SpinEdit pixeloffsetedit{0, std::nullopt, 25};
    SpinEdit ambiareaedit{10, std::nullopt, 50};

    CheckBox AutoSaturationCheck{true};
    CheckBox fadingcheck{true};
    CheckBox compensate43{false};
    CheckBox compensate169{false};
    CheckBox mergedcmd{false};

    EditField ipaddress{"127.0.0.1"};
    EditField portaddress{"10160"};
};

// Positions the reset button gives the six track bars.
inline constexpr int kResetPositionGain = 0;
inline constexpr int kResetPositionSaturation = 384;
inline constexpr int kResetPositionLuminance = 127;

}  // namespace rimglow::setup
