/*
 * Converts text between UTF-8 and the two Windows encodings with the usual two calls: the first,
 * without a buffer, returns the length needed, and the second fills a buffer of exactly that size.
 * Texts longer than int can count are refused. toWide and toAnsi report failure as nullopt, while
 * toUtf8 returns an empty string, so there an empty input and a failure look the same.
 */
#include "common/win32/wide_text.h"

#include <windows.h>

#include <climits>

namespace rimglow {

namespace {

// The conversion functions count in int; longer texts are never met here (captions, host
// names, registry texts), and are refused rather than cut.
bool fitsInt(std::size_t size) {
    return size <= static_cast<std::size_t>(INT_MAX);
}

}  // namespace

std::optional<std::wstring> toWide(std::string_view utf8) {
    // A zero-length conversion call returns 0, which the needed <= 0 test would take as failure,
    // so an empty text is answered here.
    if (utf8.empty()) {
        return std::wstring();
    }
    if (!fitsInt(utf8.size())) {
        return std::nullopt;
    }
    const int length = static_cast<int>(utf8.size());
    const int needed =
        ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), length, nullptr, 0);
    // With MB_ERR_INVALID_CHARS, an invalid UTF-8 sequence makes the size query return 0.
    if (needed <= 0) {
        return std::nullopt;
    }
    std::wstring wide(static_cast<std::size_t>(needed), L'\0');
    ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), length, wide.data(), needed);
    return wide;
}

std::string toUtf8(std::wstring_view wide) {
    if (wide.empty() || !fitsInt(wide.size())) {
        return {};
    }
    const int length = static_cast<int>(wide.size());
    const int needed =
        ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), length, nullptr, 0, nullptr, nullptr);
    if (needed <= 0) {
        return {};
    }
    std::string utf8(static_cast<std::size_t>(needed), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), length, utf8.data(), needed, nullptr, nullptr);
    return utf8;
}

std::optional<std::string> toAnsi(std::wstring_view wide) {
    if (wide.empty()) {
        return std::string();
    }
    if (!fitsInt(wide.size())) {
        return std::nullopt;
    }
    const int length = static_cast<int>(wide.size());
    // Set by the conversion when some character has no exact form in the ANSI code page.
    BOOL lossy = FALSE;
    const int needed = ::WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), length,
                                             nullptr, 0, nullptr, &lossy);
    if (needed <= 0 || lossy) {
        return std::nullopt;
    }
    std::string ansi(static_cast<std::size_t>(needed), '\0');
    ::WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), length, ansi.data(), needed,
                          nullptr, &lossy);
    if (lossy) {
        return std::nullopt;
    }
    return ansi;
}

}  // namespace rimglow
