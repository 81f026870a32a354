/*
 * Checks the store file's text format: how a single value line is formatted, how a whole file is
 * parsed into a StoreDocument, and how the document's find, set and text work. A shared table of
 * cases pins down the written line for each value type, and the same table is then put through
 * set, text and parse to show that each line reads back as the same value. The parsed helper turns
 * a parse error into a test failure and returns an empty document, so a test can go on. Other
 * tests show that the reader is looser than the writer, that an untouched document returns its
 * text exactly, that edits change lines in place, and that each refused file is reported with the
 * number of the offending line.
 */
#include "platform/posix/store_file_format.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace rimglow::platform {
namespace {

using setup::StoredValue;

// Every document in these tests is bound to this key. Because the key line is matched ignoring
// case, a file whose key line spells SOFTWARE in capitals is still accepted.
constexpr std::string_view kKey = "HKEY_CURRENT_USER\\Software\\Orvanta\\VELDRIX\\Rimglow";
// The text of a document that holds no values yet: a header line, a blank line and the key line.
const std::string kHead =
    "Windows Registry Editor Version 5.00\n\n"
    "[HKEY_CURRENT_USER\\Software\\Orvanta\\VELDRIX\\Rimglow]\n";

// Copies the bytes exactly as given. Callers pass an explicit length so that embedded and trailing
// zero bytes are kept; a plain literal converted to string_view would stop at the first zero.
StoredValue bytes(std::uint32_t type, std::string_view data) {
    return {type, std::vector<std::uint8_t>(data.begin(), data.end())};
}

// Type 4 with the value in little-endian order. For example, dword(100) gives the bytes
// 64,00,00,00, and 0xFFFFFFFB gives fb,ff,ff,ff, which is written as dword:fffffffb.
StoredValue dword(std::uint32_t value) {
    return {4,
            {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
             static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)}};
}

StoreDocument parsed(std::string_view text) {
    auto result = parseStoreFile(text, kKey);
    // A parse error becomes a test failure that shows the line, the reason and the whole text.
    if (const auto* error = std::get_if<StoreParseError>(&result)) {
        ADD_FAILURE() << "line " << error->line << ": " << error->reason << "\n" << text;
        // An empty document for the same key, so the caller can go on without a second failure
        // from std::get.
        return StoreDocument(kKey);
    }
    return std::get<StoreDocument>(std::move(result));
}

struct FormatCase {
    const char* what;
    std::string name;
    StoredValue value;
    std::string line;
};

const std::vector<FormatCase>& formatCases() {
    // Built once and shared by the next two tests. Type 1 takes the quoted form only when the data
    // ends in one zero byte, holds no other zero byte or line break and is valid UTF-8; any other
    // text data is written as hex(1). Type 4 takes the dword form only with exactly four bytes.
    // Type 3 is written as plain hex, and other type numbers appear in lower-case hex, so 11
    // becomes hex(b). The unnamed value is written as @.
    static const std::vector<FormatCase> cases = {
        {"dword", "Timer interval", dword(100), "\"Timer interval\"=dword:00000064"},
        {"negative dword", "R", dword(0xFFFFFFFBu), "\"R\"=dword:fffffffb"},
        {"text", "IP Address", bytes(1, std::string_view("127.0.0.1\0", 10)),
         "\"IP Address\"=\"127.0.0.1\""},
        {"empty text", "IP Address", bytes(1, std::string_view("\0", 1)), "\"IP Address\"=\"\""},
        {"quotes and backslashes", "a \"b\" \\c",
         bytes(1, std::string_view("C:\\Pfad \"x\"\\\0", 13)),
         "\"a \\\"b\\\" \\\\c\"=\"C:\\\\Pfad \\\"x\\\"\\\\\""},
        {"non-ASCII letters", "Grün", bytes(1, std::string_view("Büro-Lämpchen ☀\0", 20)),
         "\"Grün\"=\"Büro-Lämpchen ☀\""},
        {"unnamed value", "", dword(1), "@=dword:00000001"},
        {"embedded zero byte", "IP Address", bytes(1, std::string_view("ab\0cd\0", 6)),
         "\"IP Address\"=hex(1):61,62,00,63,64,00"},
        {"text without terminator", "T", bytes(1, "ab"), "\"T\"=hex(1):61,62"},
        {"text with a line break", "T", bytes(1, std::string_view("a\nb\0", 4)),
         "\"T\"=hex(1):61,0a,62,00"},
        {"text not UTF-8", "T", bytes(1, std::string_view("\xff\0", 2)), "\"T\"=hex(1):ff,00"},
        {"expandable text", "P", bytes(2, std::string_view("%HOME%\0", 7)),
         "\"P\"=hex(2):25,48,4f,4d,45,25,00"},
        {"binary", "B", bytes(3, "\x01\xab"), "\"B\"=hex:01,ab"},
        {"empty binary", "B", bytes(3, ""), "\"B\"=hex:"},
        {"short dword", "D", bytes(4, "\x28"), "\"D\"=hex(4):28"},
        {"long dword", "D", bytes(4, "12345678"), "\"D\"=hex(4):31,32,33,34,35,36,37,38"},
        {"qword", "Q", bytes(11, "\x01\x02\x03\x04\x05\x06\x07\x08"),
         "\"Q\"=hex(b):01,02,03,04,05,06,07,08"},
        {"type zero", "N", bytes(0, "\x01"), "\"N\"=hex(0):01"},
        {"largest type number", "N", bytes(0xFFFFFFFFu, ""), "\"N\"=hex(ffffffff):"},
    };
    return cases;
}

