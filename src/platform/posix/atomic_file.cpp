#include "platform/posix/atomic_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <optional>
#include <system_error>
#include <vector>

namespace rimglow::platform {
namespace {

namespace fs = std::filesystem;

bool isFolder(const fs::path& path) {
    std::error_code ignored;
    return fs::is_directory(path, ignored);
}

int writeAll(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t written = ::write(fd, text.data(), text.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errno;
        }
        text.remove_prefix(static_cast<std::size_t>(written));
    }
    return 0;
}

// A name for the temporary file. Clashes are harmless (it is created with O_EXCL and another
// name is tried), so when the kernel has no random bytes to give, the time and the process id
// serve; std::random_device would throw there and turn a save into an English error.
std::string randomSuffix() {
    std::uint64_t bits = 0;
    if (getrandom(&bits, sizeof bits, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bits)) {
        static std::uint64_t counter = 0;
        timespec now{};
        clock_gettime(CLOCK_REALTIME, &now);
        bits = (static_cast<std::uint64_t>(now.tv_nsec) << 20) ^
               (static_cast<std::uint64_t>(getpid()) << 40) ^ ++counter;
    }
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(bits));
    return text;
}

constexpr std::size_t kSuffixDigits = 16;

std::string temporaryPrefix(const std::string& fileName) {
    return "." + fileName + ".tmp-";
}

bool isTemporaryName(std::string_view name, std::string_view prefix) {
    if (!name.starts_with(prefix) || name.size() != prefix.size() + kSuffixDigits) {
        return false;
    }
    return name.substr(prefix.size()).find_first_not_of("0123456789abcdef") ==
           std::string_view::npos;
}

// A hidden file of the folder that holds the next text of a file. Its writer holds a lock on
// it until the file has its final name or is gone, so that a writer can tell the leftovers of
// a killed one (nobody holds their lock) from the file of a running one.
struct Temporary {
    std::string name;
    UniqueFd fd;
};

// Writes text into a new temporary file, flushed to disk; no file is left behind on failure.
int writeTemporary(int folder, const std::string& fileName, std::string_view text, mode_t mode,
                   Temporary& temporary) {
    for (int attempt = 0; attempt < 16; ++attempt) {
        temporary.name = temporaryPrefix(fileName) + randomSuffix();
        temporary.fd.reset(::openat(folder, temporary.name.c_str(),
                                    O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode));
        if (!temporary.fd) {
            if (errno == EEXIST) {
                continue;
            }
            return errno;
        }
        ::flock(temporary.fd.get(), LOCK_EX | LOCK_NB);
        int error = writeAll(temporary.fd.get(), text);
        if (error == 0 && ::fchmod(temporary.fd.get(), mode) != 0) {
            error = errno;
        }
        if (error == 0 && ::fsync(temporary.fd.get()) != 0) {
            error = errno;
        }
        if (error == 0) {
            return 0;
        }
        ::unlinkat(folder, temporary.name.c_str(), 0);
        temporary.fd.reset();
        return error;
    }
    return EEXIST;
}

// Gives the file `from` the name `to` unless `to` exists already.
int renameWithoutReplacing(int folder, const std::string& from, const std::string& to) {
    if (::renameat2(folder, from.c_str(), folder, to.c_str(), RENAME_NOREPLACE) == 0) {
        return 0;
    }
    if (errno != EINVAL && errno != ENOSYS) {
        return errno;
    }
    // File systems without RENAME_NOREPLACE: a hard link never replaces either.
    if (::linkat(folder, from.c_str(), folder, to.c_str(), 0) != 0) {
        return errno;
    }
    ::unlinkat(folder, from.c_str(), 0);
    return 0;
}

std::string timestamp() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &local);
    return text;
}

}  // namespace

FolderLock::FolderLock(int folderFd) : fd_(folderFd) {
    while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
    }
}

FolderLock::~FolderLock() {
    ::flock(fd_, LOCK_UN);
}

