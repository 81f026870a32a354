// Frames per second through loopback to the monitor's server, and the CPU time of the
// sending thread per frame (the "CPU" column): the cost on the user-interface thread.
//   ./bench/bench_output
#include <benchmark/benchmark.h>

#include "background_server.h"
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

}  // namespace

BENCHMARK_MAIN();
