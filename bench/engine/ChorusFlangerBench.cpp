#include "engine/dsp/delays/ChorusFlanger.h"
#include "utils/simd/SimdLevel.h"

#include "bench/engine/StereoEffectRig.h"

#include <benchmark/benchmark.h>

#include <ctime>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace
{

double threadSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// The kernel over 512-frame stereo blocks of noise.
struct KernelRig
{
    static constexpr int frames = 512;

    KernelRig(bool preMono, bool fixedDelay) : resampler(1024), left(frames), right(frames)
    {
        kernel.setResampler(&resampler);
        kernel.preMono = preMono;
        kernel.fixedDelay = fixedDelay;
        kernel.prepare(2, 48000.0f, frames);
        kernel.voiceTargets[0].delayTime = 0.012f;
        kernel.voiceTargets[0].delayModDepth = 0.3f;
        kernel.voiceTargets[0].delayModRate = 0.7f;
        std::mt19937 rng(3);
        std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
        input.resize(frames * 2);
        for (float& x : input)
            x = noise(rng);
    }

    void block()
    {
        std::copy(input.begin(), input.begin() + frames, left.begin());
        std::copy(input.begin() + frames, input.end(), right.begin());
        float* channels[2] = {left.data(), right.data()};
        kernel.process(channels, frames, channels);
        benchmark::DoNotOptimize(left.data());
        benchmark::DoNotOptimize(right.data());
    }

    zeq::ChorusFlangerResampler resampler;
    zeq::ChorusFlangerDsp::ChorusFlanger kernel;
    std::vector<float> input, left, right;
};

std::string kernelLabel(const KernelRig& rig)
{
    return std::string(rig.kernel.preMono ? "mono" : "stereo") + (rig.kernel.fixedDelay ? " fixed" : " modulated");
}

// Per frame cost of the chorus-flanger kernel in 512-frame stereo blocks.
// range(0): 1 averages the input to one processed channel, 0 processes both;
// range(1): 1 reads a fixed delay, 0 the modulated band-limited one.
void BM_ChorusFlangerKernel(benchmark::State& state)
{
    KernelRig rig(state.range(0) != 0, state.range(1) != 0);
    state.SetLabel(kernelLabel(rig) + " (" + zeq::simdLevelName(zeq::activeSimdLevel()) + ")");
    for (auto _ : state)
        rig.block();
    state.SetItemsProcessed(state.iterations() * KernelRig::frames);
}
BENCHMARK(BM_ChorusFlangerKernel)->ArgsProduct({{1, 0}, {0, 1}});

// Runs a step at the scalar level (the previous kernel, kept as its per-sample form) and the same
// step at the active level in turn each iteration, on the same input: per frame costs, the
// speed-up, and whether every step came out the same.
template <typename Reference, typename Now, typename Same>
void timeAgainstScalar(benchmark::State& state, double framesPerStep, Reference&& reference, Now&& now,
                       Same&& same)
{
    double then = 0.0, own = 0.0;
    bool identical = true;
    for (auto _ : state)
    {
        const double a = threadSeconds();
        {
            const zeq::ScopedSimdLevel scalar(zeq::SimdLevel::Scalar);
            reference();
        }
        const double b = threadSeconds();
        now();
        const double c = threadSeconds();
        then += b - a;
        own += c - b;
        identical = identical && same();
    }
    const double frames = framesPerStep * static_cast<double>(state.iterations());
    state.counters["ns_per_frame"] = frames > 0.0 ? 1e9 * own / frames : 0.0;
    state.counters["reference_ns_per_frame"] = frames > 0.0 ? 1e9 * then / frames : 0.0;
    state.counters["speedup"] = own > 0.0 ? then / own : 0.0;
    state.counters["identical"] = identical ? 1.0 : 0.0;
}

// The kernel as BM_ChorusFlangerKernel runs it, against the previous kernel.
void BM_ChorusFlangerKernelAgainstReference(benchmark::State& state)
{
    KernelRig reference(state.range(0) != 0, state.range(1) != 0);
    KernelRig now(state.range(0) != 0, state.range(1) != 0);
    timeAgainstScalar(
        state, KernelRig::frames, [&] { reference.block(); }, [&] { now.block(); },
        [&] { return now.left == reference.left && now.right == reference.right; });
    state.SetLabel(kernelLabel(now) + " (" + zeq::simdLevelName(zeq::activeSimdLevel()) + ")");
}
BENCHMARK(BM_ChorusFlangerKernelAgainstReference)->ArgsProduct({{1, 0}, {0, 1}});

// The Analog Chorus and Analog Flanger effects at their defaults (the kernel as they set it up),
// a second of stereo noise in 512-frame blocks, against the previous kernel. range(0): 0 chorus,
// 1 flanger.
void BM_AnalogChorusFlangerDefaults(benchmark::State& state)
{
    const char* key = state.range(0) == 0 ? "AnalogChorus" : "AnalogFlanger";
    const auto defaults = [](zeq::BasicProcessingElement&) {};
    zeqbench::StereoEffectRig reference(key, defaults);
    zeqbench::StereoEffectRig now(key, defaults);
    if (!reference.ok() || !now.ok())
    {
        state.SkipWithError("no such effect");
        return;
    }
    timeAgainstScalar(
        state, zeqbench::rigSecond, [&] { reference.renderSecond(); }, [&] { now.renderSecond(); },
        [&] { return now.buffers == reference.buffers; });
    state.SetLabel(std::string(key) + " defaults (" + zeq::simdLevelName(zeq::activeSimdLevel()) + ")");
}
BENCHMARK(BM_AnalogChorusFlangerDefaults)->DenseRange(0, 1)->Unit(benchmark::kMillisecond)->Iterations(10);

// The same effects at the active level alone (for profiles, and for timing beside outside peers).
void BM_AnalogChorusFlangerSecond(benchmark::State& state)
{
    const char* key = state.range(0) == 0 ? "AnalogChorus" : "AnalogFlanger";
    zeqbench::StereoEffectRig rig(key, [](zeq::BasicProcessingElement&) {});
    if (!rig.ok())
    {
        state.SkipWithError("no such effect");
        return;
    }
    double own = 0.0;
    for (auto _ : state)
    {
        const double a = threadSeconds();
        rig.renderSecond();
        own += threadSeconds() - a;
    }
    const double frames = static_cast<double>(zeqbench::rigSecond) * static_cast<double>(state.iterations());
    state.counters["ns_per_frame"] = frames > 0.0 ? 1e9 * own / frames : 0.0;
    state.SetLabel(std::string(key) + " defaults (" + zeq::simdLevelName(zeq::activeSimdLevel()) + ")");
}
BENCHMARK(BM_AnalogChorusFlangerSecond)->DenseRange(0, 1)->Unit(benchmark::kMillisecond);

} // namespace
