#include "platform/posix/socket_fd.h"

#include <unistd.h>

namespace rimglow::platform {

void SocketFd::reset(int fd) noexcept {
    if (fd_ >= 0 && fd_ != fd) {
        // No retry on EINTR: on Linux the descriptor is released even then, and a second
        // close could hit a descriptor that another part has opened meanwhile.
        ::close(fd_);
    }
    fd_ = fd;
}

}  // namespace rimglow::platform
