#include "engine/yelmor/YelmorKernel.h"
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


enum class Setup
{
    Defaults, // as a new chorus: eight voices, the tape path on
    TwoVoices,
    EightVoicesTypeB, // eight voices with the compander's Type B both ways, feedback on
};

const char* setupName(Setup s)
{
    switch (s)
    {
    case Setup::TwoVoices:
        return "two voices";
    case Setup::EightVoicesTypeB:
        return "eight voices, Type B both, feedback";
    case Setup::Defaults:
        break;
    }
    return "defaults (eight voices)";
}

// One second of stereo at 48 kHz in 512-frame blocks through the chorus's kernel.
void BM_YelmorOneSecondStereo(benchmark::State& bench)
{
    const auto setup = static_cast<Setup>(bench.range(0));
    YelmorStateData state;
    state.prepareChannels(rate, block, 2);
    state.resetChannels();
    if (setup == Setup::TwoVoices)
        state.setVoices(2);
    if (setup == Setup::EightVoicesTypeB)
    {
        state.setApplyCompander(true);
        state.setNoiseReductionEncoder(3); // linked: the decoder follows
        state.setFeedback(0.5f);
    }
    TapeKernelFields fields;
    ScratchArena arena(512000);

    std::vector<float> left(block), right(block);
    DenormalGuard guard;
    for (auto _ : bench)
    {
        zeqbench::renderSecond(left, right, [&](std::uint32_t n, float* const* channels)
                               { runYelmorKernel(fields, rate, arena, state, n, channels, 2); });
        benchmark::DoNotOptimize(left.data());
        benchmark::ClobberMemory();
    }
    bench.SetLabel(setupName(setup));
    bench.SetItemsProcessed(static_cast<std::int64_t>(bench.iterations()) * frames * 2);
}

} // namespace

BENCHMARK(BM_YelmorOneSecondStereo)->DenseRange(0, 2)->ArgName("setup")->Unit(benchmark::kMillisecond);
