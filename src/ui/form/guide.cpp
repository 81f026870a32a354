/*
 * Finds the user's guide for the about text, preferring the copy where the installation puts it
 * and falling back to the build tree's copy. Then it appends the path to the about caption. A
 * filesystem error while probing counts as no file.
 */
#include "ui/form/guide.h"

#include <system_error>

namespace rimglow::ui {

namespace fs = std::filesystem;

namespace {

bool isFile(const fs::path& path) {
    std::error_code error;
    return fs::is_regular_file(path, error);
}

fs::path fromUtf8(std::string_view text) {
    // Copies the bytes into a u8string, so the build-set strings are read as UTF-8 whatever the
    // native narrow encoding is.
    return fs::path(std::u8string(text.begin(), text.end()));
}

}  // namespace

fs::path findGuide(const fs::path& programFolder, const fs::path& installedFromProgram,
                   const fs::path& inBuild) {
    const fs::path installed = (programFolder / installedFromProgram).lexically_normal();
    // A build copy wins only when the installed path is no regular file and the build path is one.
    if (isFile(installed) || inBuild.empty() || !isFile(inBuild)) {
        return installed;
    }
    return inBuild.lexically_normal();
}

fs::path findGuide(const fs::path& programFolder) {
    return findGuide(programFolder, fromUtf8(RIMGLOW_GUIDE_FROM_PROGRAM),
                     fromUtf8(RIMGLOW_GUIDE_IN_BUILD));
}

std::string aboutText(std::string_view caption, const fs::path& guide) {
    fs::path shown = guide;
    shown.make_preferred();  // backslashes on Windows
    const std::u8string path = shown.u8string();
    std::string text(caption);
    text.append(path.begin(), path.end());
    return text;
}

}  // namespace rimglow::ui
