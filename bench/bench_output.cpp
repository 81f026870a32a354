// Frames per second through loopback to the monitor's server, and the CPU time of the
// sending thread per frame (the "CPU" column): the cost on the user-interface thread.
//   ./bench/bench_output [paced repeats]
// After the Google Benchmark tables, frames paced one at a time as the fading tick sends them
// (each frame has arrived before the next is sent) to a plain receiving thread: CPU per frame
// of the sender and of the receiver, and the receiver's wake-ups per frame, for the merged
// form, the separate form as it is sent (one packet a frame) and the separate form with every
// line pushed out on its own (as it was sent before), min and median over the repeats, with
// ratios against the latter.
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <pthread.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "background_server.h"
#include "common/posix/unique_fd.h"
#include "output/channel_commands.h"
#include "platform/posix/socket_connection.h"

namespace {

using namespace rimglow;

// The longest lines: three-digit channels and values.
engine::Frame fullFrame() {
    engine::Frame frame;
    frame.fill(255);
    return frame;
}

void BM_SendFrameOverLoopback(benchmark::State& state) {
    monitor::BackgroundServer server(false);
    platform::SocketConnection connection;
    connection.connect("127.0.0.1", server.port());
    setup::Setup setup;
    setup.mergedcmd.checked = state.range(0) != 0;
    setup.startaddressedit.setValue(497);
    const engine::Frame frame = fullFrame();
    for (auto _ : state) {
        output::SendChannelValues(connection, setup, frame);
    }
    state.SetItemsProcessed(state.iterations());
    const auto bytesPerFrame =
        setup.mergedcmd.checked ? 166 : 15 * static_cast<std::int64_t>(sizeof "SC 511 255\r\n" - 1);
    state.SetBytesProcessed(state.iterations() * bytesPerFrame);
    // Everything must have arrived, or the figures would count bytes still in the buffers.
    if (!server.waitForBytes(static_cast<std::uint64_t>(state.iterations() * bytesPerFrame))) {
        state.SkipWithError("the server did not receive every frame");
    }
}
BENCHMARK(BM_SendFrameOverLoopback)->ArgName("merged")->Arg(0)->Arg(1)->UseRealTime();

void BM_BuildMergedLine(benchmark::State& state) {
    const engine::Frame frame = fullFrame();
    for (auto _ : state) {
        benchmark::DoNotOptimize(output::mergedLine(frame, 497));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BuildMergedLine);

// The connection with every line handed over as the frame's last: each goes out in a packet of
// its own, as the separate form was sent before it said that more follows.
class EveryLinePushed final : public output::Connection {
  public:
    explicit EveryLinePushed(output::Connection& inner) : inner_(inner) {}
    void connect(const std::string& host, std::int32_t port) override {
        inner_.connect(host, port);
    }
    bool isConnected() override { return inner_.isConnected(); }
    void writeLine(std::string_view line) override { inner_.writeLine(line); }
    void writeLineMoreFollows(std::string_view line) override { inner_.writeLine(line); }

  private:
    output::Connection& inner_;
};

double threadCpuUs(clockid_t clock) {
    timespec t{};
    clock_gettime(clock, &t);
    return static_cast<double>(t.tv_sec) * 1e6 + static_cast<double>(t.tv_nsec) / 1e3;
}

// A receiver on loopback that reads in a thread of its own and counts bytes and wake-ups.
class Receiver {
  public:
    Receiver() : listener_(::socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        auto* raw = reinterpret_cast<sockaddr*>(&address);
        if (::bind(listener_.get(), raw, length) != 0 || ::listen(listener_.get(), 1) != 0 ||
            ::getsockname(listener_.get(), raw, &length) != 0) {
            throw std::runtime_error("cannot listen on loopback");
        }
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] {
            const rimglow::UniqueFd client(::accept(listener_.get(), nullptr, nullptr));
            pthread_getcpuclockid(pthread_self(), &clock_);
            ready_ = true;
            char buffer[65536];
            for (;;) {
                const ssize_t n = ::recv(client.get(), buffer, sizeof buffer, 0);
                if (n <= 0) {
                    return;
                }
                wakeUps_.fetch_add(1);
                bytes_.fetch_add(static_cast<std::uint64_t>(n));
            }
        });
    }
    ~Receiver() { thread_.join(); }
    Receiver(const Receiver&) = delete;
    Receiver& operator=(const Receiver&) = delete;