UniqueFd openFolder(const fs::path& path) {
    return UniqueFd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

int makeFolder(const fs::path& path, mode_t mode) {
    if (::mkdir(path.c_str(), mode) == 0) {
        return 0;
    }
    const int error = errno;
    return error == EEXIST && isFolder(path) ? 0 : error;
}

int makeFolders(const fs::path& path, mode_t mode, fs::path& failed) {
    if (isFolder(path)) {
        return 0;
    }
    const fs::path parent = path.parent_path();
    if (!parent.empty() && parent != path) {
        if (const int error = makeFolders(parent, mode, failed); error != 0) {
            return error;
        }
    }
    const int error = makeFolder(path, mode);
    if (error != 0) {
        failed = path;
    }
    return error;
}

mode_t modeOr(int folder, const std::string& fileName, mode_t fallback) {
    struct stat old {};
    return ::fstatat(folder, fileName.c_str(), &old, 0) == 0 ? (old.st_mode & 07777) : fallback;
}

int replaceFile(int folder, const std::string& fileName, std::string_view text, mode_t mode) {
    Temporary temporary;
    if (const int error = writeTemporary(folder, fileName, text, mode, temporary); error != 0) {
        return error;
    }
    if (::renameat(folder, temporary.name.c_str(), folder, fileName.c_str()) != 0) {
        const int error = errno;
        ::unlinkat(folder, temporary.name.c_str(), 0);
        return error;
    }
    return 0;
}

int createFile(int folder, const std::string& fileName, std::string_view text, mode_t mode) {
    const FolderLock lock(folder);
    Temporary temporary;
    if (const int error = writeTemporary(folder, fileName, text, mode, temporary); error != 0) {
        return error;
    }
    if (const int error = renameWithoutReplacing(folder, temporary.name, fileName); error != 0) {
        ::unlinkat(folder, temporary.name.c_str(), 0);
        struct stat existing {};
        return error == EEXIST && ::fstatat(folder, fileName.c_str(), &existing, 0) == 0 &&
                       S_ISREG(existing.st_mode)
                   ? 0
                   : error;
    }
    return flushFolder(folder);
}

void removeLeftovers(int folder, const std::string& fileName) {
    const std::string prefix = temporaryPrefix(fileName);
    std::vector<std::string> names;
    {
        DIR* listing = ::fdopendir(::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (listing == nullptr) {
            return;
        }
        while (const dirent* entry = ::readdir(listing)) {
            if (isTemporaryName(entry->d_name, prefix)) {
                names.emplace_back(entry->d_name);
            }
        }
        ::closedir(listing);
    }
    for (const std::string& name : names) {
        const UniqueFd fd(
            ::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        struct stat opened {};
        struct stat named {};
        if (!fd || ::fstat(fd.get(), &opened) != 0 || !S_ISREG(opened.st_mode) ||
            ::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
            continue;
        }
        // Unlinked only while the name still stands for the file whose lock is held.
        if (::fstatat(folder, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
            named.st_dev == opened.st_dev && named.st_ino == opened.st_ino) {
            ::unlinkat(folder, name.c_str(), 0);
        }
    }
}

int flushFolder(int folder) {
    return ::fsync(folder) == 0 || errno == EINVAL ? 0 : errno;
}

int moveAside(int folder, const std::string& fileName, std::string& newName) {
    const std::string base = fileName + ".broken-" + timestamp();
    int error = EEXIST;
    for (int number = 1; number < 100 && error == EEXIST; ++number) {
        const std::string name = number == 1 ? base : base + "-" + std::to_string(number);
        error = renameWithoutReplacing(folder, fileName, name);
        if (error == 0) {
            flushFolder(folder);
            newName = name;
        }
    }
    return error;
}

int readFile(int folder, const std::string& fileName, std::size_t largest, std::string& text) {
    // No link is followed here (the caller has resolved the path), and nothing waits for a
    // writer should a named pipe have taken the file's place.
    const UniqueFd fd(
        ::openat(folder, fileName.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!fd) {
        return errno;
    }
    struct stat opened {};
    if (::fstat(fd.get(), &opened) != 0) {
        return errno;
    }
    if (!S_ISREG(opened.st_mode)) {
        return ENODEV;
    }
    text.clear();
    char buffer[8192];
    for (;;) {
        const ssize_t count = ::read(fd.get(), buffer, sizeof buffer);
        if (count < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errno;
        }
        if (count == 0) {
            return 0;
        }
        text.append(buffer, static_cast<std::size_t>(count));
        if (text.size() > largest) {
            return EFBIG;
        }
    }
}

}  // namespace rimglow::platform
