/*
 * Test helpers for store tests that need real processes, ownership and file systems. TempFolder
 * makes a unique folder and restores owner rights before removing it, so tests may strip
 * permissions freely. runInChild forks, runs a body and reads back the text it returns through a
 * pipe; runWithoutPrivileges first hands a folder to an unprivileged user and switches to that
 * user in the child. Inside such a child, enterPrivateMountNamespace must come before
 * mountReadOnly or mountSmallDisk, and each returns "" or a "SKIP: " reason. ChildProcess keeps a
 * forked body alive until it is killed and reaped.
 */
#include "store_test_support.h"

#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace rimglow::test {
namespace {

namespace fs = std::filesystem;

// The user and group "nobody" of Debian.
constexpr uid_t kUnprivilegedUser = 65534;
constexpr gid_t kUnprivilegedGroup = 65534;

// Gives the owner full access to every folder below path again, so that it can be removed.
void grantAccess(const fs::path& path) {
    struct stat info {};
    // lstat does not follow symlinks, so a link to a folder outside path is never chmodded or
    // walked; plain files need no rights for removal.
    if (::lstat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        return;
    }
    ::chmod(path.c_str(), 0700);
    // An unreadable folder gives an empty walk instead of an exception, since this runs from a
    // destructor.
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(path, ignored)) {
        grantAccess(entry.path());
    }
}

// lchown changes a symlink itself, not its target. The first failure throws, and so does an
// unreadable folder, because this directory_iterator has no error_code.
void changeOwner(const fs::path& path) {
    if (::lchown(path.c_str(), kUnprivilegedUser, kUnprivilegedGroup) != 0) {
        throw std::runtime_error("lchown failed: " + path.string());
    }
    struct stat info {};
    if (::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
        // Reading the folder needs the rights the test may have taken away; take them back
        // for the walk and restore them after.
        ::chmod(path.c_str(), 0700);
        for (const auto& entry : fs::directory_iterator(path)) {
            changeOwner(entry.path());
        }
        ::chmod(path.c_str(), info.st_mode & 07777);
    }
}

// Loops over partial writes and retries EINTR; any other failure stops it and drops the rest of
// the text.
void writeAll(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t written = ::write(fd, text.data(), text.size());
        if (written <= 0 && errno != EINTR) {
            return;
        }
        if (written > 0) {
            text.remove_prefix(static_cast<std::size_t>(written));
        }
    }
}

}  // namespace

TempFolder::TempFolder() {
    std::string pattern = (fs::temp_directory_path() / "rimglow-store-XXXXXX").string();
    // mkdtemp rewrites the trailing XXXXXX in the string's own buffer, so pattern holds the
    // created name afterwards.
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    path_ = pattern;
}

TempFolder::~TempFolder() {
    // remove_all cannot list or empty a folder without read, write and search rights, so these are
    // restored first.
    grantAccess(path_);
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

std::vector<std::string> folderEntries(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    // Sorted because directory iteration order is unspecified, which keeps comparisons with an
    // expected list stable.
    std::sort(names.begin(), names.end());
    return names;
}

ChildOutcome runInChild(const std::function<std::string()>& body) {
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) {
        return {false, "pipe failed"};
    }
    const pid_t child = ::fork();
    if (child < 0) {
        return {false, "fork failed"};
    }
    // Child side: exceptions become text so the result still reaches the parent, and _exit skips
    // the exit handlers and destructors copied from the parent.
    if (child == 0) {
        ::close(pipeFds[0]);
        std::string output;
        try {
            output = body();
        } catch (const std::exception& error) {
            output = std::string("exception: ") + error.what();
        }
        writeAll(pipeFds[1], output);
        ::_exit(0);
    }
    ::close(pipeFds[1]);
    std::string output;
    char buffer[4096];
    for (;;) {
        const ssize_t count = ::read(pipeFds[0], buffer, sizeof buffer);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            break;
        }
        output.append(buffer, static_cast<std::size_t>(count));
    }
    ::close(pipeFds[0]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // finished is false when the child was killed or crashed, with whatever text arrived before
    // that.
    return {WIFEXITED(status) && WEXITSTATUS(status) == 0, output};
}

