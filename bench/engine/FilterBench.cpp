// One block of 512 stereo frames through the state-variable filter, the oversampler (up and back
// down at 2x to 16x) and the compressor core. Every block starts from the same noise, and
// denormals are flushed as during a render.

#include "engine/dsp/dynamics/CompressorCore.h"
#include "engine/dsp/filters/StateVariableFilter.h"
#include "engine/dsp/resampling/Oversampler.h"

#include "tests/support/TestSignals.h"
#include "utils/vector/DenormalGuard.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

namespace
{

constexpr std::uint32_t blockFrames = 512;

struct StereoBlock
{
    StereoBlock() : sourceLeft(zeqtest::noise(blockFrames, 1)), sourceRight(zeqtest::noise(blockFrames, 2))
    {
        refill();
    }
    void refill()
    {
        std::copy(sourceLeft.begin(), sourceLeft.end(), left.begin());
        std::copy(sourceRight.begin(), sourceRight.end(), right.begin());
    }
    std::vector<float> sourceLeft, sourceRight;
    std::vector<float> left = std::vector<float>(blockFrames), right = std::vector<float>(blockFrames);
    std::array<float*, 2> channels{left.data(), right.data()};
    zeq::DenormalGuard denormals;
};

// range(0): the output type (0 low-pass ... 4 low plus high), range(1): the drive mode.
void BM_SvfBlock(benchmark::State& state)
{
    const int type = static_cast<int>(state.range(0));
    const int drive = static_cast<int>(state.range(1));
    StereoBlock block;
    std::array<zeq::SvfCore, 2> cores;
    for (zeq::SvfCore& c : cores)
    {
        c.setResonance(0.7f);
        c.setCutoff(1200.0f, 48000.0f);
    }
    for (auto _ : state)
    {
        block.refill();
        for (std::size_t c = 0; c < 2; ++c)
            cores[c].process(block.channels[c], blockFrames, type, drive);
        benchmark::DoNotOptimize(block.left.data());
        benchmark::DoNotOptimize(block.right.data());
    }
    state.SetItemsProcessed(state.iterations() * blockFrames * 2);
}
BENCHMARK(BM_SvfBlock)->Args({0, 0})->Args({4, 0})->Args({0, 1});

// range(0): stages (1 = 2x ... 4 = 16x); 48 kHz, 78 dB, one object per channel and direction.
void BM_OversamplerBlock(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    StereoBlock block;
    std::array<zeq::Oversampler, 2> up, down;
    for (std::size_t c = 0; c < 2; ++c)
    {
        up[c].design(20000.0 / 48000.0, 78.0);
        down[c].design(20000.0 / 48000.0, 78.0);
    }
    std::vector<float> work(static_cast<std::size_t>(blockFrames) << n);
    for (auto _ : state)
    {
        block.refill();
        for (std::size_t c = 0; c < 2; ++c)
        {
            up[c].upsample(work.data(), block.channels[c], blockFrames, n);
            down[c].downsample(block.channels[c], work.data(), blockFrames, n);
        }
        benchmark::DoNotOptimize(block.left.data());
        benchmark::DoNotOptimize(block.right.data());
    }
    state.SetItemsProcessed(state.iterations() * blockFrames * 2);
    state.SetLabel(std::to_string(1 << n) + "x");
}
BENCHMARK(BM_OversamplerBlock)->DenseRange(1, 4);

// Compressing (threshold -20 dB, ratio 4) with the gate open and auto makeup, 48 kHz.
void BM_CompressorBlock(benchmark::State& state)
{
    StereoBlock block;
    zeq::CompressorCore core;
    core.prepare(48000.0, static_cast<int>(blockFrames), 2);
    core.setThreshold(-20.0f);
    core.setRatio(4.0f);
    core.setGateThreshold(-60.0f);
    core.setGateRatio(2.0f);
    core.setAutoMakeup(true);
    for (auto _ : state)
    {
        block.refill();
        core.process(blockFrames, block.channels.data());
        benchmark::DoNotOptimize(block.left.data());
        benchmark::DoNotOptimize(block.right.data());
    }
    state.SetItemsProcessed(state.iterations() * blockFrames * 2);
}
BENCHMARK(BM_CompressorBlock);

} // namespace
