#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "support/test_helpers.h"

namespace rimglow::test {

// A fresh folder under the system's temporary folder, removed with everything in it (access
// rights that a test took away are given back first).
class TempFolder {
  public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

// The names in a folder, sorted.
std::vector<std::string> folderEntries(const std::filesystem::path& folder);

// What a child process reported: the text it returned, or a description of how it died.
struct ChildOutcome {
    bool finished = false;  // returned normally
    std::string output;
};

// Runs body in a forked child process and returns its result text. Used where a test needs
// process-wide conditions (file size limits, lesser access rights) or a process to kill.
ChildOutcome runInChild(const std::function<std::string()>& body);

// As runInChild, but the child runs as an unprivileged user when the tests run as root, so
// that access rights bite. `owned` (recursively) is handed to that user first. Returns
// nullopt-like finished=false with a reason when that is not possible.
ChildOutcome runWithoutPrivileges(const std::filesystem::path& owned,
                                  const std::function<std::string()>& body);

// For a child process (runInChild): moves it into a mount namespace of its own (as root; else
// as root of a user namespace of its own), so that what it mounts is seen by nobody else and
// goes with it. "" when done, else "SKIP: <why it cannot be done here>".
std::string enterPrivateMountNamespace();
// In a private mount namespace: makes the folder read-only by mounting it on itself read-only,
// as a read-only home folder is (a plain chmod does not stop root). "" or "SKIP: <why>".
std::string mountReadOnly(const std::filesystem::path& folder);
// In a private mount namespace: a tmpfs of that many bytes on the folder. "" or "SKIP: <why>".
std::string mountSmallDisk(const std::filesystem::path& folder, std::size_t bytes);
// Fills the file system of the file's folder with the file until no byte more fits.
void fillUp(const std::filesystem::path& file);

// A forked child process that runs body until it is killed (at the latest when this object
// goes).
class ChildProcess {
  public:
    explicit ChildProcess(const std::function<void()>& body);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool running() const { return pid_ > 0; }
    // Kills it with SIGKILL, as a crash or a power cut would stop it, and waits for it.
    void kill();

  private:
    int pid_ = -1;
};

}  // namespace rimglow::test
