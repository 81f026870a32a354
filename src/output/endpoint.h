#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace rimglow::output {

inline constexpr std::int32_t kLowestPort = 1;
inline constexpr std::int32_t kHighestPort = 65535;

// Reads the port field as a signed 32-bit decimal integer (leading blanks and a sign,
// nothing after the digits). Text that is no such integer raises
// "'<text>' ist kein gültiger Integerwert". The range is checked by requireValidEndpoint.
std::int32_t parsePortText(std::string_view text);

// Refuses what can never be connected to, before any network activity: an empty host, and a
// port outside 1-65535. Each gets a text that says what is wrong.
void requireValidEndpoint(const std::string& host, std::int32_t port);

}  // namespace rimglow::output
