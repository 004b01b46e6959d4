#include "engine/wendrel/WendrelKernel.h"
#include "utils/simd/SimdLevel.h"
#include "utils/vector/DenormalGuard.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

using namespace zeq;

namespace
{

constexpr float rate = 48000.0f;
constexpr std::uint32_t block = 512;
constexpr std::uint32_t frames = 48000;
constexpr std::size_t machines = 4; // two per channel

// One second of reproducible stereo noise at about -10 dBFS.
const std::vector<float>& noiseInput()
{
    static const std::vector<float> input = []
    {
        std::vector<float> v(2 * frames);
        std::uint32_t state = 12345;
        for (float& x : v)
        {
            state = state * 1664525u + 1013904223u;
            x = 0.6f * (static_cast<float>(state >> 8) / 16777216.0f - 0.5f);
        }
        return v;
    }();
    return input;
}

enum class Setup
{
    Defaults,
    TypeABoth,
    TypeBBoth,
    // Record stage and playback head off: the machines' loop itself.
    KernelAlone,
};

const char* setupName(Setup s)
{
    switch (s)
    {
    case Setup::TypeABoth:
        return "Type A both";
    case Setup::TypeBBoth:
        return "Type B both";
    case Setup::KernelAlone:
        return "kernel alone";
    case Setup::Defaults:
        break;
    }
    return "defaults";
}

// One second of stereo at 48 kHz in 512-frame blocks through the flanger's kernel.
// Arguments: SIMD level (0 scalar, 1 baseline, 2 AVX2) and the setup.
void BM_WendrelOneSecondStereo(benchmark::State& bench)
{
    const auto level = static_cast<SimdLevel>(bench.range(0));
    const auto setup = static_cast<Setup>(bench.range(1));
    ScopedSimdLevel scope(level);
    if (scope.level() != level)
    {
        bench.SkipWithError("level not supported here");
        return;
    }

    WendrelStateData state;
    state.prepareChannels(rate, block, 2);
    if (setup == Setup::TypeABoth || setup == Setup::TypeBBoth)
    {
        state.setApplyCompander(true);
        state.setNoiseReductionEncoder(setup == Setup::TypeABoth ? 2 : 3); // linked: the decoder follows
    }
    if (setup == Setup::KernelAlone)
    {
        state.setApplyRecordHead(false);
        state.setApplyPlayheadFilter(false);
    }
    WendrelKernelFields fields;
    ScratchArena arena(512000);
    TransportInfo transport;
    transport.positionChanged = 0;

    const std::vector<float>& input = noiseInput();
    std::vector<float> left(block), right(block);
    float* channels[2] = {left.data(), right.data()};
    DenormalGuard guard;
    for (auto _ : bench)
    {
        for (std::uint32_t done = 0; done < frames; done += block)
        {
            const std::uint32_t n = std::min(block, frames - done);
            std::copy_n(input.begin() + done, n, left.begin());
            std::copy_n(input.begin() + frames + done, n, right.begin());
            runWendrelKernel(fields, rate, transport, arena, state, n, channels, 2);
        }
        benchmark::DoNotOptimize(left.data());
        benchmark::ClobberMemory();
    }
    bench.SetLabel(std::string(simdLevelName(level)) + " " + setupName(setup));
    bench.SetItemsProcessed(static_cast<std::int64_t>(bench.iterations()) * frames * 2);
    bench.counters["per_machine_sample"] = benchmark::Counter(
        static_cast<double>(frames * machines),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

} // namespace

BENCHMARK(BM_WendrelOneSecondStereo)
    ->ArgsProduct({{0, 1, 2}, {0, 1, 2, 3}})
    ->ArgNames({"level", "setup"})
    ->Unit(benchmark::kMillisecond);
