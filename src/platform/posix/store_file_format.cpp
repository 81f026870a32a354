/*
 * Reads and writes store files in the registry export syntax, keeping every byte of text it does
 * not change. parseStoreFile splits the text into lines, and StoreFileParser checks each line's
 * characters, keeps the header and key line as the document's head, then turns each following line
 * into an entry; value lines go through ValueReader, which may consume continuation lines. Any
 * parse error is thrown as ParseFailure with a 0-based line and turned into a 1-based
 * StoreParseError at the boundary. StoreDocument holds the head, the entries and the file's line
 * break; set builds new lines with formatStoreValueLine, and text joins the pieces back together.
 */
#include "platform/posix/store_file_format.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <set>

namespace rimglow::platform {
namespace {

constexpr std::string_view kHeader = "Windows Registry Editor Version 5.00";
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr std::string_view kHexDigits = "0123456789abcdef";
// The type numbers as plain 32-bit integers, so they compare directly with the number read from a
// hex(n): prefix.
constexpr std::uint32_t kTypeSz = static_cast<std::uint32_t>(setup::ValueType::Sz);
constexpr std::uint32_t kTypeBinary = static_cast<std::uint32_t>(setup::ValueType::Binary);
constexpr std::uint32_t kTypeDword = static_cast<std::uint32_t>(setup::ValueType::Dword);

// Only 'A' to 'Z' change, so the bytes of multi-byte UTF-8 characters pass through untouched.
char asciiLower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Registry names ignore the case of letters; only ASCII letters are folded here, which is
// what every name the program uses needs.
bool sameName(std::string_view a, std::string_view b) {
    // The four-iterator form of equal returns false when the lengths differ, so "Name" never
    // matches "Names".
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](char x, char y) { return asciiLower(x) == asciiLower(y); });
}

// The key for the duplicate check in run, matching exactly the names that sameName treats as
// equal.
std::string foldedName(std::string_view name) {
    std::string folded(name);
    std::transform(folded.begin(), folded.end(), folded.begin(), asciiLower);
    return folded;
}

bool isValidUtf8(std::string_view text) {
    // The smallest code point each sequence length may carry, indexed by length; a smaller one is
    // an overlong form. Entries 0 and 1 are never read.
    static constexpr std::array<std::uint32_t, 5> kSmallest{0, 0, 0x80, 0x800, 0x10000};
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        std::size_t length = 1;
        std::uint32_t code = lead;
        if (lead >= 0x80) {
            // The lead byte's high bits give the length; its remaining bits start the code.
            length = (lead & 0xE0) == 0xC0   ? 2
                     : (lead & 0xF0) == 0xE0 ? 3
                     : (lead & 0xF8) == 0xF0 ? 4
                                             : 0;
            if (length == 0) {
                return false;
            }
            // Keeps the lead byte's payload bits: the masks are 0x1F, 0x0F and 0x07 for lengths 2,
            // 3 and 4. Example: C3 A9 gives 0x03, then (0x03 << 6) | 0x29 = 0xE9, which passes
            // because it is at least 0x80. C0 80 gives 0, which is below 0x80 and fails.
            code = lead & (0x7Fu >> length);
            // Rejects a sequence cut off by the end of the text before the loop reads past it.
            if (text.size() - i < length) {
                return false;
            }
            for (std::size_t k = 1; k < length; ++k) {
                const auto next = static_cast<unsigned char>(text[i + k]);
                if ((next & 0xC0) != 0x80) {
                    return false;
                }
                code = (code << 6) | (next & 0x3F);
            }
            // Overlong forms, surrogates and numbers beyond Unicode are no UTF-8.
            if (code < kSmallest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
                return false;
            }
        }
        i += length;
    }
    return true;
}

// Text that fits between the quotes of one line.
bool isLineText(std::string_view text) {
    // The view needs an explicit length of 3 because the literal starts with a zero byte and would
    // otherwise be empty.
    return text.find_first_of(std::string_view("\0\r\n", 3)) == std::string_view::npos &&
           isValidUtf8(text);
}

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && isBlank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && isBlank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

int hexValue(char c) {
    // Upper-case digits are folded first, so "FF" and "ff" read the same; any other character
    // gives -1.
    const auto position = kHexDigits.find(asciiLower(c));
    return position == std::string_view::npos ? -1 : static_cast<int>(position);
}

