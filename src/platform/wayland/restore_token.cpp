#include "platform/wayland/restore_token.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <system_error>

namespace rimglow::platform::wayland {

namespace {

// Tokens are short printable words (a UUID on the desktops seen); anything longer or with
// other characters is not one.
constexpr std::size_t kMaxTokenLength = 512;

bool isTokenCharacter(char c) {
    return c > ' ' && c < 0x7F;
}

bool writeAll(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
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
    const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) {
        return {};
    }
    struct stat info {};
    std::array<char, kMaxTokenLength + 2> buffer{};
    ssize_t length = -1;
    if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
        length = read(fd, buffer.data(), buffer.size());
    }
    close(fd);
    if (length <= 0) {
        return {};
    }
    std::string token(buffer.data(), static_cast<std::size_t>(length));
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
    std::error_code error;
    std::filesystem::create_directories(file.parent_path(), error);
    if (error) {
        return false;
    }
    const std::filesystem::path temporary =
        file.parent_path() / ("." + file.filename().string() + ".tmp-" + std::to_string(getpid()));
    const int fd =
        open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        return false;
    }
    const bool written = writeAll(fd, token + "\n") && fsync(fd) == 0;
    const bool closed = close(fd) == 0;
    if (!written || !closed || rename(temporary.c_str(), file.c_str()) != 0) {
        unlink(temporary.c_str());
        return false;
    }
    return true;
}

}  // namespace rimglow::platform::wayland
