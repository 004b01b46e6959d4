#include "engine/omblix/OmblixKernel.h"
#include "utils/vector/DenormalGuard.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

using namespace zeq;

namespace
{

constexpr float rate = 48000.0f;
constexpr std::uint32_t block = 512;
constexpr std::uint32_t frames = 48000;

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
            runOmblixBlock(fields, 120.0f, arena, state, n, channels, 2);
        }
        benchmark::DoNotOptimize(left.data());
        benchmark::ClobberMemory();
    }
    bench.SetLabel(setupName(setup));
    bench.SetItemsProcessed(static_cast<std::int64_t>(bench.iterations()) * frames * 2);
}

} // namespace

BENCHMARK(BM_OmblixOneSecondStereo)->DenseRange(0, 2)->ArgName("setup")->Unit(benchmark::kMillisecond);