// Escapes only backslash and quote, the inverse of ValueReader::readQuoted, so a name or text read
// back comes out unchanged.
std::string quoted(std::string_view text) {
    std::string result = "\"";
    for (const char c : text) {
        if (c == '\\' || c == '"') {
            result += '\\';
        }
        result += c;
    }
    return result + '"';
}

std::string hexNumber(std::uint32_t number, int digits) {
    // Fills exactly digits places from the right and drops higher bits. Example: (0x64, 8) gives
    // "00000064".
    std::string text(static_cast<std::size_t>(digits), '0');
    for (int i = digits - 1; i >= 0; --i, number >>= 4) {
        text[static_cast<std::size_t>(i)] = kHexDigits[number & 0xF];
    }
    return text;
}

std::string minimalHexNumber(std::uint32_t number) {
    std::string text = hexNumber(number, 8);
    // Strips the leading zeros but keeps the last digit. Example: 0x7 gives "7". For 0,
    // find_first_not_of returns npos, the min picks 7, and the result is "0".
    return text.substr(std::min(text.find_first_not_of('0'), text.size() - 1));
}

// Both views point into the text given to splitLines and stay valid only while that text lives.
struct Line {
    std::string_view content;  // without its line break
    std::string_view raw;      // with it
};

// An empty text gives no lines, and a final '\n' starts no extra empty line. Only a CR directly
// before the LF is stripped, so checkCharacters can still find any other CR in content.
std::vector<Line> splitLines(std::string_view text) {
    std::vector<Line> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        const std::size_t next = end == std::string_view::npos ? text.size() : end + 1;
        std::string_view content = text.substr(start, next - start);
        if (!content.empty() && content.back() == '\n') {
            content.remove_suffix(1);
            if (!content.empty() && content.back() == '\r') {
                content.remove_suffix(1);
            }
        }
        lines.push_back({content, text.substr(start, next - start)});
        start = next;
    }
    return lines;
}

// Thrown from anywhere in parsing and caught only in parseStoreFile, which adds 1 to index.
struct ParseFailure {
    std::size_t index;  // 0-based line
    std::string reason;
};

// Reads one value, which starts on lines[first] and may continue over further lines.
class ValueReader {
  public:
    // Callers use readName, readEquals and readData in that order on one reader. rest_ is what
    // remains unread on the current line.
    ValueReader(const std::vector<Line>& lines, std::size_t first)
        : lines_(lines), index_(first), rest_(trimmed(lines[first].content)) {}

    // The index one past the last line the value used, which is more than first + 1 when hex bytes
    // continued onto further lines.
    std::size_t endIndex() const { return index_ + 1; }

    std::string readName() {
        // '@' gives the empty name. A quoted "" also gives the empty name, so both spellings in
        // one file count as duplicates.
        if (!rest_.empty() && rest_.front() == '@') {
            rest_.remove_prefix(1);
            return {};
        }
        return readQuoted();
    }

    void readEquals() {
        skipBlanks();
        if (rest_.empty() || rest_.front() != '=') {
            fail("'=' nach dem Wertnamen erwartet");
        }
        rest_.remove_prefix(1);
        skipBlanks();
    }

    setup::StoredValue readData() {
        setup::StoredValue value;
        if (!rest_.empty() && rest_.front() == '"') {
            const std::string text = readQuoted();
            // The text's bytes plus a terminating zero byte, the inverse of the REG_SZ test in
            // formatStoreValueLine.
            value = {kTypeSz, {text.begin(), text.end()}};
            value.data.push_back(0);
            expectLineEnd();
        } else if (consume("dword:")) {
            const std::uint32_t number = readHexNumber();
            value = {kTypeDword, {}};
            // Stores the number least significant byte first. Example: dword:00000064 gives 64 00
            // 00 00.
            for (int i = 0; i < 4; ++i) {
                value.data.push_back(static_cast<std::uint8_t>(number >> (8 * i)));
            }
            expectLineEnd();
        } else if (consume("hex:")) {
            value = {kTypeBinary, readHexBytes()};
        } else if (consume("hex(")) {
            value.type = readHexNumber();
            if (!consume("):")) {
                fail("'):' nach der Typnummer erwartet");
            }
            value.data = readHexBytes();
        } else {
            fail("unbekannte Art von Wert (erwartet: \"Text\", dword:, hex: oder hex(n):)");
        }
        return value;
    }

