/*
 * Clamps the track bar and spin edit values and runs their change handlers, and looks up rows of
 * the setup value table. Each spin edit entry point (text, step, program value) goes through
 * assign. Assign clamps in 64 bits before narrowing, rewrites the text, and notifies only when the
 * value differs from the last notified one. The name lookup returns nullptr when nothing matches;
 * the handler lookup throws instead.
 */
#include "setup/setup_values.h"

#include <algorithm>
#include <limits>
#include <stdexcept>

#include "common/int_parse.h"

namespace rimglow::setup {

void TrackBar::setPosition(std::int64_t position) {
    // Clamping before the narrowing cast keeps out-of-range input from wrapping: with max 255, -5
    // becomes 0 and 300 becomes 255.
    const auto clamped = static_cast<int>(std::clamp<std::int64_t>(position, 0, max_));
    if (clamped == position_) {
        return;
    }
    position_ = clamped;
    if (onChange_) {
        onChange_();
    }
}

SpinEdit::SpinEdit(std::int32_t lower, std::optional<std::int32_t> upper, std::int32_t value)
    : lower_(lower), upper_(upper), value_(value), notified_(value), text_(std::to_string(value)) {}

bool SpinEdit::acceptsTypedChar(char32_t c) {
    return (c >= U'0' && c <= U'9') || c == U'+' || c == U'-' || c < 0x20 || c == 0x7F;
}

const std::string& SpinEdit::setText(std::string_view text) {
    const std::optional<std::int32_t> parsed = parseInt32(text);
    // Unparsable text such as "abc" or a lone "-" becomes the lower bound, for example 10 for
    // ambiareaedit.
    assign(parsed ? *parsed : lower_);
    return text_;
}

void SpinEdit::step(int delta) {
    // Widening first keeps the sum from overflowing: 2147483647 + 1 clamps back to 2147483647.
    assign(std::int64_t{value_} + delta);
}

void SpinEdit::setValue(std::int64_t value) {
    assign(value);
}

void SpinEdit::assign(std::int64_t value) {
    const std::int64_t upper = upper_ ? *upper_ : std::numeric_limits<std::int32_t>::max();
    value_ = static_cast<std::int32_t>(std::clamp<std::int64_t>(value, lower_, upper));
    text_ = std::to_string(value_);
    // The text is rewritten even when the value stays the same, so typed "007" becomes "7" without
    // a notification.
    if (value_ != notified_) {
        notified_ = value_;
        if (onChange_) {
            onChange_();
        }
    }
}

const SetupValueInfo* findSetupValue(std::string_view name) {
    for (const SetupValueInfo& info : kSetupValues) {
        if (info.name == name) {
            return &info;
        }
    }
    return nullptr;
}

const SetupValueInfo& setupValueOf(Handler handler) {
    for (const SetupValueInfo& info : kSetupValues) {
        // The first match wins, so a handler shared by two rows resolves to the earlier row.
        if (info.onChange == handler) {
            return info;
        }
    }
    throw std::logic_error("no setup value runs that handler");
}

}  // namespace rimglow::setup
