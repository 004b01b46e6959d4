#include "engine/wendrel/WendrelKernel.h"
#include "utils/vector/DenormalGuard.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

using namespace zeq;

namespace
{

// One second of stereo audio at 48 kHz in 512-frame blocks through the flanger's kernel.
// Argument: the noise-reduction type used for both encoder and decoder (0 = defaults).
void BM_WendrelOneSecondStereo(benchmark::State& bench)
{
    constexpr float rate = 48000.0f;
    constexpr std::uint32_t block = 512;
    const int type = static_cast<int>(bench.range(0));

    WendrelStateData state;
    state.prepareChannels(rate, block, 2);
    if (type != 0)
    {
        state.setApplyCompander(true);
        state.setNoiseReductionEncoder(type); // linked: the decoder follows
    }
    WendrelKernelFields fields;
    ScratchArena arena(512000);
    TransportInfo transport;
    transport.positionChanged = 0;

    std::vector<float> left(block), right(block);
    float* channels[2] = {left.data(), right.data()};
    std::uint32_t phase = 0;
    DenormalGuard guard;
    for (auto _ : bench)
    {
        for (std::uint32_t done = 0; done < 48000; done += block)
        {
            const std::uint32_t n = std::min(block, 48000 - done);
            for (std::uint32_t i = 0; i < n; ++i, ++phase)
            {
                left[i] = 0.3f * std::sin(0.0131f * static_cast<float>(phase % 48000));
                right[i] = 0.3f * std::sin(0.0173f * static_cast<float>(phase % 48000));
            }
            runWendrelKernel(fields, rate, transport, arena, state, n, channels, 2);
        }
        benchmark::DoNotOptimize(left.data());
        benchmark::ClobberMemory();
    }
    bench.SetLabel(type == 0   ? "defaults"
                   : type == 2 ? "Type A both"
                   : type == 3 ? "Type B both"
                               : "emphasis");
    bench.SetItemsProcessed(static_cast<std::int64_t>(bench.iterations()) * 48000 * 2);
}

} // namespace

BENCHMARK(BM_WendrelOneSecondStereo)->Arg(0)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond);
