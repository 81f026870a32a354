// Screen capture figures. Run from the build folder: ./bench/bench_capture
// It starts its own Xvfb at 1920x1080 and at 3840x2160 (one after the other), shows a picture
// on it and measures one whole sampling tick, the five zones of the designed setup (s = 50,
// o = 25) captured and averaged, in four ways:
//  - Backend: X11ScreenSource as the program uses it (MIT-SHM with a memfd here).
//  - BackendGetImage: the same backend made to use its fallback, as on a remote display.
//  - PlainGetImage: baseline, one xcb_get_image per zone, averaged straight from the reply.
//  - QtGrabWindow: baseline, QScreen::grabWindow per zone, converted to a QImage and averaged.
// Besides the wall time per tick (median_ms, min_ms) each line reports the CPU time per tick
// of this process (self_cpu_ms), of the X server (server_cpu_ms) and both (total_cpu_ms), from
// utime + stime in /proc/<pid>/stat. The targets at 1920x1080: total CPU of Backend at most
// 0.6 of PlainGetImage and 0.35 of QtGrabWindow, server CPU of Backend below 0.3 ms.
// ScreenSize and RandrQuery show what reading the monitor's size costs per zone, kept from
// RandR's events or asked anew.
#include <benchmark/benchmark.h>
#include <unistd.h>
#include <xcb/randr.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "engine/zones.h"
#include "platform/x11/c_handles.h"
#include "platform/x11/x11_screen_source.h"
#include "screen_painter.h"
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

using engine::Colour;
using engine::Rect;
using platform::x11::CaptureMethod;
using platform::x11::Reply;
using platform::x11::X11ScreenSource;

// utime + stime of a process, in clock ticks.
long long cpuTicks(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // Fields after the command name, which is in parentheses and may contain blanks.
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    long long utime = 0;
    long long stime = 0;
    for (int i = 3; fields >> field; ++i) {
        if (i == 14) {
            utime = std::stoll(field);
        } else if (i == 15) {
            stime = std::stoll(field);
            break;
        }
    }
    return utime + stime;
}

// Runs `tick` once per iteration and reports wall time and the CPU of both processes.
void measureTicks(benchmark::State& state, pid_t server, const std::function<void()>& tick) {
    std::vector<double> ms;
    const long long selfBefore = cpuTicks(getpid());
    const long long serverBefore = cpuTicks(server);
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        tick();
        ms.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count());
    }
    const double perTick =
        1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK)) / static_cast<double>(ms.size());
    const double self = static_cast<double>(cpuTicks(getpid()) - selfBefore) * perTick;
    const double x = static_cast<double>(cpuTicks(server) - serverBefore) * perTick;
    std::sort(ms.begin(), ms.end());
    state.counters["median_ms"] = ms[ms.size() / 2];
    state.counters["min_ms"] = ms.front();
    state.counters["self_cpu_ms"] = self;
    state.counters["server_cpu_ms"] = x;
    state.counters["total_cpu_ms"] = self + x;
}

// The five zones of the designed setup on a screen of this size.
std::vector<Rect> designedZones(int width, int height) {
    std::vector<Rect> zones;
    for (int zone = 0; zone < engine::kZoneCount; ++zone) {
        zones.push_back(engine::zoneRect(zone, {width, height}, {}));
    }
    return zones;
}

void backendTick(benchmark::State& state, const test::XvfbServer& server, CaptureMethod method) {
    X11ScreenSource source(server.display(), method);
    const setup::Setup setup;
    engine::PixelBuffer buffer;
    Colour sink = 0;
    measureTicks(state, server.pid(), [&] {
        for (int zone = 0; zone < engine::kZoneCount; ++zone) {
            sink ^= engine::ZoneAverage(zone, buffer, source, setup);
        }
    });
    benchmark::DoNotOptimize(sink);
}

struct Connection {
    explicit Connection(const std::string& display) : c(xcb_connect(display.c_str(), nullptr)) {}
    ~Connection() { xcb_disconnect(c); }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    xcb_connection_t* c;
};

void plainGetImageTick(benchmark::State& state, const test::XvfbServer& server, int width,
                       int height) {
    const Connection x(server.display());
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(x.c)).data->root;
    const std::vector<Rect> zones = designedZones(width, height);
    Colour sink = 0;
    measureTicks(state, server.pid(), [&] {
        for (const Rect& r : zones) {
            const Reply<xcb_get_image_reply_t> reply(xcb_get_image_reply(
                x.c,
                xcb_get_image(x.c, XCB_IMAGE_FORMAT_Z_PIXMAP, root, static_cast<std::int16_t>(r.x),
                              static_cast<std::int16_t>(r.y), static_cast<std::uint16_t>(r.w),
                              static_cast<std::uint16_t>(r.h), ~0u),
                nullptr));
            const auto* data =
                reinterpret_cast<const std::uint32_t*>(xcb_get_image_data(reply.get()));
            sink ^= engine::averageColour(std::span(data, static_cast<std::size_t>(r.w * r.h)));
        }
    });
    benchmark::DoNotOptimize(sink);
}

