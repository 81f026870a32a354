#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace rimglow {

// The program keeps its texts in UTF-8; Windows speaks UTF-16 (the W functions) or the
// system's ANSI code page (the A functions). These convert between them.

// UTF-8 to UTF-16; nullopt when the text is no valid UTF-8.
std::optional<std::wstring> toWide(std::string_view utf8);
// UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD.
std::string toUtf8(std::wstring_view wide);

// UTF-16 to the ANSI code page; nullopt when the code page lacks a character of the text
// (no best-fit look-alikes: a text either survives exactly or is not converted).
std::optional<std::string> toAnsi(std::wstring_view wide);

}  // namespace rimglow
