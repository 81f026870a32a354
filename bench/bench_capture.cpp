// Screen capture figures, as ratios against baselines measured in the same run.
// Run from the build folder: ./bench/bench_capture [repeats [paced]]   (default 7 repeats;
// "paced": only the paced ways, and the fresh read beside the floor, at 1920x1080)
//
// It starts its own Xvfb at 1920x1080 and then at 3840x2160, shows a picture on it and
// measures the capture of one sampling tick, the five zones of the designed setup (s = 50,
// o = 25) read and averaged, in several ways. Each figure is the CPU time per tick of this
// process and of the X server together (CLOCK_PROCESS_CPUTIME_ID and /proc/<pid>/schedstat,
// both in nanoseconds); the screen's drawing between ticks is not counted. The ways are run
// one after another in each repeat (in a different order each time), and the table gives the
// minimum and the median over the repeats.
//
// Baselines:
//  - floor: what a fresh exact read cannot go below: a memcpy of the five zones' bytes, their
//    sum, and one round trip to the server;
//  - plain xcb_get_image, and plain MIT-SHM, one zone after the other, averaged from the reply
//    or the segment;
//  - the backend as it read before: one grab per zone into the capture buffer, then averaged;
//  - Qt's QScreen::grabWindow per zone (with the window program built).
// The backend itself: a fresh read of every zone (the tick's requests in flight together),
// and the tick as the program runs it, keeping unchanged zones: on a still desktop, with a
// video in the middle of the screen, and with the whole screen animated.
//
// The paced ways tick as the program does, one tick every 100 ms, and count everything in
// that time (this process and the X server, the pauses between the ticks included): a
// back-to-back loop keeps the server awake and hides what each tick's wake-up costs it.
//
// Targets: fresh read at most 2x the floor; still desktop at most 0.1x plain xcb_get_image, and
// paced at most 0.15x plain xcb_get_image paced the same way; animated at most 1x the backend
// as before.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>
#include <xcb/randr.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "common/posix/unique_fd.h"
#include "engine/zones.h"
#include "platform/x11/c_handles.h"
#include "platform/x11/x11_screen_source.h"
#include "screen_painter.h"
#include "screen_scribbler.h"
#include "setup/setup_values.h"
#include "support/xvfb.h"

#ifdef RIMGLOW_BENCH_QT
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#endif

namespace rimglow::bench {
namespace {

using Clock = std::chrono::steady_clock;
using engine::Colour;
using engine::Rect;
using platform::x11::CaptureMethod;
using platform::x11::Reply;
using platform::x11::X11ScreenSource;
using platform::x11::ZoneReuse;
using rimglow::UniqueFd;

std::int64_t processCpuNs() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return std::int64_t{t.tv_sec} * 1'000'000'000 + t.tv_nsec;
}

// The CPU time of another process in nanoseconds, from the scheduler's own account.
class ProcessCpu {
  public:
    explicit ProcessCpu(pid_t pid)
        : file_(::open(("/proc/" + std::to_string(pid) + "/schedstat").c_str(), O_RDONLY)) {}
    std::int64_t ns() const {
        char text[128] = {};
        if (::pread(file_.get(), text, sizeof text - 1, 0) <= 0) {
            return 0;
        }
        return std::strtoll(text, nullptr, 10);
    }

