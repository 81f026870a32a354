#pragma once

#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "common/posix/unique_fd.h"

namespace rimglow::platform {

// Files that a reader, a second writer or a crash never sees half written: a new text goes
// into a hidden temporary file in the same folder, is flushed to disk and then renamed over
// the old name. The store file and the desktop's restore token are written so.
//
// Every function that can fail returns 0 or the errno of the failure (what it hands back
// otherwise goes into an output parameter), so that callers word all failures one way.

// An exclusive lock on a folder for one read-modify-write of a file in it, so that two
// copies of the program never lose each other's writes. Where the file system offers no
// locks the write goes ahead unlocked; it stays atomic.
class FolderLock {
  public:
    explicit FolderLock(int folderFd);
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;
    ~FolderLock();

  private:
    int fd_;
};

UniqueFd openFolder(const std::filesystem::path& path);

// Makes the folder; 0 also when it exists already.
int makeFolder(const std::filesystem::path& path, mode_t mode);
// Makes the folder and those above it that are missing; `failed` is set to the folder that
// could not be made.
int makeFolders(const std::filesystem::path& path, mode_t mode, std::filesystem::path& failed);

// The access rights of the file, or `fallback` when it cannot be looked at (a new file).
mode_t modeOr(int folder, const std::string& fileName, mode_t fallback);

// Replaces the file by one with the text and the access rights `mode`, atomically: a reader
// (or a crash) sees either the old file or the new one, never a mix. The new name is on disk
// only once the folder is flushed, which the caller does after its last replacement.
int replaceFile(int folder, const std::string& fileName, std::string_view text, mode_t mode);

// Creates the file with the text, atomically and flushed with its folder; 0 also when
// another copy of the program created it meanwhile. Never replaces anything.
int createFile(int folder, const std::string& fileName, std::string_view text, mode_t mode);

// Removes the temporary files of the file that writers killed between writing and renaming
// left behind: those whose writer's lock is gone. A running writer's file stays.
void removeLeftovers(int folder, const std::string& fileName);

// Makes renames in the folder durable.
int flushFolder(int folder);

// Moves a folder entry aside to <name>.broken-<date>-<time> (numbered if that exists too)
// within the same folder; `newName` is the name it went to.
int moveAside(int folder, const std::string& fileName, std::string& newName);

// Reads the file into `text` without following a link and without waiting on a named pipe.
// EFBIG for a file larger than `largest` bytes, ENODEV for an entry that is no file.
int readFile(int folder, const std::string& fileName, std::size_t largest, std::string& text);

}  // namespace rimglow::platform
