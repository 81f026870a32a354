#pragma once

#include <array>
#include <string_view>
#include <variant>

#include "setup/setup_values.h"

namespace rimglow::setup {

// How a stored value is bound to its setup value. The binding also fixes the stored form:
// text for TextBinding, a 32-bit signed integer (REG_DWORD) for every other.
struct TrackBarBinding {
    TrackBar Setup::*control;  // stored as the position
};
struct SpinEditBinding {
    SpinEdit Setup::*control;  // stored as the value
};
struct CheckBoxBinding {
    CheckBox Setup::*control;  // stored as 1 or 0; any value other than 0 loads as ticked
};
struct TextBinding {
    EditField Setup::*control;  // stored as the text itself
};
struct IntegerTextBinding {
    EditField Setup::*control;  // stored as the integer the text reads as
};

using SettingBinding = std::variant<TrackBarBinding, SpinEditBinding, CheckBoxBinding, TextBinding,
                                    IntegerTextBinding>;

struct StoredSetting {
    std::string_view name;  // the stored value name, exactly as it appears in the store
    SettingBinding binding;
};

// The key that holds the stored setup, below the user's root.
inline constexpr std::array<std::string_view, 4> kStoreKeyPath{"Software", "Orvanta", "VELDRIX",
                                                               "Rimglow"};

// The eighteen stored values, in the order in which both loading and saving handle them.
// The order matters: a failure ends the operation at that value, so the values before it
// are loaded or written and the ones after it are not. The two automatic switches are not
// stored: every run starts with them ticked.
inline constexpr std::array<StoredSetting, 18> kStoredSettings{{
    {"R", TrackBarBinding{&Setup::sliderr}},
    {"G", TrackBarBinding{&Setup::sliderg}},
    {"B", TrackBarBinding{&Setup::sliderb}},
    {"H", TrackBarBinding{&Setup::sliderbrightness}},
    {"S", TrackBarBinding{&Setup::slidersaturation}},
    {"L", TrackBarBinding{&Setup::sliderluminance}},
    {"Pixels for compensation", SpinEditBinding{&Setup::compensate43edit}},
    {"Pixels from frame", SpinEditBinding{&Setup::pixeloffsetedit}},
    {"Scanwidth", SpinEditBinding{&Setup::ambiareaedit}},
    {"Maximum saturation", SpinEditBinding{&Setup::MaxSaturation}},
    {"Blenddamping", SpinEditBinding{&Setup::fadingspeededit}},
    {"Timer interval", SpinEditBinding{&Setup::timerintervaledit}},
    {"Startchannel", SpinEditBinding{&Setup::startaddressedit}},
    {"IP Address", TextBinding{&Setup::ipaddress}},
    {"IP Port", IntegerTextBinding{&Setup::portaddress}},
    {"Compensate 4:3 Video", CheckBoxBinding{&Setup::compensate43}},
    {"Compensate 16:9 Video", CheckBoxBinding{&Setup::compensate169}},
    // The name is misspelt in every existing store; it must stay so to read them.
    {"Send merged messaged", CheckBoxBinding{&Setup::mergedcmd}},
}};

}  // namespace rimglow::setup
