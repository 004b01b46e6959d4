/*
 * Times an echo's block routine on one second of stereo, for three setups chosen by the benchmark
 * argument. State, settings and scratch arena are made once before the timed loop, so only
 * rendering is measured. The state is not reset between iterations: each second carries on from
 * what the last one left in it. The rig cuts the second into blocks and calls back with the
 * channel pointers for each.
 */
#include "engine/omblix/OmblixKernel.h"
#include "utils/vector/DenormalGuard.h"

#include "bench/engine/TapeProductRigs.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

using namespace zeq;

namespace
{

constexpr float rate = zeqbench::rigRate;
constexpr std::uint32_t block = zeqbench::rigBlock;
constexpr std::uint32_t frames = zeqbench::rigFrames;


// The values are the benchmark's arguments 0 to 2, cast straight back to this type, so a new setup
// also needs a wider DenseRange and a label.
enum class Setup
{
    Defaults,
    // All four heads, ping-pong, encoder and decoder of one noise reduction type.
    EverythingTypeA,
    EverythingTypeB,
};

const char* setupName(Setup s)
{
    switch (s)
    {
    case Setup::EverythingTypeA:
        return "all heads, ping-pong, Type A both";
    case Setup::EverythingTypeB:
        return "all heads, ping-pong, Type B both";
    case Setup::Defaults:
        break;
    }
    return "defaults";
}

// One second of stereo at 48 kHz in 512-frame blocks through the echo's block routine.
void BM_OmblixOneSecondStereo(benchmark::State& bench)
{
    const auto setup = static_cast<Setup>(bench.range(0));
    OmblixStateData state;
    state.prepareChannels(rate, 2);
    state.applyHeadTimes(false, 120.0f);
    if (setup != Setup::Defaults)
    {
        for (std::size_t k = 0; k < omblixHeadCount; ++k)
        {
            state.setLevel(k, 0.5f);
            // Spreads the heads evenly: k = 0, 1, 2, 3 gives -0.75, -0.25, 0.25, 0.75.
            state.setPan(k, -0.75f + 0.5f * static_cast<float>(k));
        }
        state.setPingPongMode(true);
        state.setSpread(0.5f);
        state.setApplyCompander(true);
        state.setNoiseReductionEncoder(setup == Setup::EverythingTypeA ? 2
                                                                       : 3); // linked: the decoder follows
    }
    OmblixKernelFields fields;
    ScratchArena arena(512000);

    std::vector<float> left(block), right(block);
    DenormalGuard guard;
    for (auto _ : bench)
    {
        zeqbench::renderSecond(left, right, [&](std::uint32_t n, float* const* channels)
                               { runOmblixBlock(fields, 120.0f, arena, state, n, channels, 2); });
        benchmark::DoNotOptimize(left.data());
        benchmark::ClobberMemory();
    }
    bench.SetLabel(setupName(setup));
    // Counts samples over both channels, hence the factor of 2.
    bench.SetItemsProcessed(static_cast<std::int64_t>(bench.iterations()) * frames * 2);
}

} // namespace

BENCHMARK(BM_OmblixOneSecondStereo)->DenseRange(0, 2)->ArgName("setup")->Unit(benchmark::kMillisecond);
