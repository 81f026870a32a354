// Wayland capture figures beside the X11 backend, taken in one run on the same machine. Run
// from a Release build folder: ./bench/bench_wayland_capture [seconds per window] [repeats]
//
// Each backend reads a 1920 x 1080 screen with the designed setup at the designed 10 ticks a
// second (the engine's whole sampling tick: five zones averaged and corrected):
//  - Wayland: WaylandScreenSource on a private headless sway through the desktop portal and
//    PipeWire (tests/support/wayland_desktop.h). CPU of this process, sway, the portal
//    backend, PipeWire and WirePlumber.
//  - X11 (the baseline): X11ScreenSource on a private Xvfb. CPU of this process and Xvfb.
// Static screen: a still picture. Changing screen: a window of a helper process repaints the
// whole screen 30 times a second; its own CPU is not counted. Two figures per tick: the CPU of
// the listed processes while capturing, and the part that capture adds: minus the same
// processes over the same time with no source at all (what the display server spends on
// showing the animation, and idling). On Wayland the added part includes the cast itself:
// the compositor copying each changed frame and PipeWire passing it on.
// Start to first frame: from the making of the source to its first frame (Wayland: the
// portal's session and the stream, a fresh portal backend each time; X11: the connection and
// the first tick).
// Each window is repeated; min and median are printed, and the ratio Wayland / X11.
// Frame rate: on the changing screen, the source as it asks the desktop for no more frames
// than the ticks read (10 a second) beside the same source asking for no limit, in
// alternating windows of the same run: CPU per tick of all the processes above, the part that
// capture adds (minus a window without any source just before), the frames delivered per
// window, and the ratio limited / unlimited. `--frame-rate` runs this alone.
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <QGuiApplication>
#include <QPainter>
#include <QRasterWindow>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/engine.h"
#include "platform/wayland/wayland_screen_source.h"
#include "platform/x11/x11_screen_source.h"
#include "setup/setup_values.h"
#include "support/wayland_desktop.h"
#include "support/xvfb.h"

extern char** environ;

namespace rimglow::bench {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr auto kTickInterval = 100ms;

// CPU time of all threads of a process so far, in ms, to the nanosecond (schedstat: the
// clock ticks of /proc/<pid>/stat are too coarse for a few hundred ticks).
double cpuMs(pid_t pid) {
    double sum = 0;
    std::error_code error;
    const std::filesystem::path tasks = "/proc/" + std::to_string(pid) + "/task";
    for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
        std::ifstream stat(task.path() / "schedstat");
        unsigned long long ns = 0;
        if (stat >> ns) {
            sum += static_cast<double>(ns) / 1e6;
        }
    }
    return sum;
}

double cpuMs(const std::vector<pid_t>& pids) {
    double sum = 0;
    for (const pid_t pid : pids) {
        sum += cpuMs(pid);
    }
    return sum;
}

class Sink : public engine::SaturationView, public engine::FrameSink {
  public:
    bool windowVisible() const override { return false; }
    void setSaturationCaption(const std::string&) override {}
    void PaintZonePreview(const engine::Frame&) override {}
    void SendChannelValues(const engine::Frame&) override {}
};

// CPU of the processes over `length`, while `tick` runs every 100 ms (no ticks: idle).
struct Window {
    double cpu = 0;
    int ticks = 0;
};
Window measure(const std::vector<pid_t>& pids, std::chrono::milliseconds length,
               const std::function<void()>& tick) {
    const double before = cpuMs(pids);
    const auto start = Clock::now();
    Window window;
    for (auto next = start; Clock::now() - start < length; next += kTickInterval) {
        std::this_thread::sleep_until(next);
        if (tick) {
            tick();
            ++window.ticks;
        }
    }
    window.cpu = cpuMs(pids) - before;
    if (!tick) {
        window.ticks = static_cast<int>(length / kTickInterval);
    }
    return window;
}

// The helper that repaints the whole screen 30 times a second, in a process of its own.
class Animation {
  public:
    Animation(const char* self, const char* platform) {
        pid_ = fork();
        if (pid_ == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            setenv("QT_QPA_PLATFORM", platform, 1);
            execl(self, self, "--animate", nullptr);
            _exit(127);
        }
        std::this_thread::sleep_for(1500ms);  // up and painting
    }
    ~Animation() {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
    Animation(const Animation&) = delete;
    Animation& operator=(const Animation&) = delete;

  private:
    pid_t pid_;
};

int animate(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    struct Paint : QRasterWindow {
        int step = 0;
        void paintEvent(QPaintEvent*) override {
            QPainter(this).fillRect(QRect(QPoint(0, 0), size()),
                                    QColor::fromHsv((step++ * 7) % 360, 200, 200));
        }
    } window;
    window.showFullScreen();
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] { window.update(); });
    timer.start(33);
    return QGuiApplication::exec();
}

