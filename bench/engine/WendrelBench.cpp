/*
 * Measures what one second of stereo audio costs in runWendrelKernel for each pairing of SIMD
 * level and setup. A run fixes the level, prepares the state, then gives renderSecond a callback
 * that passes blocks to the kernel. State, fields and arena are built once before the loop, so an
 * iteration carries on from the state the last one left.
 */
#include "engine/wendrel/WendrelKernel.h"
#include "utils/simd/SimdLevel.h"
#include "utils/vector/DenormalGuard.h"

#include "bench/engine/TapeProductRigs.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

using namespace zeq;

namespace
{

constexpr float rate = zeqbench::rigRate;
constexpr std::uint32_t block = zeqbench::rigBlock;
constexpr std::uint32_t frames = zeqbench::rigFrames;
constexpr std::size_t machines = 4; // two per channel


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
    // Lives to the end of the function, so the loop runs at this level. Reading the level back
    // shows whether it was granted; if not, the run is skipped instead of being timed under the
    // wrong label.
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

    std::vector<float> left(block), right(block);
    DenormalGuard guard;
    for (auto _ : bench)
    {
        zeqbench::renderSecond(left, right, [&](std::uint32_t n, float* const* channels)
                               { runWendrelKernel(fields, rate, transport, arena, state, n, channels, 2); });
        benchmark::DoNotOptimize(left.data());
        benchmark::ClobberMemory();
    }
    bench.SetLabel(std::string(simdLevelName(level)) + " " + setupName(setup));
    bench.SetItemsProcessed(static_cast<std::int64_t>(bench.iterations()) * frames * 2);
    // The inverted rate is seconds per sample of one machine: with 48000 frames, an iteration of
    // 10 ms gives 0.01 / (48000 * 4), about 52 ns.
    bench.counters["per_machine_sample"] = benchmark::Counter(
        static_cast<double>(frames * machines),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

} // namespace

// Twelve runs. The second list holds the values of Setup in declared order, so 3 is KernelAlone;
// reordering the enum changes what each number runs.
BENCHMARK(BM_WendrelOneSecondStereo)
    ->ArgsProduct({{0, 1, 2}, {0, 1, 2, 3}})
    ->ArgNames({"level", "setup"})
    ->Unit(benchmark::kMillisecond);
