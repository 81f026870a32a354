#include "platform/wayland/restore_token.h"

#include <fcntl.h>

#include <cstdlib>

#include "platform/posix/atomic_file.h"

namespace rimglow::platform::wayland {

namespace {

// Tokens are short printable words (a UUID on the desktops seen); anything longer or with
// other characters is not one.
constexpr std::size_t kMaxTokenLength = 512;
// The token lets its holder record the screen without asking: the user's alone.
constexpr mode_t kTokenFileMode = 0600;
constexpr mode_t kNewFolderMode = 0700;

bool isTokenCharacter(char c) {
    return c > ' ' && c < 0x7F;
}

}  // namespace

std::filesystem::path defaultTokenFile() {
    std::filesystem::path base;
    if (const char* state = std::getenv("XDG_STATE_HOME"); state != nullptr && state[0] == '/') {
        base = state;
    } else if (const char* home = std::getenv("HOME"); home != nullptr && home[0] != '\0') {
        base = std::filesystem::path(home) / ".local" / "state";
    } else {
        return {};
    }
    return base / "Orvanta" / "VELDRIX" / "Rimglow.screencast-token";
}

std::string loadRestoreToken(const std::filesystem::path& file) {
    if (file.empty()) {
        return {};
    }
    std::string token;
    // One byte more than a token and its line end: a longer file holds no token.
    if (readFile(AT_FDCWD, file.string(), kMaxTokenLength + 2, token) != 0) {
        return {};
    }
    while (!token.empty() && (token.back() == '\n' || token.back() == '\r')) {
        token.pop_back();
    }
    if (token.empty() || token.size() > kMaxTokenLength) {
        return {};
    }
    for (const char c : token) {
        if (!isTokenCharacter(c)) {
            return {};
        }
    }
    return token;
}

bool saveRestoreToken(const std::filesystem::path& file, const std::string& token) {
    if (file.empty() || token.empty() || token.size() > kMaxTokenLength) {
        return false;
    }
    for (const char c : token) {
        if (!isTokenCharacter(c)) {
            return false;
        }
    }
    // As the setup's store file: a new file renamed over the old, under the folder's lock,
    // so that a crash or a second copy of the program never leaves half a token.
    std::filesystem::path failed;
    if (makeFolders(file.parent_path(), kNewFolderMode, failed) != 0) {
        return false;
    }
    const UniqueFd folder = openFolder(file.parent_path());
    if (!folder) {
        return false;
    }
    const std::string name = file.filename().string();
    const FolderLock lock(folder.get());
    removeLeftovers(folder.get(), name);
    return replaceFile(folder.get(), name, token + "\n", kTokenFileMode) == 0 &&
           flushFolder(folder.get()) == 0;
}

}  // namespace rimglow::platform::wayland
