#pragma once

// Store file texts shared by the store file's tests, made from the stored values of the setup
// value table (stored_values.h).
#include <algorithm>
#include <string>
#include <vector>

#include "platform/posix/store_file_format.h"
#include "stored_values.h"

namespace rimglow::test::texts {

inline const std::string kHead =
    "Windows Registry Editor Version 5.00\n\n"
    "[HKEY_CURRENT_USER\\Software\\Orvanta\\VELDRIX\\Rimglow]\n";

// The line a value is stored as in the file.
inline std::string lineOf(const NamedValue& value) {
    return platform::formatStoreValueLine(value.name, value.value).value() + "\n";
}

inline std::vector<std::string> linesOf(const std::vector<NamedValue>& values) {
    std::vector<std::string> lines;
    for (const NamedValue& value : values) {
        lines.push_back(lineOf(value));
    }
    return lines;
}

// The stored names in their order, the lines a fresh setup is saved as, and those of a setup
// in which every value differs from its default.
inline const std::vector<std::string> kNames = storedNames();
inline const std::vector<std::string> kDefaultLines = linesOf(kDefaultValues);
inline const std::vector<std::string> kOtherLines = linesOf(kOtherValues);

// The lines from..to, joined.
inline std::string joined(const std::vector<std::string>& lines, std::size_t from = 0,
                          std::size_t to = std::string::npos) {
    std::string text;
    for (std::size_t i = from; i < std::min(to, lines.size()); ++i) {
        text += lines[i];
    }
    return text;
}

}  // namespace rimglow::test::texts