TEST(StoreFileFormat, FormatsEveryTypeAsTheRegistryExportDoes) {
    for (const auto& c : formatCases()) {
        EXPECT_EQ(formatStoreValueLine(c.name, c.value), c.line) << c.what;
    }
}

TEST(StoreFileFormat, EveryFormattedValueReadsBackExactly) {
    for (const auto& c : formatCases()) {
        StoreDocument document(kKey);
        ASSERT_TRUE(document.set(c.name, c.value)) << c.what;
        const std::string text = document.text();
        // In an empty document the new value's line comes straight after the key line and is ended
        // by a single "\n".
        EXPECT_EQ(text, kHead + c.line + "\n") << c.what;
        const StoreDocument back = parsed(text);
        const StoredValue* value = back.find(c.name);
        ASSERT_NE(value, nullptr) << c.what;
        EXPECT_EQ(*value, c.value) << c.what;
    }
}

// Both formatStoreValueLine (by returning nullopt) and set (by returning false) refuse names with
// a line break, a zero byte, a cut-off UTF-8 sequence or an encoded surrogate. The refused set
// leaves the document exactly as it was.
TEST(StoreFileFormat, NamesThatCannotBeWrittenAreRefused) {
    const std::string names[] = {
        std::string("a\nb"),         std::string("a\rb"),
        std::string("a\0b", 3),      std::string("\xc3"),
        std::string("\xed\xa0\x80"),  // a surrogate
    };
    for (const auto& name : names) {
        EXPECT_EQ(formatStoreValueLine(name, dword(1)), std::nullopt);
        StoreDocument document(kKey);
        EXPECT_FALSE(document.set(name, dword(1)));
        EXPECT_EQ(document.text(), kHead);
    }
}

