// Every X resource the backend takes is given back: the shared segment on our side and the
// server's, the socket, and nothing piles up over a long run of captures.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

#include "engine/zones.h"
#include "platform/x11/x11_screen_source.h"
#include "screen_painter.h"
#include "setup/setup_values.h"
#include "support/test_helpers.h"
#include "support/xvfb.h"

namespace rimglow::platform::x11 {
namespace {

using test::eventually;
using test::XvfbServer;

int openFileDescriptors() {
    int count = 0;
    DIR* dir = opendir("/proc/self/fd");
    while (dirent* entry = readdir(dir)) {
        if (entry->d_name[0] != '.') {
            ++count;
        }
    }
    closedir(dir);
    return count - 1;  // the directory's own descriptor
}

// Lines of a process's memory map that name `what`.
int mappingsOf(pid_t pid, const std::string& what) {
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    int count = 0;
    for (std::string line; std::getline(maps, line);) {
        if (line.find(what) != std::string::npos) {
            ++count;
        }
    }
    return count;
}

// System V segments that this process created and that still exist.
int ownSystemVSegments() {
    std::ifstream table("/proc/sysvipc/shm");
    std::string line;
    std::getline(table, line);  // column names
    int count = 0;
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        long key = 0, shmid = 0, perms = 0, size = 0, cpid = 0;
        fields >> key >> shmid >> perms >> size >> cpid;
        if (cpid == getpid()) {
            ++count;
        }
    }
    return count;
}

const char kMemfd[] = "memfd:rimglow-capture";

// Zones of growing and shrinking sizes, so that the segment is replaced several times.
void captureMany(X11ScreenSource& source, int rounds, const std::function<void()>& afterEach) {
    const setup::Setup setup;
    engine::PixelBuffer buffer;
    const engine::Rect sizes[] = {
        {0, 0, 100, 100}, {0, 0, 1920, 600}, {-100, 0, 2100, 1080}, {5, 5, 10, 10}};
    for (int round = 0; round < rounds; ++round) {
        for (int zone = 0; zone < engine::kZoneCount; ++zone) {
            engine::ZoneAverage(zone, buffer, source, setup);
        }
        const engine::Rect& r = sizes[round % 4];
        buffer.setWidth(r.w);
        buffer.setHeight(r.h);
        source.grab(r.x, r.y, buffer);
        afterEach();
    }
}

TEST(X11Resources, MemfdSegmentIsReleasedOnBothSides) {
    XvfbServer server(1920, 1080);
    const int descriptorsBefore = openFileDescriptors();
    {
        X11ScreenSource source(server.display());
        ASSERT_EQ(source.method(), CaptureMethod::SharedMemoryFd);
        captureMany(source, 200, [&] {
            // One segment at a time: each old one is unmapped here and detached at the server
            // before the reply to our last grab.
            ASSERT_EQ(mappingsOf(getpid(), kMemfd), 1);
            ASSERT_EQ(mappingsOf(server.pid(), kMemfd), 1);
            ASSERT_EQ(openFileDescriptors(), descriptorsBefore + 1);  // the socket alone
        });
    }
    EXPECT_EQ(mappingsOf(getpid(), kMemfd), 0);
    EXPECT_EQ(openFileDescriptors(), descriptorsBefore);
    // The server drops a client's segments when it notices the closed connection, a moment
    // after we close it.
    EXPECT_TRUE(eventually([&] { return mappingsOf(server.pid(), kMemfd) == 0; }));
}

TEST(X11Resources, SystemVSegmentIsRemovedOnceTheServerHoldsIt) {
    XvfbServer server(1920, 1080);
    const int descriptorsBefore = openFileDescriptors();
    const int segmentsBefore = ownSystemVSegments();
    {
        X11ScreenSource source(server.display(), CaptureMethod::SharedMemorySysV);
        ASSERT_EQ(source.method(), CaptureMethod::SharedMemorySysV);
        captureMany(source, 100, [&] {
            // Still attached, but already marked for removal: gone with the last detach.
            ASSERT_EQ(ownSystemVSegments(), segmentsBefore + 1);
            ASSERT_EQ(mappingsOf(getpid(), "SYSV00000000"), 1);
            ASSERT_EQ(openFileDescriptors(), descriptorsBefore + 1);
        });
    }
    EXPECT_EQ(mappingsOf(getpid(), "SYSV00000000"), 0);
    EXPECT_EQ(openFileDescriptors(), descriptorsBefore);
    EXPECT_TRUE(eventually([&] { return ownSystemVSegments() == segmentsBefore; }));
}

// A System V segment of the server's namespace, removed when the test ends.
class Decoy {
  public:
    explicit Decoy(std::size_t bytes) : id_(shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600)) {
        if (id_ >= 0) {
            memory_ = static_cast<std::uint8_t*>(shmat(id_, nullptr, 0));
            shmctl(id_, IPC_RMID, nullptr);
        }
    }
    ~Decoy() {
        if (memory_ != nullptr) {
            shmdt(memory_);
        }
    }
    Decoy(const Decoy&) = delete;
    Decoy& operator=(const Decoy&) = delete;
    int id() const { return id_; }
    const std::uint8_t* memory() const { return memory_; }

