#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/x11/x_connection.h"

namespace rimglow::platform::x11 {

// A block of memory shared with the X server (MIT-SHM), into which it writes images. Detached
// from the server and unmapped when the object goes away.
class ShmSegment {
  public:
    enum class Kind {
        // A memfd handed over the socket (MIT-SHM 1.2): needs no System V IPC, which is
        // missing or separate in sandboxes, and nothing is left behind if we crash.
        FileDescriptor,
        // A System V segment, for servers before MIT-SHM 1.2. It is marked for removal as soon
        // as the server has attached it, so a crash leaves nothing behind either. Its id means
        // something only in the server's IPC namespace, which need not be ours.
        SystemV,
    };

    // A segment of at least `bytes` attached to the server, or null when the system cannot
    // make one or the server will not attach it. Throws rimglow::Error when the connection
    // is broken.
    static std::unique_ptr<ShmSegment> attach(XConnection& connection, Kind kind,
                                              std::size_t bytes);
    ~ShmSegment();
    ShmSegment(const ShmSegment&) = delete;
    ShmSegment& operator=(const ShmSegment&) = delete;

    std::uint32_t id() const { return id_; }
    std::size_t size() const { return size_; }
    std::uint8_t* data() { return static_cast<std::uint8_t*>(memory_); }
    const std::uint8_t* data() const { return static_cast<const std::uint8_t*>(memory_); }

  private:
    ShmSegment(XConnection& connection, Kind kind, void* memory, std::size_t size);
    bool attachFd(int fd);
    bool attachSystemV(int shmid);

    XConnection& connection_;
    Kind kind_;
    void* memory_;
    std::size_t size_;
    std::uint32_t id_ = 0;
    bool attached_ = false;
};

}  // namespace rimglow::platform::x11
