// Every X resource the backend takes is given back: the shared segment on our side and the
// server's, the socket, and nothing piles up over a long run of captures.
#include <dirent.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

#include "engine/zones.h"
#include "platform/x11/x11_screen_source.h"
#include "setup/setup_values.h"
#include "support/xvfb.h"

namespace rimglow::platform::x11 {
namespace {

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

// The server drops a client's segments when it notices the closed connection, a moment
// after we close it.
bool eventually(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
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