struct Stats {
    std::vector<double> values;
    double min() const { return *std::min_element(values.begin(), values.end()); }
    double median() const {
        std::vector<double> v = values;
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    }
};

// One scenario: the listed processes for `repeats` windows without capture (no source at
// all), then as many with a source made by `start` and ticked every 100 ms. "all" is the CPU
// per tick while capturing; "added" that minus the median of the windows without capture,
// per window.
struct TickCost {
    Stats all;
    Stats added;
};
TickCost tickCost(const std::vector<pid_t>& pids, std::chrono::milliseconds length, int repeats,
                  const std::function<std::function<void()>()>& start) {
    Stats idle;
    for (int r = 0; r < repeats; ++r) {
        const Window window = measure(pids, length, nullptr);
        idle.values.push_back(window.cpu / window.ticks);
    }
    const std::function<void()> tick = start();
    TickCost cost;
    for (int r = 0; r < repeats; ++r) {
        const Window busy = measure(pids, length, tick);
        cost.all.values.push_back(busy.cpu / busy.ticks);
        cost.added.values.push_back(busy.cpu / busy.ticks - idle.median());
    }
    return cost;
}

void print(const char* what, const Stats& wayland, const Stats& x11, const char* unit) {
    std::printf(
        "%-34s Wayland min %8.3f median %8.3f %s | X11 min %8.3f median %8.3f %s | "
        "ratio of medians %.2f\n",
        what, wayland.min(), wayland.median(), unit, x11.min(), x11.median(), unit,
        wayland.median() / x11.median());
    std::fflush(stdout);
}

// The changing screen read by a source that limits its frame rate and by one that does not,
// alternately, on the desktop of this process; prints the figures.
void compareFrameRates(const std::vector<pid_t>& pids, std::chrono::milliseconds length,
                       int repeats) {
    Sink sink;
    setup::Setup values;
    Stats cpu[2];
    Stats added[2];
    Stats frames[2];
    Stats idle;
    for (int r = 0; r < repeats; ++r) {
        // The same processes without any source: what showing the animation costs.
        const Window none = measure(pids, length, nullptr);
        idle.values.push_back(none.cpu / none.ticks);
        for (const bool limited : {false, true}) {
            platform::wayland::WaylandScreenSource::Options options;
            options.samplingInterval = kTickInterval;
            options.limitFrameRate = limited;
            platform::wayland::WaylandScreenSource source(options);
            while (source.startTick() == nullptr) {
                std::this_thread::sleep_for(10ms);
            }
            engine::Engine engine(values, source, sink, sink);
            std::this_thread::sleep_for(500ms);  // the format settled
            const std::uint64_t before = source.framesReceived();
            const Window window = measure(pids, length, [&] { engine.Timer1Timer(); });
            cpu[limited ? 1 : 0].values.push_back(window.cpu / window.ticks);
            added[limited ? 1 : 0].values.push_back(window.cpu / window.ticks - idle.values.back());
            frames[limited ? 1 : 0].values.push_back(
                static_cast<double>(source.framesReceived() - before));
        }
    }
    std::printf(
        "Changing screen, %d windows of %lld ms each, limited to %d frames a second "
        "(the ticks' rate) beside no limit:\n",
        repeats, static_cast<long long>(length.count()),
        platform::wayland::WaylandScreenSource::frameRateFor(kTickInterval));
    const auto line = [](const char* what, const Stats& limited, const Stats& unlimited,
                         const char* unit) {
        std::printf(
            "%-34s limited min %8.3f median %8.3f %s | unlimited min %8.3f median %8.3f %s | "
            "ratio of medians %.2f\n",
            what, limited.min(), limited.median(), unit, unlimited.min(), unlimited.median(), unit,
            limited.median() / unlimited.median());
    };
    line("CPU per tick", cpu[1], cpu[0], "ms");
    line("  of it added by capture", added[1], added[0], "ms");
    line("frames delivered per window", frames[1], frames[0], "");
    std::fflush(stdout);
}

int runFrameRates(const char* self, std::chrono::milliseconds length, int repeats) {
    test::WaylandDesktop desktop;
    desktop.show(test::Picture(kWidth, kHeight, 0x3C8DE1));
    const std::vector<pid_t> pids = {getpid(), desktop.pid("sway"), desktop.pid("pipewire"),
                                     desktop.pid("wireplumber"), desktop.pid("xdpw")};
    const Animation animation(self, "wayland");
    compareFrameRates(pids, length, repeats);
    return 0;
}