  private:
    [[noreturn]] void fail(std::string reason) const {
        // index_ is the line being read at the time, so an error on a continuation line names that
        // line and not the first line.
        throw ParseFailure{index_, std::move(reason)};
    }

    void skipBlanks() {
        while (!rest_.empty() && isBlank(rest_.front())) {
            rest_.remove_prefix(1);
        }
    }

    void expectLineEnd() {
        skipBlanks();
        if (!rest_.empty()) {
            fail("unerwarteter Text nach dem Wert");
        }
    }

    bool consume(std::string_view word) {
        if (rest_.size() < word.size() || !sameName(rest_.substr(0, word.size()), word)) {
            return false;
        }
        rest_.remove_prefix(word.size());
        return true;
    }

    // "..." with \\ and \" as the only escapes.
    std::string readQuoted() {
        if (rest_.empty() || rest_.front() != '"') {
            fail("'\"' erwartet");
        }
        rest_.remove_prefix(1);
        std::string text;
        while (!rest_.empty() && rest_.front() != '"') {
            if (rest_.front() == '\\') {
                if (rest_.size() < 2 || (rest_[1] != '\\' && rest_[1] != '"')) {
                    fail("ungültiger Rückstrich im Text (nur \\\\ und \\\" sind erlaubt)");
                }
                rest_.remove_prefix(1);
            }
            text += rest_.front();
            rest_.remove_prefix(1);
        }
        if (rest_.empty()) {
            fail("schließendes '\"' fehlt");
        }
        rest_.remove_prefix(1);
        return text;
    }

    std::uint32_t readHexNumber() {
        std::uint32_t number = 0;
        std::size_t digits = 0;
        while (!rest_.empty() && hexValue(rest_.front()) >= 0) {
            // Counts digits before shifting, so a ninth digit fails instead of pushing bits out of
            // the 32-bit number.
            if (++digits > 8) {
                fail("Hexadezimalzahl mit mehr als acht Ziffern");
            }
            number = (number << 4) | static_cast<std::uint32_t>(hexValue(rest_.front()));
            rest_.remove_prefix(1);
        }
        if (digits == 0) {
            fail("Hexadezimalzahl erwartet");
        }
        return number;
    }

    // Bytes as hex pairs separated by commas; a backslash at the end of a line continues the
    // list on the next line, as the registry editor wraps long values.
    std::vector<std::uint8_t> readHexBytes() {
        std::vector<std::uint8_t> bytes;
        bool byteDue = false;  // after a comma
        for (;;) {
            skipBlanks();
            // An empty list after "hex:" is allowed and gives no bytes. A comma at the very end is
            // not.
            if (rest_.empty()) {
                if (byteDue) {
                    fail("Byte nach dem Komma fehlt");
                }
                return bytes;
            }
            if (rest_.front() == '\\') {
                rest_.remove_prefix(1);
                // Nothing may follow the backslash on its line. Because byteDue carries over to
                // the next line, "41,\" followed by an empty line still fails.
                expectLineEnd();
                continueOnNextLine();
                continue;
            }
            bytes.push_back(readHexByte());
            skipBlanks();
            // A backslash directly after a byte, without a comma, is also accepted, and the list
            // goes on with the next line.
            byteDue = !rest_.empty() && rest_.front() == ',';
            if (byteDue) {
                rest_.remove_prefix(1);
            } else if (!rest_.empty() && rest_.front() != '\\') {
                fail("',' zwischen den Bytes erwartet");
            }
        }
    }

    std::uint8_t readHexByte() {
        int value = 0;
        std::size_t digits = 0;
        // Takes at most two digits. Example: "abc" yields 0xab, and the leftover "c" makes
        // readHexBytes fail because it expects a comma.
        while (digits < 2 && !rest_.empty() && hexValue(rest_.front()) >= 0) {
            value = value * 16 + hexValue(rest_.front());
            rest_.remove_prefix(1);
            ++digits;
        }
        if (digits == 0) {
            fail("Byte in Hexadezimalform erwartet");
        }
        return static_cast<std::uint8_t>(value);
    }

    void continueOnNextLine() {
        if (index_ + 1 >= lines_.size()) {
            fail("die Fortsetzungszeile fehlt");
        }
        ++index_;
        // The continuation line is not trimmed here; readHexBytes skips its leading blanks itself.
        rest_ = lines_[index_].content;
    }

    const std::vector<Line>& lines_;
    std::size_t index_;
    std::string_view rest_;
};

}  // namespace