// The reader accepts more than the writer produces: short dword digits, type words in capitals,
// blanks around "=" and at line ends, indentation, continued hex lines (also with CR LF),
// one-digit bytes, blanks inside hex lists, names in another case, and a last line with no line
// break.
TEST(StoreFileFormat, ReadsTheForms) {
    const struct {
        const char* what;
        std::string lines;
        std::string name;
        StoredValue value;
    } cases[] = {
        {"short dword", "\"D\"=dword:1e\n", "D", dword(30)},
        {"upper case", "\"D\"=DWORD:0000001E\n", "D", dword(30)},
        {"blanks around =", "\"D\" = dword:1e  \n", "D", dword(30)},
        {"indented", "  \"D\"=dword:1e\n", "D", dword(30)},
        {"unnamed", "@=\"x\"\n", "", bytes(1, std::string_view("x\0", 2))},
        {"wrapped hex", "\"B\"=hex:01,02,\\\n  03,04\n", "B", bytes(3, "\x01\x02\x03\x04")},
        {"wrapped twice", "\"B\"=hex(7):01,\\\n  02,\\\n  03\n", "B", bytes(7, "\x01\x02\x03")},
        {"wrapped with CR LF", "\"B\"=hex:01,\\\r\n  02\r\n", "B", bytes(3, "\x01\x02")},
        {"single hex digits", "\"B\"=hex:1,a\n", "B", bytes(3, "\x01\x0a")},
        {"blanks in hex", "\"B\"=hex: 01 , 02\n", "B", bytes(3, "\x01\x02")},
        {"escapes", "\"\\\\\"=\"\\\"\"\n", "\\", bytes(1, std::string_view("\"\0", 2))},
        {"tab in text", "\"T\"=\"a\tb\"\n", "T", bytes(1, std::string_view("a\tb\0", 4))},
        {"name in other case", "\"timer INTERVAL\"=dword:28\n", "Timer interval", dword(40)},
        {"without final line break", "\"D\"=dword:1", "D", dword(1)},
    };
    for (const auto& c : cases) {
        const StoreDocument document = parsed(kHead + c.lines);
        const StoredValue* value = document.find(c.name);
        ASSERT_NE(value, nullptr) << c.what;
        EXPECT_EQ(*value, c.value) << c.what;
    }
}

// An unchanged document returns its text byte for byte, including a byte order mark, CR LF line
// breaks, comments, blank lines and a key line with blanks around it.
TEST(StoreFileFormat, KeepsTheTextOfAFileItDoesNotChange) {
    const std::string texts[] = {
        kHead,
        kHead + "\"R\"=dword:00000005\n\n; a comment\n\"B\"=hex:01,\\\n      02\n\n",
        "\xEF\xBB\xBFWindows Registry Editor Version 5.00\r\n\r\n"
        "[HKEY_CURRENT_USER\\SOFTWARE\\Orvanta\\VELDRIX\\Rimglow]\r\n\"R\"=dword:5\r\n",
        "Windows Registry Editor Version 5.00\n; exported by hand\n\n"
        "  [HKEY_CURRENT_USER\\Software\\Orvanta\\VELDRIX\\Rimglow]  \n",
    };
    for (const auto& text : texts) {
        EXPECT_EQ(parsed(text).text(), text);
    }
}

// "a" replaces "A" at its place and takes the new spelling. "B" keeps its place but changes type.
// "New" is set before "B", yet it ends up after "B", because added lines follow the last value
// line. They go before the blank line and the trailing comment, not at the end of the file.
TEST(StoreFileFormat, SettingReplacesInPlaceAndAddsAfterTheLastValue) {
    StoreDocument document = parsed(kHead +
                                    "; first\n\"A\"=dword:00000001\n\"Other\"=hex(7):41,\\\n"
                                    "  00\n\"B\"=\"b\"\n\n; trailing comment\n");
    ASSERT_TRUE(document.set("a", dword(2)));  // names ignore case
    ASSERT_TRUE(document.set("New", dword(3)));
    ASSERT_TRUE(document.set("B", dword(4)));
    EXPECT_EQ(document.text(), kHead +
                                   "; first\n\"a\"=dword:00000002\n\"Other\"=hex(7):41,\\\n"
                                   "  00\n\"B\"=dword:00000004\n\"New\"=dword:00000003\n\n"
                                   "; trailing comment\n");
}

// The added line uses the file's CR LF, and the last line, which had no line break, gets one
// before the new line.
TEST(StoreFileFormat, AddedLinesFollowTheFilesLineBreaks) {
    StoreDocument document = parsed(
        "Windows Registry Editor Version 5.00\r\n\r\n"
        "[HKEY_CURRENT_USER\\Software\\Orvanta\\VELDRIX\\Rimglow]\r\n\"A\"=dword:1");
    ASSERT_TRUE(document.set("B", dword(2)));
    EXPECT_EQ(document.text(),
              "Windows Registry Editor Version 5.00\r\n\r\n"
              "[HKEY_CURRENT_USER\\Software\\Orvanta\\VELDRIX\\Rimglow]\r\n\"A\"=dword:1\r\n"
              "\"B\"=dword:00000002\r\n");
}