int run(const char* self, std::chrono::milliseconds length, int repeats) {
    Sink sink;
    std::vector<pid_t> waylandPids;
    TickCost waylandStatic, waylandChanging, x11Static, x11Changing;
    Stats waylandFirst, x11First;
    {
        setup::Setup values;
        test::WaylandDesktop desktop;
        desktop.show(test::Picture(kWidth, kHeight, 0x3C8DE1));
        waylandPids = {getpid(), desktop.pid("sway"), desktop.pid("pipewire"),
                       desktop.pid("wireplumber")};
        for (int r = 0; r < repeats; ++r) {
            desktop.restartPortalBackend(test::WaylandDesktop::Picker::None);
            platform::wayland::WaylandScreenSource source;
            while (!source.timeToFirstFrame() &&
                   source.state() != platform::wayland::CaptureState::Refused) {
                std::this_thread::sleep_for(1ms);
            }
            waylandFirst.values.push_back(
                static_cast<double>(source.timeToFirstFrame().value_or(0us).count()) / 1000.0);
        }
        std::vector<pid_t> pids = waylandPids;
        pids.push_back(desktop.pid("xdpw"));
        std::unique_ptr<platform::wayland::WaylandScreenSource> source;
        std::unique_ptr<engine::Engine> engine;
        std::uint64_t frames = 0;
        bool animated = false;
        const auto start = [&] {
            if (source) {
                frames += source->framesReceived();
            }
            engine.reset();
            source = std::make_unique<platform::wayland::WaylandScreenSource>();
            // A later session on the same portal backend gets its first frame at a change.
            if (!animated) {
                desktop.redraw();
            }
            while (source->startTick() == nullptr) {
                std::this_thread::sleep_for(10ms);
            }
            engine = std::make_unique<engine::Engine>(values, *source, sink, sink);
            return std::function<void()>([&] { engine->Timer1Timer(); });
        };
        waylandStatic = tickCost(pids, length, repeats, start);
        engine.reset();
        frames += source->framesReceived();
        source.reset();  // the next idle windows without a cast
        {
            const Animation animation(self, "wayland");
            animated = true;
            waylandChanging = tickCost(pids, length, repeats, start);
            engine.reset();
            frames += source->framesReceived();
            source.reset();
            compareFrameRates(pids, length, repeats);
        }
        std::printf("Wayland: %llu frames received in all\n",
                    static_cast<unsigned long long>(frames));
    }
    {
        setup::Setup values;
        test::XvfbServer xvfb(kWidth, kHeight);
        setenv("DISPLAY", xvfb.display().c_str(), 1);
        for (int r = 0; r < repeats; ++r) {
            const auto start = Clock::now();
            platform::x11::X11ScreenSource source(xvfb.display());
            engine::Engine engine(values, source, sink, sink);
            engine.Timer1Timer();
            x11First.values.push_back(
                std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        }
        const std::vector<pid_t> pids = {getpid(), xvfb.pid()};
        std::unique_ptr<platform::x11::X11ScreenSource> source;
        std::unique_ptr<engine::Engine> engine;
        const auto start = [&] {
            engine.reset();
            source = std::make_unique<platform::x11::X11ScreenSource>(xvfb.display());
            engine = std::make_unique<engine::Engine>(values, *source, sink, sink);
            return std::function<void()>([&] { engine->Timer1Timer(); });
        };
        x11Static = tickCost(pids, length, repeats, start);
        engine.reset();
        source.reset();
        {
            const Animation animation(self, "xcb");
            x11Changing = tickCost(pids, length, repeats, start);
            engine.reset();
            source.reset();
        }
    }
    std::printf("1920x1080, designed setup, a tick every 100 ms, %d windows of %lld ms each\n",
                repeats, static_cast<long long>(length.count()));
    print("CPU per tick, static screen", waylandStatic.all, x11Static.all, "ms");
    print("  of it added by capture", waylandStatic.added, x11Static.added, "ms");
    print("CPU per tick, changing screen", waylandChanging.all, x11Changing.all, "ms");
    print("  of it added by capture", waylandChanging.added, x11Changing.added, "ms");
    print("start to first frame", waylandFirst, x11First, "ms");
    return 0;
}

}  // namespace
}  // namespace rimglow::bench

int main(int argc, char** argv) {
    if (argc > 1 && std::string(argv[1]) == "--animate") {
        return rimglow::bench::animate(argc, argv);
    }
    const bool frameRatesOnly = argc > 1 && std::string(argv[argc - 1]) == "--frame-rate";
    if (frameRatesOnly) {
        --argc;
    }
    const auto seconds = argc > 1 ? std::atof(argv[1]) : 5.0;
    const int repeats = argc > 2 ? std::atoi(argv[2]) : 5;
    const auto length = std::chrono::milliseconds(static_cast<long long>(seconds * 1000));
    return frameRatesOnly ? rimglow::bench::runFrameRates(argv[0], length, std::max(repeats, 1))
                          : rimglow::bench::run(argv[0], length, std::max(repeats, 1));
}