  private:
    UniqueFd file_;
};

struct Cost {
    double selfUs = 0;
    double serverUs = 0;
    double wallUs = 0;
    double totalUs() const { return selfUs + serverUs; }
};

// One way of taking a tick: what it does, what runs before each tick without being counted
// (the screen's drawing), and how long a repeat of it runs.
struct Way {
    std::string name;
    std::function<void()> tick;
    std::function<void()> between;
    Clock::duration budget = std::chrono::milliseconds(300);
    int maxTicks = 1'000'000;
    // Ticks taken before the counted ones, so that the drawing of the ways before it has been
    // read: a still desktop is measured still.
    int settleTicks = 0;
    // Paced as the program ticks, one tick every kPacedPeriod, and counted over the whole
    // time, the waits between the ticks included: what the X server does when it is woken
    // by the tick after a pause (and in between) counts too.
    bool paced = false;
};

constexpr auto kPacedPeriod = std::chrono::milliseconds(100);
constexpr int kPacedTicks = 20;

Cost measure(const Way& way, const ProcessCpu& server) {
    Cost sum;
    int ticks = 0;
    const auto end = Clock::now() + way.budget;
    while ((ticks < 20 || Clock::now() < end) && ticks < way.maxTicks) {
        if (way.between) {
            way.between();
        }
        const std::int64_t serverBefore = server.ns();
        const std::int64_t selfBefore = processCpuNs();
        const auto wallBefore = Clock::now();
        way.tick();
        const auto wallAfter = Clock::now();
        const std::int64_t selfAfter = processCpuNs();
        const std::int64_t serverAfter = server.ns();
        sum.selfUs += static_cast<double>(selfAfter - selfBefore) / 1000.0;
        sum.serverUs += static_cast<double>(serverAfter - serverBefore) / 1000.0;
        sum.wallUs += std::chrono::duration<double, std::micro>(wallAfter - wallBefore).count();
        ++ticks;
    }
    return {sum.selfUs / ticks, sum.serverUs / ticks, sum.wallUs / ticks};
}

Cost measurePaced(const Way& way, const ProcessCpu& server) {
    auto next = Clock::now();
    const std::int64_t serverBefore = server.ns();
    const std::int64_t selfBefore = processCpuNs();
    Clock::duration busy{};
    for (int tick = 0; tick < kPacedTicks; ++tick) {
        next += kPacedPeriod;
        std::this_thread::sleep_until(next);
        const auto start = Clock::now();
        way.tick();
        busy += Clock::now() - start;
    }
    const std::int64_t selfAfter = processCpuNs();
    const std::int64_t serverAfter = server.ns();
    return {static_cast<double>(selfAfter - selfBefore) / 1000.0 / kPacedTicks,
            static_cast<double>(serverAfter - serverBefore) / 1000.0 / kPacedTicks,
            std::chrono::duration<double, std::micro>(busy).count() / kPacedTicks};
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

double minimum(const std::vector<double>& values) {
    return *std::min_element(values.begin(), values.end());
}

struct Connection {
    explicit Connection(const std::string& display) : c(xcb_connect(display.c_str(), nullptr)) {
        root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    }
    ~Connection() { xcb_disconnect(c); }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    xcb_connection_t* c;
    xcb_window_t root = 0;
};

std::vector<Rect> designedZones(int width, int height) {
    std::vector<Rect> zones;
    for (int zone = 0; zone < engine::kZoneCount; ++zone) {
        zones.push_back(engine::zoneRect(zone, {width, height}, {}));
    }
    return zones;
}

std::size_t zoneBytes(const std::vector<Rect>& zones) {
    std::size_t bytes = 0;
    for (const Rect& r : zones) {
        bytes += static_cast<std::size_t>(r.w * r.h) * 4;
    }
    return bytes;
}

// A plain MIT-SHM reader: one memfd segment for the largest zone, each zone read and averaged
// in turn. The least a capture program has to do with shared memory, and no more.
class PlainShm {
  public:
    PlainShm(const std::string& display, const std::vector<Rect>& zones)
        : x_(display), zones_(zones) {
        std::size_t largest = 0;
        for (const Rect& r : zones_) {
            largest = std::max(largest, static_cast<std::size_t>(r.w * r.h) * 4);
        }
        size_ = largest;
        UniqueFd fd(memfd_create("bench-shm", MFD_CLOEXEC));
        if (fd.get() < 0 || ftruncate(fd.get(), static_cast<off_t>(size_)) != 0) {
            throw std::runtime_error("no memfd");
        }
        memory_ = mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_SHARED, fd.get(), 0);
        if (memory_ == MAP_FAILED) {
            throw std::runtime_error("no mapping");
        }
        Reply<xcb_shm_query_version_reply_t>(
            xcb_shm_query_version_reply(x_.c, xcb_shm_query_version(x_.c), nullptr));
        segment_ = xcb_generate_id(x_.c);
        Reply<xcb_generic_error_t> error(
            xcb_request_check(x_.c, xcb_shm_attach_fd_checked(x_.c, segment_, fd.release(), 0)));
        if (error != nullptr) {
            throw std::runtime_error("the server did not attach the segment");
        }
    }
    ~PlainShm() {
        xcb_shm_detach(x_.c, segment_);
        munmap(memory_, size_);
    }
    PlainShm(const PlainShm&) = delete;
    PlainShm& operator=(const PlainShm&) = delete;

    Colour tick() {
        Colour sink = 0;
        for (const Rect& r : zones_) {
            const Reply<xcb_shm_get_image_reply_t> reply(xcb_shm_get_image_reply(
                x_.c,
                xcb_shm_get_image(x_.c, x_.root, static_cast<std::int16_t>(r.x),
                                  static_cast<std::int16_t>(r.y), static_cast<std::uint16_t>(r.w),
                                  static_cast<std::uint16_t>(r.h), ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP,
                                  segment_, 0),
                nullptr));
            sink ^= engine::averageColour(std::span(static_cast<const std::uint32_t*>(memory_),
                                                    static_cast<std::size_t>(r.w * r.h)));
        }
        return sink;
    }

  private:
    Connection x_;
    std::vector<Rect> zones_;
    std::size_t size_ = 0;
    void* memory_ = nullptr;
    std::uint32_t segment_ = 0;
};

// One tick as the engine runs it: the five zones worked out, each reading the screen's size,
// then planned and averaged in order.
Colour backendTick(engine::ScreenSource& source, const setup::Setup& setup,
                   engine::PixelBuffer& buffer) {
    const std::unique_ptr<engine::ScreenTick> tick = source.startTick();
    std::array<engine::ZoneRequest, engine::kZoneCount> zones;
    for (int zone = 0; zone < engine::kZoneCount; ++zone) {
        zones[static_cast<std::size_t>(zone)] = engine::readZoneRequest(zone, *tick, setup);
    }
    tick->plan(zones);
    Colour sink = 0;
    for (std::size_t i = 0; i < zones.size(); ++i) {
        sink ^= tick->average(i, buffer);
    }
    return sink;
}

// As the backend read before it had ticks: per zone the screen size, then one grab into the
// capture buffer, then the average of the buffer.
Colour zoneByZoneTick(X11ScreenSource& source, const setup::Setup& setup,
                      engine::PixelBuffer& buffer) {
    Colour sink = 0;
    for (int zone = 0; zone < engine::kZoneCount; ++zone) {
        engine::CaptureZone(zone, buffer, source, setup);
        sink ^= engine::averageColour(std::as_const(buffer).pixels());
    }
    return sink;
}

struct Row {
    std::string name;
    std::vector<double> total;
    std::vector<double> self;
    std::vector<double> server;
    std::vector<double> wall;
};

const Row* rowOf(const std::vector<Row>& rows, const std::string& name) {
    const auto it =
        std::find_if(rows.begin(), rows.end(), [&](const Row& r) { return r.name == name; });
    return it == rows.end() ? nullptr : &*it;
}

void printRatio(const std::vector<Row>& rows, const char* what, const std::string& numerator,
                const std::string& denominator, const char* target) {
    const Row* found = rowOf(rows, numerator);
    const Row* base = rowOf(rows, denominator);
    if (found == nullptr || base == nullptr) {
        return;  // not measured in this run
    }
    const Row& a = *found;
    const Row& b = *base;
    std::printf("  %-52s %6.3f  %6.3f   %s\n", what, minimum(a.total) / minimum(b.total),
                median(a.total) / median(b.total), target);
}

void runAt(int width, int height, int repeats, bool pacedOnly, char* program) {
    const test::XvfbServer server(width, height);
    {
        test::ScreenPainter painter(server.display());
        painter.show(test::gradientPicture(width, height));
        painter.setPrimaryOutput();  // as on a desktop: the monitor is RandR's primary output
    }
    const ProcessCpu serverCpu(server.pid());
    const std::vector<Rect> zones = designedZones(width, height);
    const setup::Setup setup;
    engine::PixelBuffer buffer;
    Colour sink = 0;

    Connection plain(server.display());
    PlainShm shm(server.display(), zones);
    X11ScreenSource kept(server.display());
    X11ScreenSource fresh(server.display(), CaptureMethod::SharedMemoryFd,
                          ZoneReuse::ReadEveryTick);
    test::ScreenScribbler animator(server.display(), 1);
    std::uint32_t frame = 0;
    const auto animate = [&] { animator.fillScreen((frame++ * 0x010305u) & 0xFFFFFFu); };
    const auto video = [&] {
        animator.fillRect(width / 4, height / 4, width / 2, height / 2,
                          (frame++ * 0x030201u) & 0xFFFFFFu);
    };

    const std::size_t bytes = zoneBytes(zones);
    std::vector<std::uint32_t> from(bytes / 4, 0x00336699u);
    std::vector<std::uint32_t> to(bytes / 4);

    std::vector<Way> ways;
    ways.push_back({"floor: memcpy + sum + one round trip",
                    [&] {
                        std::memcpy(to.data(), from.data(), bytes);
                        sink ^= engine::averageColour(to);
                        Reply<xcb_get_input_focus_reply_t>(xcb_get_input_focus_reply(
                            plain.c, xcb_get_input_focus(plain.c), nullptr));
                    },
                    {}});
    ways.push_back(
        {"plain xcb_get_image, zone by zone",
         [&] {
             for (const Rect& r : zones) {
                 const Reply<xcb_get_image_reply_t> reply(xcb_get_image_reply(
                     plain.c,
                     xcb_get_image(plain.c, XCB_IMAGE_FORMAT_Z_PIXMAP, plain.root,
                                   static_cast<std::int16_t>(r.x), static_cast<std::int16_t>(r.y),
                                   static_cast<std::uint16_t>(r.w), static_cast<std::uint16_t>(r.h),
                                   ~0u),
                     nullptr));
                 sink ^= engine::averageColour(std::span(
                     reinterpret_cast<const std::uint32_t*>(xcb_get_image_data(reply.get())),
                     static_cast<std::size_t>(r.w * r.h)));
             }
         },
         {}});
    ways.push_back({"plain MIT-SHM, zone by zone", [&] { sink ^= shm.tick(); }, {}});
    ways.push_back({"backend as before: a grab per zone",
                    [&] { sink ^= zoneByZoneTick(fresh, setup, buffer); },
                    {}});
    ways.push_back({"backend, fresh read of every zone",
                    [&] { sink ^= backendTick(fresh, setup, buffer); },
                    {}});
    ways.push_back({"backend, still desktop",
                    [&] { sink ^= backendTick(kept, setup, buffer); },
                    {},
                    std::chrono::milliseconds(300),
                    1'000'000,
                    2});
    ways.push_back({"backend, video in the middle",
                    [&] { sink ^= backendTick(kept, setup, buffer); }, video,
                    std::chrono::milliseconds(300), 150});
    ways.push_back({"backend, whole screen animated",
                    [&] { sink ^= backendTick(kept, setup, buffer); }, animate,
                    std::chrono::milliseconds(300), 150});
    ways.push_back({"backend as before, whole screen animated",
                    [&] { sink ^= zoneByZoneTick(fresh, setup, buffer); }, animate,
                    std::chrono::milliseconds(300), 150});
#ifdef RIMGLOW_BENCH_QT
    // Qt reads the display from the environment; one application per server.
    setenv("DISPLAY", server.display().c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    int qtArgc = 1;
    char* qtArgv[] = {program, nullptr};
    const QGuiApplication app(qtArgc, qtArgv);
    QScreen* screen = QGuiApplication::primaryScreen();
    ways.push_back({"Qt QScreen::grabWindow, zone by zone",
                    [&] {
                        for (const Rect& r : zones) {
                            const QImage image =
                                screen
                                    ->grabWindow(0, static_cast<int>(r.x), static_cast<int>(r.y),
                                                 static_cast<int>(r.w), static_cast<int>(r.h))
                                    .toImage()
                                    .convertToFormat(QImage::Format_RGB32);
                            sink ^= engine::averageColour(
                                std::span(reinterpret_cast<const std::uint32_t*>(image.constBits()),
                                          static_cast<std::size_t>(r.w * r.h)));
                        }
                    },
                    {}});
#else
    (void)program;
#endif
    // The same at the program's pace, a tick every 100 ms.
    const auto plainGetImage = std::find_if(ways.begin(), ways.end(), [](const Way& w) {
                                   return w.name == "plain xcb_get_image, zone by zone";
                               })->tick;
    ways.push_back({"paced: plain xcb_get_image, zone by zone", plainGetImage, {}});
    ways.back().paced = true;
    // What waking up for one question to the server costs at this pace: the least a tick that
    // asks what was drawn can take.
    ways.push_back({"paced: one round trip",
                    [&] {
                        Reply<xcb_get_input_focus_reply_t>(xcb_get_input_focus_reply(
                            plain.c, xcb_get_input_focus(plain.c), nullptr));
                    },
                    {}});
    ways.back().paced = true;
    ways.push_back(
        {"paced: backend, still desktop", [&] { sink ^= backendTick(kept, setup, buffer); }, {}});
    ways.back().paced = true;
    ways.back().settleTicks = 2;
    ways.push_back({"paced: backend, fresh read of every zone",
                    [&] { sink ^= backendTick(fresh, setup, buffer); },
                    {}});
    ways.back().paced = true;
    ways.push_back({"screen size of one zone, kept from RandR's events",
                    [&] { benchmark::DoNotOptimize(kept.screenSize()); },
                    {}});

    if (pacedOnly) {
        // The paced ways and what they are set beside.
        std::erase_if(ways, [](const Way& w) {
            return !w.paced && w.name != "floor: memcpy + sum + one round trip" &&
                   w.name != "backend, fresh read of every zone";
        });
    }
    std::vector<Row> rows(ways.size());
    for (std::size_t w = 0; w < ways.size(); ++w) {
        rows[w].name = ways[w].name;
    }
    for (int repeat = 0; repeat < repeats; ++repeat) {
        // Each repeat starts from the still picture, takes the ways on a still screen in an
        // order of its own, and the animated ones (which leave their last frame) after them.
        test::ScreenPainter(server.display()).show(test::gradientPicture(width, height));
        std::vector<std::size_t> order(ways.size());
        for (std::size_t w = 0; w < ways.size(); ++w) {
            order[w] = w;
        }
        std::rotate(order.begin(), order.begin() + repeat % static_cast<int>(order.size()),
                    order.end());
        std::stable_partition(order.begin(), order.end(),
                              [&](std::size_t w) { return !ways[w].between; });
        for (const std::size_t w : order) {
            for (int i = 0; i < ways[w].settleTicks; ++i) {
                ways[w].tick();
            }
            const Cost cost =
                ways[w].paced ? measurePaced(ways[w], serverCpu) : measure(ways[w], serverCpu);
            rows[w].total.push_back(cost.totalUs());
            rows[w].self.push_back(cost.selfUs);
            rows[w].server.push_back(cost.serverUs);
            rows[w].wall.push_back(cost.wallUs);
        }
    }
    benchmark::DoNotOptimize(sink);

    std::printf("\n%dx%d, %d repeats; the five zones are %.2f MB; per tick, in microseconds:\n",
                width, height, repeats, static_cast<double>(bytes) / 1e6);
    std::printf("  %-52s %8s %8s %8s %8s %8s\n", "", "CPU min", "median", "ours", "server", "wall");
    for (const Row& row : rows) {
        std::printf("  %-52s %8.1f %8.1f %8.1f %8.1f %8.1f\n", row.name.c_str(), minimum(row.total),
                    median(row.total), median(row.self), median(row.server), median(row.wall));
    }
    std::printf(
        "  ratios of CPU per tick (min / median)                    min  median   target\n");
    printRatio(rows, "fresh read / floor", "backend, fresh read of every zone",
               "floor: memcpy + sum + one round trip", "<= 2");
    printRatio(rows, "still desktop / plain xcb_get_image", "backend, still desktop",
               "plain xcb_get_image, zone by zone", "<= 0.1");
    printRatio(rows, "paced: still desktop / plain xcb_get_image", "paced: backend, still desktop",
               "paced: plain xcb_get_image, zone by zone", "<= 0.15");
    printRatio(rows, "paced: fresh read / plain xcb_get_image",
               "paced: backend, fresh read of every zone",
               "paced: plain xcb_get_image, zone by zone", "");
    printRatio(rows, "whole screen animated / backend as before", "backend, whole screen animated",
               "backend as before, whole screen animated", "<= 1");
    printRatio(rows, "video in the middle / backend as before", "backend, video in the middle",
               "backend as before: a grab per zone", "");
    printRatio(rows, "fresh read / backend as before", "backend, fresh read of every zone",
               "backend as before: a grab per zone", "");
    printRatio(rows, "fresh read / plain MIT-SHM", "backend, fresh read of every zone",
               "plain MIT-SHM, zone by zone", "");
    std::fflush(stdout);
}

}  // namespace
}  // namespace rimglow::bench

int main(int argc, char** argv) {
    const int repeats = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    // "paced": only the paced ways and the fresh read beside the floor, at 1920x1080.
    const bool pacedOnly = argc > 2 && std::string(argv[2]) == "paced";
    rimglow::bench::runAt(1920, 1080, repeats, pacedOnly, argv[0]);
    if (!pacedOnly) {
        rimglow::bench::runAt(3840, 2160, repeats, pacedOnly, argv[0]);
    }
    return 0;
}