#ifdef RIMGLOW_BENCH_QT
void qtGrabWindowTick(benchmark::State& state, const test::XvfbServer& server, int width,
                      int height) {
    QScreen* screen = QGuiApplication::primaryScreen();
    const std::vector<Rect> zones = designedZones(width, height);
    Colour sink = 0;
    measureTicks(state, server.pid(), [&] {
        for (const Rect& r : zones) {
            const QImage image = screen
                                     ->grabWindow(0, static_cast<int>(r.x), static_cast<int>(r.y),
                                                  static_cast<int>(r.w), static_cast<int>(r.h))
                                     .toImage()
                                     .convertToFormat(QImage::Format_RGB32);
            const auto* data = reinterpret_cast<const std::uint32_t*>(image.constBits());
            sink ^= engine::averageColour(std::span(data, static_cast<std::size_t>(r.w * r.h)));
        }
    });
    benchmark::DoNotOptimize(sink);
}
#endif

// What the backend pays for the monitor's size of one zone, kept up to date by events.
void screenSize(benchmark::State& state, const test::XvfbServer& server) {
    X11ScreenSource source(server.display());
    for (auto _ : state) {
        benchmark::DoNotOptimize(source.screenSize());
    }
}

// What it would pay asking RandR for the primary monitor every time.
void randrQuery(benchmark::State& state, const test::XvfbServer& server) {
    const Connection x(server.display());
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(x.c)).data->root;
    const Reply<xcb_randr_query_version_reply_t> version(
        xcb_randr_query_version_reply(x.c, xcb_randr_query_version(x.c, 1, 3), nullptr));
    for (auto _ : state) {
        const Reply<xcb_randr_get_output_primary_reply_t> primary(
            xcb_randr_get_output_primary_reply(x.c, xcb_randr_get_output_primary(x.c, root),
                                               nullptr));
        const Reply<xcb_randr_get_screen_resources_current_reply_t> resources(
            xcb_randr_get_screen_resources_current_reply(
                x.c, xcb_randr_get_screen_resources_current(x.c, root), nullptr));
        const Reply<xcb_randr_get_output_info_reply_t> output(xcb_randr_get_output_info_reply(
            x.c, xcb_randr_get_output_info(x.c, primary->output, resources->config_timestamp),
            nullptr));
        const Reply<xcb_randr_get_crtc_info_reply_t> crtc(xcb_randr_get_crtc_info_reply(
            x.c, xcb_randr_get_crtc_info(x.c, output->crtc, resources->config_timestamp), nullptr));
        benchmark::DoNotOptimize(crtc->width);
    }
}

// Registers and runs every line for one screen size on a fresh Xvfb, then clears them.
void runAt(int width, int height, char* program, benchmark::BenchmarkReporter& reporter) {
    const test::XvfbServer server(width, height);
    {
        test::ScreenPainter painter(server.display());
        painter.show(test::gradientPicture(width, height));
        painter.setPrimaryOutput();  // as on a desktop: the monitor is RandR's primary output
    }
    const std::string size = "/" + std::to_string(width) + "x" + std::to_string(height);
    const auto tick = [&](const std::string& name, std::function<void(benchmark::State&)> run) {
        benchmark::RegisterBenchmark(("Tick/" + name + size).c_str(), std::move(run))
            ->Unit(benchmark::kMillisecond)
            ->MinTime(3.0);
    };
    tick("Backend",
         [&](benchmark::State& s) { backendTick(s, server, CaptureMethod::SharedMemoryFd); });
    tick("BackendGetImage",
         [&](benchmark::State& s) { backendTick(s, server, CaptureMethod::GetImage); });
    tick("PlainGetImage",
         [&](benchmark::State& s) { plainGetImageTick(s, server, width, height); });
#ifdef RIMGLOW_BENCH_QT
    // Qt reads the display from the environment; one application per server.
    setenv("DISPLAY", server.display().c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    int qtArgc = 1;
    char* qtArgv[] = {program, nullptr};
    const QGuiApplication app(qtArgc, qtArgv);
    tick("QtGrabWindow", [&](benchmark::State& s) { qtGrabWindowTick(s, server, width, height); });
#else
    (void)program;
#endif
    benchmark::RegisterBenchmark(("ScreenSize" + size).c_str(),
                                 [&](benchmark::State& s) { screenSize(s, server); });
    benchmark::RegisterBenchmark(("RandrQuery" + size).c_str(),
                                 [&](benchmark::State& s) { randrQuery(s, server); });
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::ClearRegisteredBenchmarks();
}

}  // namespace
}  // namespace rimglow::bench

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // One reporter for both runs: the library's default one does not survive a second run.
    benchmark::ConsoleReporter reporter(benchmark::ConsoleReporter::OO_Tabular);
    rimglow::bench::runAt(1920, 1080, argv[0], reporter);
    rimglow::bench::runAt(3840, 2160, argv[0], reporter);
    benchmark::Shutdown();
    return 0;
}