ChildOutcome runWithoutPrivileges(const fs::path& owned, const std::function<std::string()>& body) {
    // Not root: access rights already apply, so a plain child suffices.
    if (::geteuid() != 0) {
        return runInChild(body);
    }
    // Ownership is handed over in the parent while it is still root.
    changeOwner(owned);
    return runInChild([&]() -> std::string {
        // Groups and gid go first, because once setuid drops root the process can no longer change
        // them.
        if (::setgroups(0, nullptr) != 0 || ::setgid(kUnprivilegedGroup) != 0 ||
            ::setuid(kUnprivilegedUser) != 0) {
            return "SKIP: cannot drop root rights";
        }
        // Fails when the folder or any folder above it is not searchable for the unprivileged
        // user.
        if (::access(owned.c_str(), X_OK) != 0) {
            return "SKIP: the temporary folder is out of reach of an unprivileged user";
        }
        return body();
    });
}

namespace {

// The whole text must go in one write, as these proc files do not take it in pieces.
bool writeProcFile(const char* path, const std::string& text) {
    const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    return written;
}

// Reads errno, so it must be called directly after the failing call.
std::string skipBecause(const std::string& what) {
    return "SKIP: " + what + " (" + std::strerror(errno) + ")";
}

}  // namespace

std::string enterPrivateMountNamespace() {
    if (::unshare(CLONE_NEWNS) != 0) {
        // EPERM means only the capability is missing; any other error means the kernel offers no
        // mount namespace.
        if (errno != EPERM) {
            return skipBecause("no mount namespace");
        }
        // Not root: as root of a user namespace of its own.
        const uid_t uid = ::geteuid();
        const gid_t gid = ::getegid();
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) {
            return skipBecause("no user and mount namespace for an unprivileged user");
        }
        // setgroups must be denied before an unprivileged process may write gid_map; each map
        // makes id 0 inside stand for the caller, e.g. uid 1000 gives "0 1000 1".
        if (!writeProcFile("/proc/self/setgroups", "deny") ||
            !writeProcFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
            !writeProcFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1")) {
            return skipBecause("the user namespace cannot be mapped");
        }
    }
    // Nothing mounted here reaches the rest of the system.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        return skipBecause("the mounts cannot be made private");
    }
    return "";
}

std::string mountReadOnly(const fs::path& folder) {
    // A bind mount ignores the read-only flag when it is created, so it is made read-only by a
    // second remount.
    if (::mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND | MS_REC, nullptr) != 0 ||
        ::mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0) {
        return skipBecause("no read-only bind mount");
    }
    return "";
}

std::string mountSmallDisk(const fs::path& folder, std::size_t bytes) {
    // For example bytes 65536 gives "size=65536,mode=0700".
    const std::string options = "size=" + std::to_string(bytes) + ",mode=0700";
    if (::mount("tmpfs", folder.c_str(), "tmpfs", 0, options.c_str()) != 0) {
        return skipBecause("no tmpfs");
    }
    return "";
}

void fillUp(const fs::path& file) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        throw std::runtime_error("cannot create " + file.string());
    }
    const std::string block(4096, 'x');
    // Whole blocks first, then single bytes, until the file system takes nothing more.
    for (std::size_t size = block.size(); size > 0; size /= 2) {
        while (::write(fd, block.data(), size) > 0) {
        }
    }
    ::close(fd);
}

// If fork fails, pid_ stays negative, running() is false and kill does nothing.
ChildProcess::ChildProcess(const std::function<void()>& body) {
    pid_ = ::fork();
    if (pid_ == 0) {
        body();
        ::_exit(0);
    }
}

ChildProcess::~ChildProcess() {
    kill();
}

void ChildProcess::kill() {
    // Guards against a second kill and a failed fork.
    if (pid_ <= 0) {
        return;
    }
    ::kill(pid_, SIGKILL);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    // Reset so the destructor's kill does nothing after an explicit kill.
    pid_ = -1;
}

}  // namespace rimglow::test
