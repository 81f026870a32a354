#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <span>
#include <string_view>

#include "setup/setup_values.h"

namespace rimglow::setup {

// The key that holds the stored setup, below the user's root.
inline constexpr std::array<std::string_view, 4> kStoreKeyPath{"Software", "Orvanta", "VELDRIX",
                                                               "Rimglow"};

// The eighteen stored values: the first rows of the setup value table, in the order in which
// both loading and saving handle them. Each row's kind fixes the stored form: a text for an
// edit field stored as text, a 32-bit signed integer (REG_DWORD) for every other (a track
// bar's position, a spin edit's value, 1 or 0 for a check box, the integer a port text reads
// as).
inline constexpr std::size_t kStoredValueCount = 18;
inline constexpr std::span<const SetupValueInfo> kStoredSettings =
    std::span(kSetupValues).first<kStoredValueCount>();

static_assert(std::all_of(kStoredSettings.begin(), kStoredSettings.end(),
                          [](const SetupValueInfo& info) { return info.stored(); }),
              "the stored values come first in the setup value table");
static_assert(std::none_of(kSetupValues.begin() + kStoredValueCount, kSetupValues.end(),
                           [](const SetupValueInfo& info) { return info.stored(); }),
              "only the first rows of the setup value table are stored");

}  // namespace rimglow::setup
