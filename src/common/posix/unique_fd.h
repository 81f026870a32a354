#pragma once

#include <unistd.h>

#include <utility>

namespace rimglow {

// Owns one file descriptor (a socket, a store file, a shared-memory file) and closes it when
// it goes. The POSIX backends and X11's shared memory both use it; its interface carries no
// OS types.
class UniqueFd {
  public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    ~UniqueFd() { reset(); }

    UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        if (this != &other) {
            reset(other.release());
        }
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    explicit operator bool() const { return valid(); }

    // Closes the descriptor held (if any) and takes fd. No retry on EINTR: on Linux the
    // descriptor is released even then, and a second close could hit a descriptor that
    // another part has opened meanwhile.
    void reset(int fd = -1) noexcept {
        if (fd_ >= 0 && fd_ != fd) {
            ::close(fd_);
        }
        fd_ = fd;
    }
    int release() noexcept { return std::exchange(fd_, -1); }
    // Closes now, for callers that must know whether the close succeeded (it reports
    // delayed write errors).
    bool close() noexcept { return ::close(release()) == 0; }

  private:
    int fd_ = -1;
};

}  // namespace rimglow