  private:
    int id_;
    std::uint8_t* memory_ = nullptr;
};

// In a sandbox with an IPC namespace of its own, our System V id means something else to the
// server: here it names a decoy segment of the server's namespace, which the server attaches
// and writes to. Such a segment must not be used: the captures fall back to GetImage and still
// read the screen.
TEST(X11Resources, SystemVSegmentFromAnotherIpcNamespaceIsNotUsed) {
    XvfbServer server(320, 200);
    test::ScreenPainter painter(server.display());
    painter.show(test::uniformPicture(320, 200, 0xFFFFFF));
    const Decoy decoy(std::size_t{1} << 20);
    ASSERT_GE(decoy.id(), 0);
    constexpr int kNoNamespace = 77;
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // A namespace of our own whose next segment gets the decoy's id.
        if (unshare(CLONE_NEWIPC) != 0) {
            _exit(kNoNamespace);
        }
        if (std::ofstream next("/proc/sys/kernel/shm_next_id"); !(next << decoy.id() << "\n")) {
            _exit(kNoNamespace);
        }
        try {
            X11ScreenSource source(server.display(), CaptureMethod::SharedMemorySysV);
            engine::PixelBuffer buffer;
            buffer.setWidth(100);
            buffer.setHeight(100);
            source.grab(0, 0, buffer);
            bool white = true;
            for (const std::uint32_t pixel : buffer.pixels()) {
                white = white && (pixel & 0xFFFFFFu) == 0xFFFFFFu;
            }
            _exit(source.method() == CaptureMethod::GetImage && white ? 0 : 1);
        } catch (...) {
            _exit(2);
        }
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == kNoNamespace) {
        GTEST_SKIP() << "this process may not make an IPC namespace of its own";
    }
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: shared memory used or wrong pixels, 2: an error";
    // The server did attach the decoy and wrote a white pixel into it.
    EXPECT_EQ(decoy.memory()[0], 0xFF);
    EXPECT_EQ(decoy.memory()[1], 0xFF);
    EXPECT_EQ(decoy.memory()[2], 0xFF);
}

TEST(X11Resources, GetImagePathKeepsNothing) {
    XvfbServer server(1920, 1080, {"-extension", "MIT-SHM"});
    const int descriptorsBefore = openFileDescriptors();
    {
        X11ScreenSource source(server.display());
        ASSERT_EQ(source.method(), CaptureMethod::GetImage);
        captureMany(source, 100, [&] { ASSERT_EQ(openFileDescriptors(), descriptorsBefore + 1); });
    }
    EXPECT_EQ(openFileDescriptors(), descriptorsBefore);
}

}  // namespace
}  // namespace rimglow::platform::x11