// Line numbers start at 1 with the header. kHead takes three lines, so the first value line is 4.
// An error found only at the end of the text names the last line: an empty file gives 1, a file
// with no key line gives 2. A duplicate, found by comparing names ignoring case, is reported at
// its second occurrence. A continuation that is missing or wrong is reported at the line that
// should continue the value.
TEST(StoreFileFormat, RefusesTextThatIsNoStoreFileNamingTheLine) {
    const struct {
        const char* what;
        std::string text;
        std::size_t line;
    } cases[] = {
        {"empty file", "", 1},
        {"other header", "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Orvanta\\VELDRIX\\Rimglow]\n",
         1},
        {"no key line", "Windows Registry Editor Version 5.00\n\n", 2},
        {"other key",
         "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\Software\\Other]\n", 3},
        {"value before the key", "Windows Registry Editor Version 5.00\n\"R\"=dword:1\n", 2},
        {"second key", kHead + "\"R\"=dword:1\n[HKEY_CURRENT_USER\\Software]\n", 5},
        {"deleted key", kHead + "[-HKEY_CURRENT_USER\\Software]\n", 4},
        {"no quotes", kHead + "R=dword:1\n", 4},
        {"no =", kHead + "\"R\" dword:1\n", 4},
        {"unterminated name", kHead + "\"R=dword:1\n", 4},
        {"unterminated text", kHead + "\"R\"=\"abc\n", 4},
        {"unknown escape", kHead + "\"R\"=\"a\\nb\"\n", 4},
        {"text after text", kHead + "\"R\"=\"a\"b\n", 4},
        {"deletion", kHead + "\"R\"=-\n", 4},
        {"unknown type", kHead + "\"R\"=qword:1\n", 4},
        {"nine dword digits", kHead + "\"R\"=dword:000000001\n", 4},
        {"dword without digits", kHead + "\"R\"=dword:\n", 4},
        {"dword with text", kHead + "\"R\"=dword:1x\n", 4},
        {"bad byte", kHead + "\"R\"=hex:01,zz\n", 4},
        {"three-digit byte", kHead + "\"R\"=hex:012\n", 4},
        {"double comma", kHead + "\"R\"=hex:01,,02\n", 4},
        {"trailing comma", kHead + "\"R\"=hex:01,\n", 4},
        {"no type number", kHead + "\"R\"=hex():01\n", 4},
        {"type number too long", kHead + "\"R\"=hex(100000000):01\n", 4},
        {"unclosed type", kHead + "\"R\"=hex(4:01\n", 4},
        {"continuation at the end", kHead + "\"R\"=dword:1\n\"B\"=hex:01,\\\n", 5},
        {"bad continuation", kHead + "\"B\"=hex:01,\\\n\"R\"=dword:1\n", 5},
        {"text after backslash", kHead + "\"B\"=hex:01,\\ x\n02\n", 4},
        {"duplicate", kHead + "\"R\"=dword:1\n\"G\"=dword:1\n\"r\"=dword:2\n", 6},
        {"duplicate unnamed", kHead + "@=dword:1\n\"\"=dword:2\n", 5},
        {"invalid UTF-8", kHead + "\"R\"=dword:1\n\"\xc3\x28\"=dword:1\n", 5},
        {"overlong UTF-8", kHead + "\"\xc0\xaf\"=dword:1\n", 4},
        {"zero byte", kHead + std::string("\"R\"=\"a\0b\"\n", 10), 4},
        {"stray text", kHead + "\"R\"=dword:1\n\ngarbage\n", 6},
        {"carriage return inside a line", kHead + "\"a\rb\"=dword:1\r\n", 4},
    };
    for (const auto& c : cases) {
        const auto result = parseStoreFile(c.text, kKey);
        const auto* error = std::get_if<StoreParseError>(&result);
        ASSERT_NE(error, nullptr) << c.what;
        EXPECT_EQ(error->line, c.line) << c.what << ": " << error->reason;
        EXPECT_FALSE(error->reason.empty()) << c.what;
    }
}

}  // namespace
}  // namespace rimglow::platform
