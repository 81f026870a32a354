// Colour engine figures. Run from the build folder: ./bench/bench_engine
//  - RGBToHLS, HLSToRGB: time per call over a spread of inputs.
//  - CorrectFiveGreyZones: the worst case of a sampling tick's colour work, five grey zones
//    with automatic saturation up to 1000 % (900 search steps each); must stay well below 1 ms.
//  - AverageZones vs PlainRead: the averaging of the five zones of the designed setup on a
//    screen, beside a plain 32-bit sum over the very same bytes; the average should stay
//    within twice the plain read.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <vector>

#include "engine/correction.h"
#include "engine/hls.h"
#include "engine/zones.h"
#include "setup/setup_values.h"

namespace rimglow::engine {
namespace {

std::vector<Colour> colourSpread() {
    std::vector<Colour> colours;
    for (int r = 0; r < 256; r += 17) {
        for (int g = 0; g < 256; g += 15) {
            for (int b = 0; b < 256; b += 13) {
                colours.push_back(packColour(r, g, b));
            }
        }
    }
    return colours;
}

void RGBToHLSPerCall(benchmark::State& state) {
    const std::vector<Colour> colours = colourSpread();
    for (auto _ : state) {
        for (const Colour c : colours) {
            benchmark::DoNotOptimize(RGBToHLS(c));
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(colours.size()));
}
BENCHMARK(RGBToHLSPerCall);

void HLSToRGBPerCall(benchmark::State& state) {
    std::vector<Hls> inputs;
    for (int h = 0; h <= 240; h += 16) {
        for (int l = 0; l <= 478; l += 29) {
            for (int s = 0; s <= 2400; s += 150) {
                inputs.push_back({static_cast<std::uint16_t>(h), static_cast<std::uint16_t>(l),
                                  static_cast<std::uint16_t>(s)});
            }
        }
    }
    for (auto _ : state) {
        for (const Hls& in : inputs) {
            benchmark::DoNotOptimize(HLSToRGB(in.h, in.l, in.s));
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(inputs.size()));
}
BENCHMARK(HLSToRGBPerCall);

void CorrectFiveGreyZones(benchmark::State& state) {
    setup::Setup setup;
    setup.MaxSaturation.setValue(1000);
    const Colour grey = packColour(128, 128, 128);
    int steps = 0;
    for (auto _ : state) {
        for (int zone = 0; zone < kZoneCount; ++zone) {
            const CorrectionResult result = correctColour(grey, setup);
            steps = result.steps;
            benchmark::DoNotOptimize(result);
        }
    }
    state.counters["steps"] = steps;
}
BENCHMARK(CorrectFiveGreyZones)->Unit(benchmark::kMicrosecond);

// The five zones of the designed setup (s = 50, o = 25) on a W x H screen, each captured into
// a buffer of its own with varied pixels, so the work is what a tick averages.
std::array<PixelBuffer, kZoneCount> capturedZones(std::int32_t width, std::int32_t height) {
    std::array<PixelBuffer, kZoneCount> buffers;
    for (int zone = 0; zone < kZoneCount; ++zone) {
        const Rect r = zoneRect(zone, {width, height}, ZoneSettings{});
        PixelBuffer& buffer = buffers[static_cast<std::size_t>(zone)];
        buffer.setWidth(r.w);
        buffer.setHeight(r.h);
        std::uint32_t seed = 12345u + static_cast<std::uint32_t>(zone);
        for (std::uint32_t& p : buffer.pixels()) {
            seed = seed * 1664525u + 1013904223u;
            p = seed;
        }
    }
    return buffers;
}

std::int64_t zoneBytes(const std::array<PixelBuffer, kZoneCount>& buffers) {
    std::int64_t bytes = 0;
    for (const PixelBuffer& b : buffers) {
        bytes += b.pixelCount() * 4;
    }
    return bytes;
}

void AverageZones(benchmark::State& state) {
    const auto buffers = capturedZones(static_cast<std::int32_t>(state.range(0)),
                                       static_cast<std::int32_t>(state.range(1)));
    for (auto _ : state) {
        for (const PixelBuffer& b : buffers) {
            benchmark::DoNotOptimize(averageColour(b.pixels()));
        }
    }
    state.SetBytesProcessed(state.iterations() * zoneBytes(buffers));
}
BENCHMARK(AverageZones)->Args({1920, 1080})->Args({3840, 2160})->Unit(benchmark::kMicrosecond);

// The yardstick: one 32-bit sum over the same bytes, the least any pass over them costs.
void PlainRead(benchmark::State& state) {
    const auto buffers = capturedZones(static_cast<std::int32_t>(state.range(0)),
                                       static_cast<std::int32_t>(state.range(1)));
    for (auto _ : state) {
        for (const PixelBuffer& b : buffers) {
            std::uint32_t sum = 0;
            for (const std::uint32_t p : b.pixels()) {
                sum += p;
            }
            benchmark::DoNotOptimize(sum);
        }
    }
    state.SetBytesProcessed(state.iterations() * zoneBytes(buffers));
}
BENCHMARK(PlainRead)->Args({1920, 1080})->Args({3840, 2160})->Unit(benchmark::kMicrosecond);

// The per-pixel loop with 64-bit sums, as a compiler sees it without the block structure.
void AverageZonesPerPixelLoop(benchmark::State& state) {
    const auto buffers = capturedZones(static_cast<std::int32_t>(state.range(0)),
                                       static_cast<std::int32_t>(state.range(1)));
    for (auto _ : state) {
        for (const PixelBuffer& b : buffers) {
            std::uint64_t red = 0, green = 0, blue = 0;
            for (const std::uint32_t p : b.pixels()) {
                blue += p & 0xFFu;
                green += (p >> 8) & 0xFFu;
                red += (p >> 16) & 0xFFu;
            }
            const auto n = static_cast<std::uint64_t>(b.pixelCount());
            benchmark::DoNotOptimize(packColour(static_cast<int>(red / n),
                                                static_cast<int>(green / n),
                                                static_cast<int>(blue / n)));
        }
    }
    state.SetBytesProcessed(state.iterations() * zoneBytes(buffers));
}
BENCHMARK(AverageZonesPerPixelLoop)
    ->Args({1920, 1080})
    ->Args({3840, 2160})
    ->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace rimglow::engine

BENCHMARK_MAIN();
