#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace rimglow {

// Reads text as a signed 32-bit decimal integer: leading blanks, then an optional "+" or
// "-", then at least one digit and nothing after the digits. Anything else, and any number
// outside the 32-bit range, is no integer (std::nullopt). The spin edits, the port field and
// the settings store all read numbers this way.
std::optional<std::int32_t> parseInt32(std::string_view text);

// parseInt32, or rimglow::Error "'<text>' ist kein gültiger Integerwert" when the text is no
// integer: the port field read for connecting and for storing.
std::int32_t parseInt32OrThrow(std::string_view text);

}  // namespace rimglow