// Reads the file line by line: the header, blank lines or comments, the key line, then
// values, blank lines and comments. Every piece keeps its exact text.
class StoreFileParser {
  public:
    // lines_ holds views into text, so text must outlive the parser and the parsing run.
    StoreFileParser(std::string_view text, std::string_view keyPath)
        : text_(text), keyPath_(keyPath), lines_(splitLines(text)) {}

    StoreDocument run() {
        checkCharacters();
        StoreDocument document;
        const std::size_t keyLine = readHead(document);
        // Folded names already seen. A repeated name is rejected, so find and set never meet two
        // entries for one name.
        std::set<std::string> names;
        for (std::size_t i = keyLine + 1; i < lines_.size();) {
            const std::string_view content = trimmed(lines_[i].content);
            std::size_t end = i + 1;
            StoreEntry entry;
            // Each blank or comment line becomes its own entry without a name, with end left at i
            // + 1.
            if (!content.empty() && (content.front() == '"' || content.front() == '@')) {
                ValueReader reader(lines_, i);
                entry.name = reader.readName();
                reader.readEquals();
                entry.value = reader.readData();
                end = reader.endIndex();
                // foldedName makes "Name" and "NAME" collide, just as sameName treats them as one
                // name.
                if (!names.insert(foldedName(*entry.name)).second) {
                    throw ParseFailure{i, "der Wert \"" + *entry.name + "\" steht mehrfach darin"};
                }
            } else if (!content.empty() && content.front() == '[') {
                throw ParseFailure{i, "die Datei darf nur den Schlüssel [" + std::string(keyPath_) +
                                          "] enthalten"};
            } else if (!content.empty() && content.front() != ';') {
                throw ParseFailure{i, "die Zeile ist weder ein Wert noch ein Kommentar"};
            }
            // Raw lines keep their original breaks and any continuation lines, so text()
            // reproduces them byte for byte.
            for (std::size_t k = i; k < end; ++k) {
                entry.text += lines_[k].raw;
            }
            document.entries_.push_back(std::move(entry));
            i = end;
        }
        endWithLineBreak(document);
        return document;
    }

  private:
    void checkCharacters() const {
        for (std::size_t i = 0; i < lines_.size(); ++i) {
            // content has its trailing CR LF removed already, so any CR found by the next check is
            // not part of a line break.
            if (lines_[i].content.find('\0') != std::string_view::npos) {
                throw ParseFailure{i, "die Zeile enthält ein Nullzeichen"};
            }
            // A carriage return belongs only before the line feed; anywhere else editors
            // and the registry editor disagree on where the line ends.
            if (lines_[i].content.find('\r') != std::string_view::npos) {
                throw ParseFailure{i, "die Zeile enthält ein einzelnes Wagenrücklaufzeichen (CR)"};
            }
            if (!isValidUtf8(lines_[i].content)) {
                throw ParseFailure{i, "die Zeile ist kein gültiger UTF-8-Text"};
            }
        }
    }

    // The header line, then (after blank lines or comments) the key line. Returns the index
    // of the key line.
    std::size_t readHead(StoreDocument& document) const {
        std::string_view first = lines_.empty() ? std::string_view{} : lines_[0].content;
        // The byte order mark is skipped only for this comparison. head_ is cut from text_ and
        // keeps it.
        if (first.starts_with(kByteOrderMark)) {
            first.remove_prefix(kByteOrderMark.size());
        }
        if (trimmed(first) != kHeader) {
            throw ParseFailure{0, "die erste Zeile muss \"" + std::string(kHeader) + "\" lauten"};
        }
        // The header line's break decides the break for every line the program adds later.
        if (lines_[0].raw.ends_with("\r\n")) {
            document.newline_ = "\r\n";
        }
        const std::string expected = "[" + std::string(keyPath_) + "]";
        std::size_t i = 1;
        while (i < lines_.size() &&
               (trimmed(lines_[i].content).empty() || trimmed(lines_[i].content).front() == ';')) {
            ++i;
        }
        // Only blank or comment lines follow the header, so the error names the last line.
        if (i == lines_.size()) {
            throw ParseFailure{i - 1, "die Schlüsselzeile " + expected + " fehlt"};
        }
        if (!sameName(trimmed(lines_[i].content), expected)) {
            throw ParseFailure{i, "die Schlüsselzeile muss " + expected + " lauten"};
        }
        const auto headEnd =
            static_cast<std::size_t>(lines_[i].raw.data() + lines_[i].raw.size() - text_.data());
        document.head_ = std::string(text_.substr(0, headEnd));
        return i;
    }

