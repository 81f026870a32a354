#pragma once

// The stored setup values as the store tests of every backend see them, taken from the setup
// value table: their names and order, the values a fresh setup and a setup that differs in
// every stored value are saved as, and how the controls show what was loaded.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <gtest/gtest.h>

#include "setup/key_store.h"
#include "setup/setup_values.h"
#include "setup/stored_settings.h"

namespace rimglow::setup {

// A stored value in a failure's text: its type and its bytes.
inline void PrintTo(const StoredValue& value, std::ostream* out) {
    *out << "type " << value.type << " [";
    for (const auto byte : value.data) {
        *out << ' ' << int{byte};
    }
    *out << " ]";
}

}  // namespace rimglow::setup

namespace rimglow::test {

// GoogleTest's fixtures reserve the name Setup (to catch a misspelt SetUp).
using SetupModel = rimglow::setup::Setup;

struct NamedValue {
    std::string name;
    setup::StoredValue value;
};

inline setup::StoredValue dwordValue(std::int32_t value) {
    const auto bits = static_cast<std::uint32_t>(value);
    return {static_cast<std::uint32_t>(setup::ValueType::Dword),
            {static_cast<std::uint8_t>(bits), static_cast<std::uint8_t>(bits >> 8),
             static_cast<std::uint8_t>(bits >> 16), static_cast<std::uint8_t>(bits >> 24)}};
}

// A text with its terminating zero byte, of type REG_SZ unless another is given.
inline setup::StoredValue textValue(std::string_view text,
                                    setup::ValueType type = setup::ValueType::Sz) {
    setup::StoredValue value{static_cast<std::uint32_t>(type), {text.begin(), text.end()}};
    value.data.push_back(0);
    return value;
}

// The stored names, in the order of loading and saving.
inline std::vector<std::string> storedNames() {
    std::vector<std::string> names;
    for (const setup::SetupValueInfo& row : setup::kStoredSettings) {
        names.emplace_back(row.storedName);
    }
    return names;
}

// The place of a stored value in the order of loading and saving.
inline std::size_t storedIndexOf(std::string_view name) {
    const auto& rows = setup::kStoredSettings;
    const auto found = std::find_if(rows.begin(), rows.end(),
                                    [&](const auto& row) { return row.storedName == name; });
    if (found == rows.end()) {
        ADD_FAILURE() << "no stored value is named " << name;
    }
    return static_cast<std::size_t>(found - rows.begin());
}

// How the control of a setup value shows it: a position, a value, a text, "1" or "0".
inline std::string shown(const SetupModel& setup, const setup::SetupValueInfo& row) {
    return setup::visitValue(setup, row, [](const auto& control) -> std::string {
        using Control = std::decay_t<decltype(control)>;
        if constexpr (std::is_same_v<Control, setup::TrackBar>) {
            return std::to_string(control.position());
        } else if constexpr (std::is_same_v<Control, setup::SpinEdit>) {
            return control.text();
        } else if constexpr (std::is_same_v<Control, setup::CheckBox>) {
            return control.checked ? "1" : "0";
        } else {
            return control.text;
        }
    });
}

// Every setup value as its control shows it, in the order of the table: the stored values
// first, then the switches.
inline std::vector<std::string> snapshot(const SetupModel& setup) {
    std::vector<std::string> shownValues;
    for (const setup::SetupValueInfo& row : setup::kSetupValues) {
        shownValues.push_back(shown(setup, row));
    }
    return shownValues;
}

// A setup in which every stored value differs from its designed default (within its range).
inline SetupModel otherSetup() {
    SetupModel setup;
    for (std::size_t i = 0; i < setup::kStoredSettings.size(); ++i) {
        const setup::SetupValueInfo& row = setup::kStoredSettings[i];
        const auto step = static_cast<std::int32_t>(10 * (i + 1));
        std::int32_t number = step;
        if (row.upper && number > *row.upper) {
            number = row.lower + (*row.upper - row.lower) / 2;
        }
        number = std::max(number, row.lower);
        if (number == row.initial) {
            number += row.upper && number == *row.upper ? -1 : 1;
        }
        setup::visitValue(setup, row, [&](auto& control) {
            using Control = std::decay_t<decltype(control)>;
            if constexpr (std::is_same_v<Control, setup::TrackBar>) {
                control.setPosition(number);
            } else if constexpr (std::is_same_v<Control, setup::SpinEdit>) {
                control.setValue(number);
            } else if constexpr (std::is_same_v<Control, setup::CheckBox>) {
                control.checked = row.initial == 0;
            } else if (row.storedAsInteger) {
                control.text = std::to_string(std::stoi(std::string(row.initialText)) + step);
            } else {
                control.text = "10.0.0." + std::to_string(i + 1);
            }
        });
    }
    return setup;
}

// The values a save of the setup writes, in their order: a text for an edit field stored as
// text, a DWORD for every other.
inline std::vector<NamedValue> storedFormOf(const SetupModel& setup) {
    std::vector<NamedValue> values;
    for (const setup::SetupValueInfo& row : setup::kStoredSettings) {
        const std::string text = shown(setup, row);
        const bool isText = row.kind() == setup::ValueKind::EditField && !row.storedAsInteger;
        values.push_back(
            {std::string(row.storedName), isText ? textValue(text) : dwordValue(std::stoi(text))});
    }
    return values;
}

inline const std::vector<NamedValue> kDefaultValues = storedFormOf(SetupModel{});
inline const std::vector<NamedValue> kOtherValues = storedFormOf(otherSetup());
inline const std::vector<std::string> kOtherSnapshot = snapshot(otherSetup());

// The values with the one of that name replaced.
inline std::vector<NamedValue> replaced(std::vector<NamedValue> values, const NamedValue& value) {
    values[storedIndexOf(value.name)] = value;
    return values;
}

}  // namespace rimglow::test
