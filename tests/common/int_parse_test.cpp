/*
 * Checks parseInt32 on a table: leading spaces, one sign, any number of leading zeros and the
 * whole int32 range are accepted, while trailing or inner blanks, tabs, hex prefixes, two signs, a
 * lone sign, empty text and values beyond the range give no value.
 */
#include "common/int_parse.h"

#include <gtest/gtest.h>

namespace rimglow {
namespace {

TEST(ParseInt32, AcceptsLeadingBlanksAndASignOnly) {
    const struct {
        const char* text;
        std::optional<std::int32_t> value;
    } cases[] = {
        {"10160", 10160},
        {" 10160", 10160},
        {"   +7", 7},
        {"-0", 0},
        {"-12", -12},
        {"2147483647", 2147483647},
        {"-2147483648", INT32_MIN},
        {"00000000000000000000042", 42},
        {"10160 ", std::nullopt},
        {"2147483648", std::nullopt},
        {"-2147483649", std::nullopt},
        {"99999999999999999999999999", std::nullopt},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"+", std::nullopt},
        {"-", std::nullopt},
        {"abc", std::nullopt},
        {"1a", std::nullopt},
        {"+-1", std::nullopt},
        {"\t5", std::nullopt},
        {"0x10", std::nullopt},
        {"1 2", std::nullopt},
    };
    for (const auto& c : cases) {
        // The quotes make leading and trailing blanks visible in a failure message.
        EXPECT_EQ(parseInt32(c.text), c.value) << '"' << c.text << '"';
    }
}

}  // namespace
}  // namespace rimglow
