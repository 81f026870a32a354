// Baselines and scenes for scripts/measure.sh, each running until it is ended:
//   rimglow_measure_loops shm-loop     every 100 ms the five zones of the designed setup read
//                                      through plain MIT-SHM, one after the other, and averaged
//                                      (the least a capture program at the sampling rate does)
//   rimglow_measure_loops timer-loop   wakes every 10 ms and does nothing (the least a
//                                      program with the fading tick's rate does)
//   rimglow_measure_loops send-loop <port>  wakes every 10 ms and sends one unchanged frame in
//                                      the separate form to 127.0.0.1:<port> through the
//                                      program's own connection code (the least a program
//                                      does that must send at the fading tick's rate)
//   rimglow_measure_loops animate [fps]  fills the whole screen with a new colour 30 (or fps)
//                                      times a second (a full-screen animation to capture)
//   rimglow_measure_loops cover x y w h  shows a window of that place and size above all
//                                      others (override-redirect: no window manager moves it)
// The loops work on $DISPLAY. Besides them:
//   rimglow_measure_loops cpu-ns <pid> the CPU time of a process so far in nanoseconds, its
//                                      threads that have ended included (which a sum over
//                                      /proc/<pid>/task would lose)
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <span>
#include <string>
#include <vector>

#include "engine/zones.h"
#include "output/channel_commands.h"
#include "platform/posix/socket_connection.h"
#include "platform/x11/c_handles.h"
#include "screen_scribbler.h"

namespace {

using rimglow::platform::x11::Reply;

// Sleeps until the next multiple of the period after the last wake, without drift.
class Ticker {
  public:
    explicit Ticker(long periodNs) : period_(periodNs) { clock_gettime(CLOCK_MONOTONIC, &next_); }
    void wait() {
        next_.tv_nsec += period_;
        while (next_.tv_nsec >= 1'000'000'000) {
            next_.tv_nsec -= 1'000'000'000;
            ++next_.tv_sec;
        }
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next_, nullptr) != 0) {
        }
    }

  private:
    long period_;
    timespec next_{};
};

int shmLoop() {
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c) != 0) {
        std::fprintf(stderr, "no display\n");
        return 1;
    }
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    std::vector<rimglow::engine::Rect> zones;
    std::size_t largest = 0;
    for (int zone = 0; zone < rimglow::engine::kZoneCount; ++zone) {
        zones.push_back(rimglow::engine::zoneRect(
            zone, {screen->width_in_pixels, screen->height_in_pixels}, {}));
        largest = std::max(largest, static_cast<std::size_t>(zones.back().w * zones.back().h * 4));
    }
    const int fd = memfd_create("shm-loop", MFD_CLOEXEC);
    if (fd < 0 || ftruncate(fd, static_cast<off_t>(largest)) != 0) {
        return 1;
    }
    void* memory = mmap(nullptr, largest, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (memory == MAP_FAILED) {
        return 1;
    }
    Reply<xcb_shm_query_version_reply_t>(
        xcb_shm_query_version_reply(c, xcb_shm_query_version(c), nullptr));
    const std::uint32_t segment = xcb_generate_id(c);
    xcb_shm_attach_fd(c, segment, fd, 0);
    Ticker ticker(100'000'000);
    std::uint32_t sink = 0;
    for (;;) {
        ticker.wait();
        for (const rimglow::engine::Rect& r : zones) {
            const Reply<xcb_shm_get_image_reply_t> reply(xcb_shm_get_image_reply(
                c,
                xcb_shm_get_image(c, screen->root, static_cast<std::int16_t>(r.x),
                                  static_cast<std::int16_t>(r.y), static_cast<std::uint16_t>(r.w),
                                  static_cast<std::uint16_t>(r.h), ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP,
                                  segment, 0),
                nullptr));
            if (reply == nullptr) {
                return 1;
            }
            sink ^= rimglow::engine::averageColour(std::span(
                static_cast<const std::uint32_t*>(memory), static_cast<std::size_t>(r.w * r.h)));
        }
        if (sink == 0xFFFFFFFFu) {
            std::puts("");  // keeps the averaging from being optimised away
        }
    }
}

int timerLoop() {
    Ticker ticker(10'000'000);
    for (;;) {
        ticker.wait();
    }
}

int sendLoop(int port) {
    rimglow::platform::SocketConnection connection;
    connection.connect("127.0.0.1", port);
    const rimglow::setup::Setup setup;  // the designed setup: separate form, channels from 1
    rimglow::engine::Frame frame{};
    for (std::size_t k = 0; k < frame.size(); ++k) {
        frame[k] = static_cast<std::uint8_t>(40 + 13 * k);
    }
    Ticker ticker(10'000'000);
    for (;;) {
        ticker.wait();
        rimglow::output::SendChannelValues(connection, setup, frame);
    }
}

int animate(int fps) {
    const char* display = std::getenv("DISPLAY");
    rimglow::test::ScreenScribbler scribbler(display != nullptr ? display : "", 1);
    Ticker ticker(1'000'000'000L / std::max(fps, 1));
    for (std::uint32_t frame = 0;; ++frame) {
        ticker.wait();
        scribbler.fillScreen((frame * 0x010305u) & 0xFFFFFFu);
    }
}

int cover(int x, int y, int width, int height) {
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c) != 0) {
        std::fprintf(stderr, "no display\n");
        return 1;
    }
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const xcb_window_t window = xcb_generate_id(c);
    // Override-redirect: no window manager places or frames it.
    const std::uint32_t values[] = {screen->white_pixel, 1};
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, static_cast<std::int16_t>(x),
                      static_cast<std::int16_t>(y), static_cast<std::uint16_t>(width),
                      static_cast<std::uint16_t>(height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      screen->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
    xcb_map_window(c, window);
    // Kept on top once a second: a window manager that raises a window it activates late
    // would otherwise lift the covered window above it.
    const std::uint32_t above = XCB_STACK_MODE_ABOVE;
    Ticker ticker(1'000'000'000L);
    for (;;) {
        xcb_configure_window(c, window, XCB_CONFIG_WINDOW_STACK_MODE, &above);
        xcb_flush(c);
        ticker.wait();
    }
}

int cpuNs(const char* pidText) {
    clockid_t clock{};
    timespec t{};
    if (clock_getcpuclockid(static_cast<pid_t>(std::atol(pidText)), &clock) != 0 ||
        clock_gettime(clock, &t) != 0) {
        std::fprintf(stderr, "no CPU clock for process %s\n", pidText);
        return 1;
    }
    std::printf("%lld\n", static_cast<long long>(t.tv_sec) * 1'000'000'000LL + t.tv_nsec);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "cpu-ns") {
        return cpuNs(argv[2]);
    }
    if (argc == 6 && std::string(argv[1]) == "cover") {
        return cover(std::atoi(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]),
                     std::atoi(argv[5]));
    }
    if (argc == 3 && std::string(argv[1]) == "send-loop") {
        return sendLoop(std::atoi(argv[2]));
    }
    if ((argc == 2 || argc == 3) && std::string(argv[1]) == "animate") {
        return animate(argc == 3 ? std::atoi(argv[2]) : 30);
    }
    const std::string mode = argc == 2 ? argv[1] : "";
    if (mode == "shm-loop") {
        return shmLoop();
    }
    if (mode == "timer-loop") {
        return timerLoop();
    }
    std::fprintf(
        stderr,
        "usage: %s shm-loop | timer-loop | send-loop <port> | animate [fps] | cover x y w h | "
        "cpu-ns <pid>\n",
        argv[0]);
    return 2;
}
