#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "setup/key_store.h"

/* The text of a store file: one key of the typed store in the registry's export syntax,

     Windows Registry Editor Version 5.00

     [HKEY_CURRENT_USER\Software\Orvanta\VELDRIX\Rimglow]
     "Timer interval"=dword:00000064
     "IP Address"="127.0.0.1"
     "Other"=hex(7):41,00,\
       00

   in UTF-8. A value line is "Name" (or @ for the unnamed value) = one of: dword:<1 to 8 hex
   digits> (REG_DWORD), "text" (REG_SZ: the text's bytes and one zero byte; \\ and \" are the
   only escapes), hex:<bytes> (REG_BINARY) or hex(<type in hex>):<bytes> for any other type,
   where <bytes> are the value's bytes exactly as stored, in hex pairs separated by commas; a
   line ending in a backslash continues on the next. Blank lines and comment lines (";") are
   kept. The file is kept as written: a value the program never sets keeps its text byte for
   byte, however it was formatted. */
namespace rimglow::platform {

// A piece of the file after the key line: a value, or lines that carry none (blank lines and
// comments), kept for their text.
struct StoreEntry {
    std::string text;                 // the lines exactly as in the file, line breaks included
    std::optional<std::string> name;  // set for a value; "" for the unnamed value
    setup::StoredValue value;         // meaningful only for a value
};

class StoreDocument {
  public:
    // An empty store of the key (e.g. HKEY_CURRENT_USER\Software\Orvanta\VELDRIX\Rimglow).
    explicit StoreDocument(std::string_view keyPath);

    // The value of that name; names compare as the registry compares them (ASCII letters
    // without regard to case).
    const setup::StoredValue* find(std::string_view name) const;
    // Replaces the value of that name in place, or adds it after the last value. False when
    // the name cannot be written in a store file (a line break, a zero byte or no UTF-8).
    bool set(std::string_view name, const setup::StoredValue& value);

    // The whole file text.
    std::string text() const;
    // The pieces after the key line, in file order.
    const std::vector<StoreEntry>& entries() const { return entries_; }

  private:
    friend class StoreFileParser;
    StoreDocument() = default;

    std::string head_;  // everything up to and including the key line
    std::vector<StoreEntry> entries_;
    std::string newline_ = "\n";  // the line break of lines the program adds
};

struct StoreParseError {
    std::size_t line = 0;  // 1-based
    std::string reason;    // user-facing, German like every other text the user reads
};

// Reads a store file of the key keyPath. Any text that is not such a file, in whole or in
// part, is an error naming the first line that is wrong.
std::variant<StoreDocument, StoreParseError> parseStoreFile(std::string_view text,
                                                            std::string_view keyPath);

// The value line for a value (without its line break), or nullopt when the name cannot be
// written. A text is written as "text" when it is UTF-8 without line breaks and ends with
// its only zero byte; any other REG_SZ (an embedded zero byte, no terminator) as hex(1) so
// that its bytes come back exactly.
std::optional<std::string> formatStoreValueLine(std::string_view name,
                                                const setup::StoredValue& value);

}  // namespace rimglow::platform
