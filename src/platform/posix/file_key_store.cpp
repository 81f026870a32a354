#include "platform/posix/file_key_store.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>
#include <utility>
#include <vector>

#include "common/error.h"
#include "common/posix/unique_fd.h"
#include "platform/posix/atomic_file.h"
#include "platform/posix/store_file_format.h"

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

// The cause of a failed file operation, in the user's language for the causes a user can
// mend; the system's own text for the rest.
std::string errorText(int error) {
    switch (error) {
        case EACCES:
        case EPERM:
            return "keine Berechtigung";
        case ENOSPC:
            return "kein Platz mehr auf dem Datenträger";
        case EDQUOT:
            return "das Speicherkontingent ist erschöpft";
        case EROFS:
            return "das Dateisystem ist schreibgeschützt";
        case ENAMETOOLONG:
            return "der Pfad ist zu lang";
        case EFBIG:
            return "die Datei wäre zu groß";
        default:
            return std::error_code(error, std::generic_category()).message();
    }
}

std::string quotedPath(const fs::path& path) {
    return "'" + path.string() + "'";
}

// A name that stands for exactly one entry of a folder.
bool isPlainName(std::string_view name) {
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

bool isFolder(const fs::path& path) {
    std::error_code ignored;
    return fs::is_directory(path, ignored);
}

bool isFile(const fs::path& path) {
    std::error_code ignored;
    return fs::is_regular_file(path, ignored);
}

enum class Wanted { kFolder, kFile };

std::string kindOf(mode_t mode) {
    if (S_ISDIR(mode)) {
        return "ein Ordner";
    }
    if (S_ISREG(mode)) {
        return "eine Datei";
    }
    if (S_ISFIFO(mode)) {
        return "eine benannte Pipe (FIFO)";
    }
    if (S_ISCHR(mode) || S_ISBLK(mode)) {
        return "ein Gerät";
    }
    if (S_ISSOCK(mode)) {
        return "ein Socket";
    }
    return "ein Eintrag unbekannter Art";
}

bool fits(mode_t mode, Wanted wanted) {
    return wanted == Wanted::kFolder ? S_ISDIR(mode) : S_ISREG(mode);
}

std::string notWanted(Wanted wanted) {
    return wanted == Wanted::kFolder ? "kein Ordner" : "keine Datei";
}

std::string linkText(int folder, const std::string& name) {
    std::vector<char> buffer(4096);
    const ssize_t length = ::readlinkat(folder, name.c_str(), buffer.data(), buffer.size());
    return length > 0 ? std::string(buffer.data(), static_cast<std::size_t>(length)) : "";
}

// What keeps the entry `name` of the folder (shown to the user as `shown`) from serving as a
// folder or a store file, worded for the user ("'<path>' ist ein Ordner und keine Datei");
// nullopt when it can serve or when there is no entry of that name.
std::optional<std::string> obstacle(int folder, const std::string& name, const fs::path& shown,
                                    Wanted wanted) {
    struct stat entry {};
    if (::fstatat(folder, name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0) {
        return std::nullopt;
    }
    if (!S_ISLNK(entry.st_mode)) {
        if (fits(entry.st_mode, wanted)) {
            return std::nullopt;
        }
        return quotedPath(shown) + " ist " + kindOf(entry.st_mode) + " und " + notWanted(wanted);
    }
    struct stat target {};
    if (::fstatat(folder, name.c_str(), &target, 0) != 0) {
        const int error = errno;
        if (error == ELOOP) {
            return quotedPath(shown) +
                   " ist eine Verknüpfung, die im Kreis oder über zu viele Stufen verweist";
        }
        const std::string link =
            quotedPath(shown) + " ist eine Verknüpfung auf " + quotedPath(linkText(folder, name));
        if (error == ENOENT) {
            return link + ", deren Ziel es nicht gibt";
        }
        return link + ", deren Ziel nicht erreichbar ist (" + errorText(error) + ")";
    }
    if (fits(target.st_mode, wanted)) {
        return std::nullopt;
    }
    return quotedPath(shown) + " ist eine Verknüpfung auf " + quotedPath(linkText(folder, name)) +
           ", deren Ziel " + kindOf(target.st_mode) + " ist und " + notWanted(wanted);
}

// A place of the store that cannot be had: "'<path>' kann nicht <done> werden (<cause>)".
[[noreturn]] void throwUnavailable(const fs::path& path, std::string_view done, int error) {
    throw setup::StoreUnavailable(quotedPath(path) + " kann nicht " + std::string(done) +
                                  " werden (" + errorText(error) + ")");
}

// A level that cannot be created: what is in the way, so that the user can mend it and try
// again. openKeyPath puts the designed error in front.
[[noreturn]] void throwNotCreated(const fs::path& path, Wanted wanted, int error) {
    if (std::optional<std::string> why = obstacle(AT_FDCWD, path.string(), path, wanted)) {
        throw setup::StoreUnavailable(*why);
    }
    throwUnavailable(path, "angelegt", error);
}

// Why an entry cannot be written, from its rights or an access check's errno.
std::string notWritable(const fs::path& path, const struct stat& rights, int error) {
    if ((rights.st_mode & 0222) == 0) {
        return quotedPath(path) + " kann nicht beschrieben werden (schreibgeschützt)";
    }
    return quotedPath(path) + " kann nicht beschrieben werden (" + errorText(error) + ")";
}

// A write-protected file (no write right for anybody, or none for this user) is never
// replaced, and a folder without write rights gets no new file: a key without write access
// cannot be opened with full access rights. The rights are looked at directly too, because
// root's access checks ignore them. nullopt when the file can be written, else why not, with
// the folder's path `folderPath` and the file's `filePath`.
std::optional<std::string> whyNotWritable(int folder, const std::string& fileName,
                                          const fs::path& folderPath, const fs::path& filePath) {
    struct stat rights {};
    if (::fstat(folder, &rights) != 0) {
        return quotedPath(folderPath) + " kann nicht geöffnet werden (" + errorText(errno) + ")";
    }
    if ((rights.st_mode & 0222) == 0 || ::faccessat(folder, ".", W_OK | X_OK, AT_EACCESS) != 0) {
        return notWritable(folderPath, rights, errno);
    }
    if (::fstatat(folder, fileName.c_str(), &rights, 0) != 0) {
        if (errno == ENOENT) {
            return std::nullopt;
        }
        return quotedPath(filePath) + " kann nicht geöffnet werden (" + errorText(errno) + ")";
    }
    if ((rights.st_mode & 0222) == 0 ||
        ::faccessat(folder, fileName.c_str(), W_OK, AT_EACCESS) != 0) {
        return notWritable(filePath, rights, errno);
    }
    return std::nullopt;
}

// Where the store's text lies: the store's own entry in its folder, or, when that entry is a
// link, the file the link leads to (replaced in its own folder, so that the link survives).
struct Place {
    UniqueFd linkedFolder;           // the folder of the file a link leads to
    int folder = -1;                 // the folder that holds the file
    std::string name;                // the file's name in it
    std::optional<fs::path> target;  // the file a link leads to
};

// Raises StoreUnavailable when the file cannot be written (in a folder that takes no new file,
// or a file without write rights).
void requireWritable(const Place& place, const fs::path& ownPath) {
    const fs::path file = place.target.value_or(ownPath);
    if (std::optional<std::string> why =
            whyNotWritable(place.folder, place.name, file.parent_path(), file)) {
        throw setup::StoreUnavailable(*why);
    }
}

// The key held in a store file: its values, and no subkeys.
class StoreFileKey final : public setup::Key {
  public:
    // Raises StoreUnavailable when the file cannot be opened for reading and writing.
    static std::unique_ptr<setup::Key> open(const fs::path& path, std::string keyPath);

    bool hasSubkey(std::string_view) override { return false; }
    void createSubkey(std::string_view name) override { throwNoSubkeys(name); }
    std::unique_ptr<setup::Key> openSubkey(std::string_view name) override { throwNoSubkeys(name); }

    std::optional<setup::StoredValue> query(std::string_view name) override {
        const setup::StoredValue* value = document_.find(name);
        return value ? std::optional<setup::StoredValue>(*value) : std::nullopt;
    }

    void set(std::string_view name, const setup::StoredValue& value) override;

    // Closing the key makes its writes durable. Each write was atomic already, so a crash
    // before this point loses at most the latest writes, never the file.
    ~StoreFileKey() override {
        if (written_) {
            flushFolder(writtenFolder_.get());
        }
    }

  private:
    StoreFileKey(UniqueFd folder, fs::path path, std::string keyPath)
        : folder_(std::move(folder)),
          path_(std::move(path)),
          name_(path_.filename().string()),
          keyPath_(std::move(keyPath)),
          document_(keyPath_) {}

    [[noreturn]] void throwNoSubkeys(std::string_view name) const {
        throw setup::StoreUnavailable(quotedPath(path_) + " ist eine Datei und kann keinen " +
                                      "Schlüssel " + std::string(name) + " enthalten");
    }

    // Raises rimglow::Error when the store's entry can serve as no file, StoreUnavailable when
    // a link leads to a folder that cannot be opened.
    Place locate() const;
    // The parsed store file, or nullopt with the errno when it cannot be opened (missing, no
    // access). A file that cannot be read raises an error; one that cannot be parsed is set
    // aside and raises an error.
    std::pair<std::optional<StoreDocument>, int> read(const Place& place) const;
    [[noreturn]] void reportUnusable(const Place& place, const std::string& problem) const;

    UniqueFd folder_;  // the folder of the store's own entry
    fs::path path_;    // the store's own path, as the user knows it
    std::string name_;
    std::string keyPath_;
    StoreDocument document_;  // the file as last read or written
    UniqueFd writtenFolder_;
    bool written_ = false;
    bool cleaned_ = false;
};

Place StoreFileKey::locate() const {
    if (std::optional<std::string> why = obstacle(folder_.get(), name_, path_, Wanted::kFile)) {
        throw Error("Die Einstellungsdatei " + *why);
    }
    Place place;
    place.folder = folder_.get();
    place.name = name_;
    struct stat entry {};
    if (::fstatat(folder_.get(), name_.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISLNK(entry.st_mode)) {
        return place;  // the file itself, or none yet
    }
    std::error_code error;
    fs::path target = fs::canonical(path_, error);
    if (error) {
        throw Error("Die Einstellungsdatei " + quotedPath(path_) + " ist eine Verknüpfung auf " +
                    quotedPath(linkText(folder_.get(), name_)) +
                    ", deren Ziel nicht erreichbar ist (" + errorText(error.value()) + ")");
    }
    place.linkedFolder = openFolder(target.parent_path());
    if (!place.linkedFolder) {
        throwUnavailable(target.parent_path(), "geöffnet", errno);
    }
    place.folder = place.linkedFolder.get();
    place.name = target.filename().string();
    place.target = std::move(target);
    return place;
}

// A store file that is no store file: keep the user's text and say where it went. Only the
// store's own entry is ever moved, within its own folder; when it is a link, the link goes
// aside and the file it leads to stays where and as it is.
void StoreFileKey::reportUnusable(const Place& place, const std::string& problem) const {
    std::string intro = "Die Einstellungsdatei " + quotedPath(path_);
    if (place.target) {
        intro += " (eine Verknüpfung auf " + quotedPath(*place.target) + ")";
    }
    intro += " " + problem;
    std::string aside;
    if (const int error = moveAside(folder_.get(), name_, aside); error != 0) {
        throw Error(intro + ". Sie konnte nicht beiseitegelegt werden (" + errorText(error) +
                    ") und bleibt unverändert");
    }
    const std::string asidePath = quotedPath(path_.parent_path() / aside);
    if (place.target) {
        throw Error(intro + ". Die Verknüpfung wurde als " + asidePath +
                    " beiseitegelegt, ihr Ziel bleibt unverändert; beim Schließen wird eine "
                    "neue Einstellungsdatei angelegt");
    }
    throw Error(intro + ". Sie wurde unverändert als " + asidePath +
                " aufbewahrt; beim Schließen wird eine neue angelegt");
}

std::pair<std::optional<StoreDocument>, int> StoreFileKey::read(const Place& place) const {
    std::string text;
    if (const int error = readFile(place.folder, place.name, kLargestStoreFile, text); error != 0) {
        if (error == ENOENT || error == EACCES || error == EPERM) {
            return {std::nullopt, error};
        }
        if (error == EFBIG) {
            reportUnusable(place, "ist zu groß (über 16 MiB)");
        }
        if (error == ENODEV) {
            throw Error("Die Einstellungsdatei " + quotedPath(path_) + " ist keine Datei");
        }
        throw Error("Die Einstellungsdatei " + quotedPath(path_) +
                    " kann nicht gelesen werden: " + errorText(error));
    }
    std::variant<StoreDocument, StoreParseError> parsed = parseStoreFile(text, keyPath_);
    if (const auto* failure = std::get_if<StoreParseError>(&parsed)) {
        reportUnusable(place, "ist in Zeile " + std::to_string(failure->line) +
                                  " fehlerhaft: " + failure->reason);
    }
    return {std::move(std::get<StoreDocument>(parsed)), 0};
}

std::unique_ptr<setup::Key> StoreFileKey::open(const fs::path& path, std::string keyPath) {
    UniqueFd folder = openFolder(path.parent_path());
    if (!folder) {
        throwUnavailable(path.parent_path(), "geöffnet", errno);
    }
    std::unique_ptr<StoreFileKey> key(
        new StoreFileKey(std::move(folder), path, std::move(keyPath)));
    const Place place = key->locate();
    // Full access, as a key is opened: every write replaces the file within its folder.
    requireWritable(place, path);
    auto [document, readError] = key->read(place);
    if (!document) {
        StoreDocument empty(key->keyPath_);
        if (readError != ENOENT) {
            throwUnavailable(place.target.value_or(path), "gelesen", readError);
        }
        if (const int error = createFile(place.folder, place.name, empty.text(), kNewStoreFileMode);
            error != 0) {
            throwUnavailable(place.target.value_or(path), "angelegt", error);
        }
        document = std::move(empty);
    }
    key->document_ = std::move(*document);
    return key;
}

// Every write reads the file again under the folder's lock and replaces it as a whole, so
// that values another copy of the program (or the user) wrote since the key was opened stay.
void StoreFileKey::set(std::string_view name, const setup::StoredValue& value) {
    const Place place = locate();
    const fs::path file = place.target.value_or(path_);
    requireWritable(place, path_);
    const FolderLock lock(place.folder);
    if (!cleaned_) {
        removeLeftovers(place.folder, place.name);
        cleaned_ = true;
    }
    auto [current, readError] = read(place);
    if (!current) {
        if (readError != ENOENT) {
            throwUnavailable(file, "gelesen", readError);
        }
        current.emplace(keyPath_);
    }
    if (!current->set(name, value)) {
        throw setup::StoreUnavailable("der Name lässt sich in " + quotedPath(file) +
                                      " nicht speichern");
    }
    if (const int error = replaceFile(place.folder, place.name, current->text(),
                                      modeOr(place.folder, place.name, kNewStoreFileMode));
        error != 0) {
        throwUnavailable(file, "geschrieben", error);
    }
    document_ = std::move(*current);
    if (!written_ || place.target) {
        writtenFolder_.reset(::fcntl(place.folder, F_DUPFD_CLOEXEC, 0));
    }
    written_ = true;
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

    // A level that cannot be created names what is in its way.
    void createSubkey(std::string_view name) override {
        if (!isPlainName(name)) {
            throw setup::StoreUnavailable("'" + std::string(name) +
                                          "' ist kein Name für einen Ordner oder eine Datei");
        }
        const fs::path path = subkeyPath(name);
        int error = 0;
        if (holdsFolders()) {
            error = makeFolder(path, kNewFolderMode);
        } else if (!isFile(path)) {
            const UniqueFd folder = openFolder(path_);
            error = folder
                        ? createFile(folder.get(), path.filename().string(),
                                     StoreDocument(subkeyKeyPath(name)).text(), kNewStoreFileMode)
                        : errno;
        }
        if (error != 0) {
            throwNotCreated(path, holdsFolders() ? Wanted::kFolder : Wanted::kFile, error);
        }
    }

    std::unique_ptr<setup::Key> openSubkey(std::string_view name) override {
        if (!hasSubkey(name)) {
            createSubkey(name);
        }
        if (!holdsFolders()) {
            return StoreFileKey::open(subkeyPath(name), subkeyKeyPath(name));
        }
        if (!openFolder(subkeyPath(name))) {
            throwUnavailable(subkeyPath(name), "geöffnet", errno);
        }
        return std::make_unique<FolderKey>(subkeyPath(name), subkeyKeyPath(name),
                                           folderLevelsBelow_ - 1);
    }

    std::optional<setup::StoredValue> query(std::string_view) override { return std::nullopt; }
    void set(std::string_view name, const setup::StoredValue&) override {
        throw setup::StoreUnavailable(quotedPath(path_) + " ist ein Ordner und nimmt keinen Wert " +
                                      quotedPath(std::string(name)) + " auf");
    }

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
    if (name != kSoftware) {
        throw setup::StoreUnavailable("nur der Schlüssel " + std::string(kSoftware) +
                                      " liegt in Dateien");
    }
    if (configHome_.empty()) {
        throw setup::StoreUnavailable(
            "es gibt keinen persönlichen Ordner (HOME ist nicht gesetzt, und das System kennt "
            "keinen)");
    }
    fs::path failed;
    if (const int error = makeFolders(configHome_, kNewFolderMode, failed); error != 0) {
        if (std::optional<std::string> why =
                obstacle(AT_FDCWD, failed.string(), failed, Wanted::kFolder)) {
            throw setup::StoreUnavailable(*why);
        }
        throwUnavailable(failed, "angelegt", error);
    }
    if (!openFolder(configHome_)) {
        throwUnavailable(configHome_, "geöffnet", errno);
    }
    return std::make_unique<FolderKey>(configHome_, std::string(kSoftwareKeyPath),
                                       kFolderLevelsBelowSoftware);
}

}  // namespace rimglow::platform