    std::uint16_t port() const { return port_; }
    void waitReady() const {
        while (!ready_) {
            std::this_thread::yield();
        }
    }
    void waitForBytes(std::uint64_t total) const {
        while (bytes_.load() < total) {
            std::this_thread::yield();
        }
    }
    std::uint64_t bytes() const { return bytes_.load(); }
    std::uint64_t wakeUps() const { return wakeUps_.load(); }
    double cpuUs() const { return threadCpuUs(clock_); }

  private:
    rimglow::UniqueFd listener_;
    std::uint16_t port_ = 0;
    std::atomic<bool> ready_{false};
    std::atomic<std::uint64_t> bytes_{0};
    std::atomic<std::uint64_t> wakeUps_{0};
    clockid_t clock_{};
    std::thread thread_;
};

struct Paced {
    double senderUs = 0;
    double receiverUs = 0;
    double wakeUps = 0;
};

// One form, `frames` frames sent one at a time.
Paced pacedFrames(int form, int frames) {
    Receiver receiver;
    platform::SocketConnection socket;
    socket.connect("127.0.0.1", receiver.port());
    receiver.waitReady();
    EveryLinePushed pushed(socket);
    output::Connection& connection = form == 1 ? static_cast<output::Connection&>(pushed) : socket;
    setup::Setup setup;
    setup.mergedcmd.checked = form == 2;
    setup.startaddressedit.setValue(497);
    const engine::Frame frame = fullFrame();
    clockid_t self{};
    pthread_getcpuclockid(pthread_self(), &self);
    Paced sum;
    const std::uint64_t wakeUpsBefore = receiver.wakeUps();
    const double receiverBefore = receiver.cpuUs();
    for (int i = 0; i < frames; ++i) {
        const std::uint64_t before = receiver.bytes();
        const double start = threadCpuUs(self);
        output::SendChannelValues(connection, setup, frame);
        sum.senderUs += threadCpuUs(self) - start;
        receiver.waitForBytes(before + (form == 2 ? 166 : 15 * 12));
    }
    sum.receiverUs = receiver.cpuUs() - receiverBefore;
    sum.wakeUps = static_cast<double>(receiver.wakeUps() - wakeUpsBefore);
    return {sum.senderUs / frames, sum.receiverUs / frames, sum.wakeUps / frames};
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.size() % 2 == 1 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

void pacedTable(int repeats) {
    const char* names[] = {"separate form, one packet a frame", "separate form, every line pushed",
                           "merged form"};
    std::vector<double> sender[3], receiverCpu[3], wakeUps[3];
    for (int r = 0; r < repeats; ++r) {
        for (int i = 0; i < 3; ++i) {
            const int form = (i + r) % 3;
            const Paced p = pacedFrames(form, 2000);
            sender[form].push_back(p.senderUs);
            receiverCpu[form].push_back(p.receiverUs);
            wakeUps[form].push_back(p.wakeUps);
        }
    }
    std::printf("\nFrames paced one at a time, %d repeats of 2000; per frame (min / median):\n",
                repeats);
    std::printf("  %-36s %17s %17s %15s\n", "", "sender CPU us", "receiver CPU us", "wake-ups");
    for (int form = 0; form < 3; ++form) {
        std::printf(
            "  %-36s %8.2f %8.2f %8.2f %8.2f %7.2f %7.2f\n", names[form],
            *std::min_element(sender[form].begin(), sender[form].end()), median(sender[form]),
            *std::min_element(receiverCpu[form].begin(), receiverCpu[form].end()),
            median(receiverCpu[form]),
            *std::min_element(wakeUps[form].begin(), wakeUps[form].end()), median(wakeUps[form]));
    }
    std::printf(
        "  one packet / every line pushed: sender %.2f / %.2f, receiver %.2f / %.2f "
        "(min / median)\n",
        *std::min_element(sender[0].begin(), sender[0].end()) /
            *std::min_element(sender[1].begin(), sender[1].end()),
        median(sender[0]) / median(sender[1]),
        *std::min_element(receiverCpu[0].begin(), receiverCpu[0].end()) /
            *std::min_element(receiverCpu[1].begin(), receiverCpu[1].end()),
        median(receiverCpu[0]) / median(receiverCpu[1]));
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    pacedTable(argc > 1 ? std::max(1, std::atoi(argv[1])) : 7);
    return 0;
}
