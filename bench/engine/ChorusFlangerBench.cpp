#include "engine/dsp/delays/ChorusFlanger.h"

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

namespace
{

// Per frame cost of the chorus-flanger kernel in 512-frame stereo blocks.
// range(0): 1 averages the input to one processed channel, 0 processes both;
// range(1): 1 reads a fixed delay, 0 the modulated band-limited one.
void BM_ChorusFlangerKernel(benchmark::State& state)
{
    zeq::ChorusFlangerResampler resampler(1024);
    zeq::ChorusFlangerDsp::ChorusFlanger kernel;
    kernel.setResampler(&resampler);
    kernel.preMono = state.range(0) != 0;
    kernel.fixedDelay = state.range(1) != 0;
    const int frames = 512;
    kernel.prepare(2, 48000.0f, frames);
    kernel.voiceTargets[0].delayTime = 0.012f;
    kernel.voiceTargets[0].delayModDepth = 0.3f;
    kernel.voiceTargets[0].delayModRate = 0.7f;
    state.SetLabel(std::string(kernel.preMono ? "mono" : "stereo") + (kernel.fixedDelay ? " fixed" : " modulated"));

    std::mt19937 rng(3);
    std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
    std::vector<float> input(frames * 2);
    for (float& x : input)
        x = noise(rng);
    std::vector<float> left(frames), right(frames);
    for (auto _ : state)
    {
        std::copy(input.begin(), input.begin() + frames, left.begin());
        std::copy(input.begin() + frames, input.end(), right.begin());
        float* channels[2] = {left.data(), right.data()};
        kernel.process(channels, frames, channels);
        benchmark::DoNotOptimize(left.data());
        benchmark::DoNotOptimize(right.data());
    }
    state.SetItemsProcessed(state.iterations() * frames);
}
BENCHMARK(BM_ChorusFlangerKernel)->ArgsProduct({{1, 0}, {0, 1}});

} // namespace
