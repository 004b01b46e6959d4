#include "engine/yelmor/YelmorKernel.h"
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
            runYelmorKernel(fields, rate, arena, state, n, channels, 2);
        }
        benchmark::DoNotOptimize(left.data());
        benchmark::ClobberMemory();
    }
    bench.SetLabel(setupName(setup));
    bench.SetItemsProcessed(static_cast<std::int64_t>(bench.iterations()) * frames * 2);
}

} // namespace

BENCHMARK(BM_YelmorOneSecondStereo)->DenseRange(0, 2)->ArgName("setup")->Unit(benchmark::kMillisecond);