    // A last line without a line break gets one, so that lines added after it start on a
    // line of their own.
    void endWithLineBreak(StoreDocument& document) const {
        // An empty text never gets here, because readHead has already rejected it.
        if (text_.ends_with('\n')) {
            return;
        }
        std::string& last =
            document.entries_.empty() ? document.head_ : document.entries_.back().text;
        last += document.newline_;
    }

    std::string_view text_;
    std::string_view keyPath_;
    std::vector<Line> lines_;
};

StoreDocument::StoreDocument(std::string_view keyPath)
    : head_(std::string(kHeader) + "\n\n[" + std::string(keyPath) + "]\n") {}

const setup::StoredValue* StoreDocument::find(std::string_view name) const {
    for (const StoreEntry& entry : entries_) {
        // Entries without a name are comments or blank lines and are skipped. Parsing leaves at
        // most one match.
        if (entry.name && sameName(*entry.name, name)) {
            return &entry.value;
        }
    }
    return nullptr;
}

bool StoreDocument::set(std::string_view name, const setup::StoredValue& value) {
    // An unwritable name leaves the document unchanged.
    std::optional<std::string> line = formatStoreValueLine(name, value);
    if (!line) {
        return false;
    }
    // Replacing swaps the whole entry, so the old value's continuation lines go too, and the name
    // takes the caller's spelling.
    StoreEntry entry{*line + newline_, std::string(name), value};
    auto existing = std::find_if(entries_.begin(), entries_.end(), [&](const StoreEntry& e) {
        return e.name && sameName(*e.name, name);
    });
    if (existing != entries_.end()) {
        *existing = std::move(entry);
        return true;
    }
    // After the last value, so that trailing blank lines and comments stay at the end.
    auto lastValue = std::find_if(entries_.rbegin(), entries_.rend(),
                                  [](const StoreEntry& e) { return e.name.has_value(); });
    // base() points just after the last named entry. Example: entries A, blank, comment puts the
    // new value before the blank. With no values at all, rend().base() is begin(), so it goes
    // straight after the key line.
    entries_.insert(lastValue.base(), std::move(entry));
    return true;
}

std::string StoreDocument::text() const {
    std::string text = head_;
    for (const StoreEntry& entry : entries_) {
        text += entry.text;
    }
    return text;
}

std::variant<StoreDocument, StoreParseError> parseStoreFile(std::string_view text,
                                                            std::string_view keyPath) {
    try {
        // run throws ParseFailure on the first bad line.
        return StoreFileParser(text, keyPath).run();
    } catch (const ParseFailure& failure) {
        return StoreParseError{failure.index + 1, failure.reason};
    }
}

std::optional<std::string> formatStoreValueLine(std::string_view name,
                                                const setup::StoredValue& value) {
    if (!isLineText(name)) {
        return std::nullopt;
    }
    std::string line = name.empty() ? "@=" : quoted(name) + "=";
    const std::string_view bytes(reinterpret_cast<const char*>(value.data.data()),
                                 value.data.size());
    // A DWORD with any size other than 4 falls through to hex(4):. Example: 3 bytes give
    // hex(4):01,02,03.
    if (value.type == kTypeDword && bytes.size() == 4) {
        const std::uint32_t number =
            std::uint32_t{value.data[0]} | std::uint32_t{value.data[1]} << 8 |
            std::uint32_t{value.data[2]} << 16 | std::uint32_t{value.data[3]} << 24;
        return line + "dword:" + hexNumber(number, 8);
    }
    if (value.type == kTypeSz && bytes.ends_with('\0') &&
        isLineText(bytes.substr(0, bytes.size() - 1))) {
        return line + quoted(bytes.substr(0, bytes.size() - 1));
    }
    // Example: type 7 gives "hex(7):" and type 0 gives "hex(0):".
    line += value.type == kTypeBinary ? "hex:" : "hex(" + minimalHexNumber(value.type) + "):";
    for (std::size_t i = 0; i < value.data.size(); ++i) {
        // Written on one line, without the continuation lines the parser also accepts.
        line += (i == 0 ? "" : ",") + hexNumber(value.data[i], 2);
    }
    return line;
}

}  // namespace rimglow::platform
