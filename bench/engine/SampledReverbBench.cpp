#include "bench/engine/ImpulseBenchFiles.h"
#include "engine/effects/reverb/Convolver.h"
#include "engine/effects/reverb/SampledReverb.h"
#include "utils/files/VFSHolder.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

// The sampled reverb against the convolver element on the same stereo response of two seconds
// (no pre-delay, no trimming, both normalised), each rendering one second of stereo at 48 kHz in
// blocks of 256 frames. Counters: reverbCpuPercent and convolverCpuPercent (process CPU time,
// worker threads included, as a share of one core per second of audio), ratio (reverb over
// convolver: the reverb adds the crossfeed and its own partition plan) and the ceiling; a run
// above the ceiling is marked as an error.

namespace
{

constexpr std::uint32_t rate = zeqbench::StereoElementRig::rate;
constexpr std::uint32_t impulseSeconds = 2;
constexpr double ceiling = 1.5;

void BM_SampledReverbAgainstConvolver(benchmark::State& state)
{
    VFSHolder::instance()->mountDrives();
    const zeqbench::StereoResponseFile file("sampledreverb-bench", zeqbench::decayingNoise(impulseSeconds * rate, 10),
                                            zeqbench::decayingNoise(impulseSeconds * rate, 11), static_cast<int>(rate));
    if (file.path.empty())
    {
        state.SkipWithError("cannot write the response file");
        return;
    }
    zeq::SampledReverb reverb;
    reverb.setFloatParameter(zeq::SampledReverb::idOf(zeq::SampledReverb::PreDelay), 0.0f);
    reverb.setBoolParameter(zeq::SampledReverb::idOf(zeq::SampledReverb::OptimizeLength), false);
    zeqbench::StereoElementRig reverbRig(reverb);
    reverb.loadImpulse(zeq::String(file.path.c_str()));
    zeq::Convolver convolver;
    zeqbench::StereoElementRig convolverRig(convolver);
    convolver.setSamplePath(zeq::String(file.path.c_str()));
    if (reverb.getTailLength() != static_cast<std::int32_t>(impulseSeconds * rate) ||
        convolver.getTailLength() != reverb.getTailLength())
    {
        state.SkipWithError("the response did not load");
        return;
    }

    const std::vector<float> left = zeqbench::decayingNoise(rate, 3);
    const std::vector<float> right = zeqbench::decayingNoise(rate, 4);
    // Two seconds first, so that every segment has run.
    for (int warm = 0; warm < 2; ++warm)
    {
        reverbRig.second(left, right);
        convolverRig.second(left, right);
    }
    double reverbCpu = 0.0;
    double convolverCpu = 0.0;
    for (auto _ : state)
    {
        double start = zeqbench::processCpuSeconds();
        reverbRig.second(left, right);
        reverbCpu += zeqbench::processCpuSeconds() - start;
        start = zeqbench::processCpuSeconds();
        convolverRig.second(left, right);
        convolverCpu += zeqbench::processCpuSeconds() - start;
    }
    const double seconds = double(state.iterations());
    const double ratio = convolverCpu > 0.0 ? reverbCpu / convolverCpu : 0.0;
    state.counters["reverbCpuPercent"] = benchmark::Counter(100.0 * reverbCpu / seconds);
    state.counters["convolverCpuPercent"] = benchmark::Counter(100.0 * convolverCpu / seconds);
    state.counters["ratio"] = benchmark::Counter(ratio);
    state.counters["ceiling"] = ceiling;
    if (ratio > ceiling)
        state.SkipWithError("slower than its ceiling");
}

} // namespace

BENCHMARK(BM_SampledReverbAgainstConvolver)->Unit(benchmark::kMillisecond)->MinTime(3.0);
