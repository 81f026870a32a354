#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <string_view>
#include <type_traits>

// Names of the cases of parameterized tests. CTest lists each case under its GoogleTest name,
// so a name must be readable, the same on every run and compiler, and unique in its suite.
namespace rimglow::test {

// A text as a case name, which GoogleTest allows letters, digits and '_' only: every run of
// other characters becomes one '_', and a minus sign in front of a number "minus".
inline std::string testNameOf(std::string_view text) {
    std::string name;
    bool gap = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        const bool minus = c == '-' && i + 1 < text.size() &&
                           std::isdigit(static_cast<unsigned char>(text[i + 1])) != 0 &&
                           (i == 0 || std::isalnum(static_cast<unsigned char>(text[i - 1])) == 0);
        if (std::isalnum(c) == 0 && !minus) {
            gap = true;
            continue;
        }
        if (gap && !name.empty()) {
            name += '_';
        }
        gap = false;
        if (minus) {
            name += "minus";
        } else {
            name += static_cast<char>(c);
        }
    }
    return name;
}

template <class Part>
std::string nameText(const Part& part) {
    if constexpr (std::is_arithmetic_v<Part>) {
        return std::to_string(part);
    } else {
        return std::string(part);
    }
}

// The parts joined by '_': caseName("Rgb", 255, 0, -1) is "Rgb_255_0_minus1".
template <class... Parts>
std::string caseName(const Parts&... parts) {
    std::string text;
    ((text += text.empty() ? "" : " ", text += nameText(parts)), ...);
    return testNameOf(text);
}

// A name generator for INSTANTIATE_TEST_SUITE_P: the case as its PrintTo prints it.
struct PrintedName {
    template <class Param>
    std::string operator()(const testing::TestParamInfo<Param>& info) const {
        return testNameOf(testing::PrintToString(info.param));
    }
};

}  // namespace rimglow::test
