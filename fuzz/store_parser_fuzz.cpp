// libFuzzer target for the store file reader. Whatever the bytes, reading them must either
// fail with a reason and a line inside the text, or give a document that writes back the
// text exactly, whose every value can be written again and reads back as the same value.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <variant>

#include "platform/posix/store_file_format.h"

namespace {

using rimglow::platform::StoreDocument;
using rimglow::platform::StoreParseError;

constexpr std::string_view kKey = "HKEY_CURRENT_USER\\Software\\Orvanta\\VELDRIX\\Rimglow";

void check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

std::size_t lineCount(std::string_view text) {
    std::size_t lines = 0;
    for (const char c : text) {
        lines += c == '\n' ? 1 : 0;
    }
    return lines + (text.empty() || text.back() != '\n' ? 1 : 0);
}

StoreDocument parsedOrAbort(std::string_view text) {
    auto result = rimglow::platform::parseStoreFile(text, kKey);
    check(std::holds_alternative<StoreDocument>(result));
    return std::get<StoreDocument>(std::move(result));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto result = rimglow::platform::parseStoreFile(text, kKey);
    if (const auto* error = std::get_if<StoreParseError>(&result)) {
        check(error->line >= 1 && error->line <= lineCount(text));
        check(!error->reason.empty());
        return 0;
    }
    const StoreDocument& document = std::get<StoreDocument>(result);

    // Unchanged, the file is written back as it was read (a last line gets its line break).
    const std::string written = document.text();
    check(written.starts_with(text));
    const std::string_view added = std::string_view(written).substr(text.size());
    check(added.empty() ? text.empty() || text.back() == '\n' : added == "\n" || added == "\r\n");

    // Writing every value again changes no value.
    StoreDocument rewritten = parsedOrAbort(written);
    for (const auto& entry : document.entries()) {
        if (entry.name) {
            check(rewritten.set(*entry.name, entry.value));
        }
    }
    const StoreDocument reread = parsedOrAbort(rewritten.text());
    for (const auto& entry : document.entries()) {
        if (entry.name) {
            const auto* value = reread.find(*entry.name);
            check(value != nullptr && *value == entry.value);
        }
    }
    return 0;
}
