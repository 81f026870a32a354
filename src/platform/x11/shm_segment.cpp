#include "platform/x11/shm_segment.h"

#include <sys/ipc.h>
#include <sys/mman.h>
#include <sys/shm.h>
#include <unistd.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <cstdint>
#include <utility>

#include "common/posix/unique_fd.h"
#include "platform/x11/c_handles.h"

namespace rimglow::platform::x11 {

namespace {

// True when the server accepted a request sent as checked; frees the error otherwise.
bool accepted(xcb_connection_t* c, xcb_void_cookie_t cookie) {
    return Reply<xcb_generic_error_t>(xcb_request_check(c, cookie)) == nullptr;
}

}  // namespace

std::unique_ptr<ShmSegment> ShmSegment::attach(XConnection& connection, Kind kind,
                                               std::size_t bytes) {
    std::unique_ptr<ShmSegment> segment;
    if (kind == Kind::FileDescriptor) {
        UniqueFd fd(memfd_create("rimglow-capture", MFD_CLOEXEC));
        if (fd.get() < 0 || ftruncate(fd.get(), static_cast<off_t>(bytes)) != 0) {
            return nullptr;
        }
        void* memory = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd.get(), 0);
        if (memory == MAP_FAILED) {
            return nullptr;
        }
        segment.reset(new ShmSegment(connection, kind, memory, bytes));
        // XCB closes the descriptor once it is sent; the mapping stays.
        segment->attached_ = segment->attachFd(fd.release());
    } else {
        const int shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
        if (shmid < 0) {
            return nullptr;
        }
        void* memory = shmat(shmid, nullptr, 0);
        if (memory != reinterpret_cast<void*>(-1)) {
            segment.reset(new ShmSegment(connection, kind, memory, bytes));
            segment->attached_ = segment->attachSystemV(shmid);
        }
        // Once the server holds it (or cannot), nothing needs the id any more: the segment
        // goes away with the last detach, even if this process crashes.
        shmctl(shmid, IPC_RMID, nullptr);
    }
    connection.throwIfBroken();
    if (segment == nullptr || !segment->attached_) {
        return nullptr;
    }
    return segment;
}

ShmSegment::ShmSegment(XConnection& connection, Kind kind, void* memory, std::size_t size)
    : connection_(connection), kind_(kind), memory_(memory), size_(size) {}

ShmSegment::~ShmSegment() {
    if (attached_) {
        // Not waited for: the server processes it before our next request, or frees the
        // segment when the connection closes.
        xcb_shm_detach(connection_.get(), id_);
    }
    if (kind_ == Kind::FileDescriptor) {
        munmap(memory_, size_);
    } else {
        shmdt(memory_);
    }
}

bool ShmSegment::attachFd(int fd) {
    xcb_connection_t* c = connection_.get();
    id_ = xcb_generate_id(c);
    return accepted(c, xcb_shm_attach_fd_checked(c, id_, fd, 0));
}

bool ShmSegment::attachSystemV(int shmid) {
    xcb_connection_t* c = connection_.get();
    id_ = xcb_generate_id(c);
    return accepted(c, xcb_shm_attach_checked(c, id_, static_cast<std::uint32_t>(shmid), 0));
}

}  // namespace rimglow::platform::x11
