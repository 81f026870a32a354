#include "platform/posix/file_key_store.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <system_error>
#include <utility>
#include <vector>

#include "common/error.h"
#include "platform/posix/store_file_format.h"
#include "platform/posix/unique_fd.h"

namespace rimglow::platform {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kSoftware = "Software";
constexpr std::string_view kSoftwareKeyPath = "HKEY_CURRENT_USER\\Software";
constexpr std::string_view kStoreFileSuffix = ".reg";
// Below "Software" the vendor and the product are folders; the level below them is a file.
constexpr int kFolderLevelsBelowSoftware = 2;
// A store holds a few small values; a file this large is no store file.
constexpr std::size_t kLargestStoreFile = std::size_t{16} << 20;
constexpr mode_t kNewStoreFileMode = 0600;
constexpr mode_t kNewFolderMode = 0700;

// An exclusive lock on a folder for one read-modify-write of a store file in it, so that two
// copies of the program never lose each other's values. Where the file system offers no
// locks the write goes ahead unlocked; it stays atomic.
class FolderLock {
  public:
    explicit FolderLock(int folderFd) : fd_(folderFd) {
        while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
        }
    }
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;
    ~FolderLock() { ::flock(fd_, LOCK_UN); }

  private:
    int fd_;
};

std::string errorText(int error) {
    return std::error_code(error, std::generic_category()).message();
}

std::string quotedPath(const fs::path& path) {
    return "'" + path.string() + "'";
}

// A name that stands for exactly one entry of a folder.
bool isPlainName(std::string_view name) {
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

UniqueFd openFolder(const fs::path& path) {
    return UniqueFd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

bool isFolder(const fs::path& path) {
    std::error_code ignored;
    return fs::is_directory(path, ignored);
}

bool isFile(const fs::path& path) {
    std::error_code ignored;
    return fs::is_regular_file(path, ignored);
}

bool makeFolder(const fs::path& path) {
    if (::mkdir(path.c_str(), kNewFolderMode) == 0) {
        return true;
    }
    return errno == EEXIST && isFolder(path);
}

bool makeFolders(const fs::path& path) {
    if (isFolder(path)) {
        return true;
    }
    const fs::path parent = path.parent_path();
    if (!parent.empty() && parent != path && !makeFolders(parent)) {
        return false;
    }
    return makeFolder(path);
}

bool writeAll(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t written = ::write(fd, text.data(), text.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        text.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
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

// Writes text into a new hidden file of the folder, flushed to disk, and returns its name;
// nullopt (and no file left behind) when that fails.
std::optional<std::string> writeTemporary(int folder, const std::string& fileName,
                                          std::string_view text, mode_t mode) {
    for (int attempt = 0; attempt < 16; ++attempt) {
        const std::string name = "." + fileName + ".tmp-" + randomSuffix();
        UniqueFd fd(::openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode));
        if (!fd) {
            if (errno == EEXIST) {
                continue;
            }
            return std::nullopt;
        }
        if (writeAll(fd.get(), text) && ::fchmod(fd.get(), mode) == 0 && ::fsync(fd.get()) == 0 &&
            fd.close()) {
            return name;
        }
        ::unlinkat(folder, name.c_str(), 0);
        return std::nullopt;
    }
    return std::nullopt;
}

// Gives the file `from` the name `to` unless `to` exists already.
bool renameWithoutReplacing(int folder, const std::string& from, const std::string& to) {
    if (::renameat2(folder, from.c_str(), folder, to.c_str(), RENAME_NOREPLACE) == 0) {
        return true;
    }
    if (errno != EINVAL && errno != ENOSYS) {
        return false;
    }
    // File systems without RENAME_NOREPLACE: a hard link never replaces either.
    if (::linkat(folder, from.c_str(), folder, to.c_str(), 0) != 0) {
        return false;
    }
    ::unlinkat(folder, from.c_str(), 0);
    return true;
}

// The rename is durable only once the folder itself is on disk.
bool flushFolder(int folder) {
    return ::fsync(folder) == 0 || errno == EINVAL;
}

// Replaces the file by one with the text, atomically: a reader (or a crash) sees either the
// old file or the new one, never a mix. The file keeps its access rights. The new name is on
// disk only once the folder is flushed, which the caller does after its last replacement.
bool replaceFile(int folder, const std::string& fileName, std::string_view text) {
    struct stat old {};
    const mode_t mode = ::fstatat(folder, fileName.c_str(), &old, 0) == 0 ? (old.st_mode & 07777)
                                                                          : kNewStoreFileMode;
    const std::optional<std::string> temporary = writeTemporary(folder, fileName, text, mode);
    if (!temporary) {
        return false;
    }
    if (::renameat(folder, temporary->c_str(), folder, fileName.c_str()) != 0) {
        ::unlinkat(folder, temporary->c_str(), 0);
        return false;
    }
    return true;
}

// Creates the file with the text, atomically; true also when another copy of the program
// created it meanwhile. Never replaces anything.
bool createFile(int folder, const std::string& fileName, std::string_view text) {
    const std::optional<std::string> temporary =
        writeTemporary(folder, fileName, text, kNewStoreFileMode);
    if (!temporary) {
        return false;
    }
    if (!renameWithoutReplacing(folder, *temporary, fileName)) {
        const int error = errno;
        ::unlinkat(folder, temporary->c_str(), 0);
        struct stat existing {};
        return error == EEXIST && ::fstatat(folder, fileName.c_str(), &existing, 0) == 0 &&
               S_ISREG(existing.st_mode);
    }
    return flushFolder(folder);
}

std::string timestamp() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &local);
    return text;
}

// Moves a file aside to <name>.broken-<date>-<time> (numbered if that exists too) and
// returns the new name; nullopt with errno set when it cannot be moved.
std::optional<std::string> moveAside(int folder, const std::string& fileName) {
    const std::string base = fileName + ".broken-" + timestamp();
    for (int number = 1; number < 100; ++number) {
        const std::string name = number == 1 ? base : base + "-" + std::to_string(number);
        if (renameWithoutReplacing(folder, fileName, name)) {
            flushFolder(folder);
            return name;
        }
        if (errno != EEXIST) {
            return std::nullopt;
        }
    }
    return std::nullopt;
}

// A store file that is no store file: keep the user's text and say where it went. The file
// is never rewritten in place, so nothing of it can be lost.
[[noreturn]] void reportUnusable(int folder, const fs::path& path, const std::string& problem) {
    const std::string intro = "Die Einstellungsdatei " + quotedPath(path) + " " + problem;
    if (const std::optional<std::string> aside = moveAside(folder, path.filename().string())) {
        throw Error(intro + ". Sie wurde unverändert als " +
                    quotedPath(path.parent_path() / *aside) +
                    " aufbewahrt; beim Schließen wird eine neue angelegt");
    }
    const int error = errno;
    throw Error(intro + ". Sie konnte nicht beiseitegelegt werden (" + errorText(error) +
                ") und bleibt unverändert");
}

// The text of the file, or the errno of the failure (EFBIG for a file too large).
std::pair<std::optional<std::string>, int> readFile(int folder, const std::string& fileName) {
    UniqueFd fd(::openat(folder, fileName.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) {
        return {std::nullopt, errno};
    }
    std::string text;
    char buffer[8192];
    for (;;) {
        const ssize_t count = ::read(fd.get(), buffer, sizeof buffer);
        if (count < 0) {
            if (errno == EINTR) {
                continue;
            }
            return {std::nullopt, errno};
        }
        if (count == 0) {
            return {std::move(text), 0};
        }
        text.append(buffer, static_cast<std::size_t>(count));
        if (text.size() > kLargestStoreFile) {
            return {std::nullopt, EFBIG};
        }
    }
}

// The parsed store file, or nullopt with the errno when it cannot be opened (missing, no
// access). A file that cannot be read raises an error; one that cannot be parsed is moved
// aside and raises an error.
std::pair<std::optional<StoreDocument>, int> readStore(int folder, const fs::path& path,
                                                       std::string_view keyPath) {
    auto [text, error] = readFile(folder, path.filename().string());
    if (!text) {
        if (error == ENOENT || error == EACCES || error == EPERM) {
            return {std::nullopt, error};
        }
        if (error == EFBIG) {
            reportUnusable(folder, path, "ist zu groß (über 16 MiB)");
        }
        throw Error("Die Einstellungsdatei " + quotedPath(path) +
                    " kann nicht gelesen werden: " + errorText(error));
    }
    std::variant<StoreDocument, StoreParseError> parsed = parseStoreFile(*text, keyPath);
    if (const auto* failure = std::get_if<StoreParseError>(&parsed)) {
        reportUnusable(
            folder, path,
            "ist in Zeile " + std::to_string(failure->line) + " fehlerhaft: " + failure->reason);
    }
    return {std::move(std::get<StoreDocument>(parsed)), 0};
}

// The key held in a store file: its values, and no subkeys.
class StoreFileKey final : public setup::Key {
  public:
    // nullptr when the file cannot be opened for reading and writing.
    static std::unique_ptr<setup::Key> open(const fs::path& path, std::string keyPath);

    bool hasSubkey(std::string_view) override { return false; }
    bool createSubkey(std::string_view) override { return false; }
    std::unique_ptr<setup::Key> openSubkey(std::string_view) override { return nullptr; }

    std::optional<setup::StoredValue> query(std::string_view name) override {
        const setup::StoredValue* value = document_.find(name);
        return value ? std::optional<setup::StoredValue>(*value) : std::nullopt;
    }

    bool set(std::string_view name, const setup::StoredValue& value) override;

    // Closing the key makes its writes durable. Each write was atomic already, so a crash
    // before this point loses at most the latest writes, never the file.
    ~StoreFileKey() override {
        if (written_) {
            flushFolder(folder_.get());
        }
    }

  private:
    StoreFileKey(UniqueFd folder, fs::path path, std::string keyPath, StoreDocument document)
        : folder_(std::move(folder)),
          path_(std::move(path)),
          keyPath_(std::move(keyPath)),
          document_(std::move(document)) {}

    UniqueFd folder_;
    fs::path path_;
    std::string keyPath_;
    StoreDocument document_;  // the file as last read or written
    bool written_ = false;
};

std::unique_ptr<setup::Key> StoreFileKey::open(const fs::path& path, std::string keyPath) {
    // A store file that is a link (kept with the user's other configuration files, say) is
    // replaced where it really lies, so that the link survives.
    fs::path target = path;
    std::error_code error;
    if (fs::is_symlink(path, error)) {
        fs::path resolved = fs::canonical(path, error);
        if (!error) {
            target = std::move(resolved);
        }
    }
    UniqueFd folder = openFolder(target.parent_path());
    // Full access, as a key is opened: every write replaces the file within its folder.
    if (!folder || ::faccessat(folder.get(), ".", W_OK | X_OK, AT_EACCESS) != 0) {
        return nullptr;
    }
    auto [document, readError] = readStore(folder.get(), target, keyPath);
    if (!document) {
        StoreDocument empty(keyPath);
        if (readError != ENOENT ||
            !createFile(folder.get(), target.filename().string(), empty.text())) {
            return nullptr;
        }
        document = std::move(empty);
    }
    return std::unique_ptr<setup::Key>(new StoreFileKey(std::move(folder), std::move(target),
                                                        std::move(keyPath), std::move(*document)));
}

// Every write reads the file again under the folder's lock and replaces it as a whole, so
// that values another copy of the program (or the user) wrote since the key was opened stay.
bool StoreFileKey::set(std::string_view name, const setup::StoredValue& value) {
    const FolderLock lock(folder_.get());
    auto [current, readError] = readStore(folder_.get(), path_, keyPath_);
    if (!current) {
        if (readError != ENOENT) {
            return false;
        }
        current.emplace(keyPath_);
    }
    if (!current->set(name, value) ||
        !replaceFile(folder_.get(), path_.filename().string(), current->text())) {
        return false;
    }
    document_ = std::move(*current);
    written_ = true;
    return true;
}

// A key that is a folder: it holds no values; its subkeys are folders down to the product
// level, and store files below that.
class FolderKey final : public setup::Key {
  public:
    FolderKey(fs::path path, std::string keyPath, int folderLevelsBelow)
        : path_(std::move(path)),
          keyPath_(std::move(keyPath)),
          folderLevelsBelow_(folderLevelsBelow) {}

    bool hasSubkey(std::string_view name) override {
        return isPlainName(name) &&
               (holdsFolders() ? isFolder(subkeyPath(name)) : isFile(subkeyPath(name)));
    }

    bool createSubkey(std::string_view name) override {
        if (!isPlainName(name)) {
            return false;
        }
        if (holdsFolders()) {
            return makeFolder(subkeyPath(name));
        }
        if (isFile(subkeyPath(name))) {
            return true;
        }
        const UniqueFd folder = openFolder(path_);
        return folder && createFile(folder.get(), subkeyPath(name).filename().string(),
                                    StoreDocument(subkeyKeyPath(name)).text());
    }

    std::unique_ptr<setup::Key> openSubkey(std::string_view name) override {
        if (!hasSubkey(name) && !createSubkey(name)) {
            return nullptr;
        }
        if (!holdsFolders()) {
            return StoreFileKey::open(subkeyPath(name), subkeyKeyPath(name));
        }
        if (!openFolder(subkeyPath(name))) {
            return nullptr;
        }
        return std::make_unique<FolderKey>(subkeyPath(name), subkeyKeyPath(name),
                                           folderLevelsBelow_ - 1);
    }

    std::optional<setup::StoredValue> query(std::string_view) override { return std::nullopt; }
    bool set(std::string_view, const setup::StoredValue&) override { return false; }

  private:
    bool holdsFolders() const { return folderLevelsBelow_ > 0; }

    fs::path subkeyPath(std::string_view name) const {
        return holdsFolders() ? path_ / name
                              : path_ / (std::string(name) + std::string(kStoreFileSuffix));
    }

    std::string subkeyKeyPath(std::string_view name) const {
        return keyPath_ + "\\" + std::string(name);
    }

    fs::path path_;
    std::string keyPath_;
    int folderLevelsBelow_;
};

}  // namespace

std::filesystem::path userConfigHome() {
    if (const char* configHome = std::getenv("XDG_CONFIG_HOME");
        configHome != nullptr && configHome[0] == '/') {
        return configHome;
    }
    std::string home;
    if (const char* variable = std::getenv("HOME"); variable != nullptr) {
        home = variable;
    }
    if (home.empty()) {
        const long suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
        std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 16384);
        passwd entry{};
        passwd* found = nullptr;
        if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 &&
            found != nullptr && found->pw_dir != nullptr) {
            home = found->pw_dir;
        }
    }
    if (home.empty()) {
        return {};
    }
    return fs::path(home) / ".config";
}

FileKeyStore::FileKeyStore(std::filesystem::path configHome) : configHome_(std::move(configHome)) {}

std::unique_ptr<setup::Key> FileKeyStore::openUserKey(std::string_view name) {
    if (name != kSoftware || configHome_.empty() || !makeFolders(configHome_) ||
        !openFolder(configHome_)) {
        return nullptr;
    }
    return std::make_unique<FolderKey>(configHome_, std::string(kSoftwareKeyPath),
                                       kFolderLevelsBelowSoftware);
}

}  // namespace rimglow::platform
