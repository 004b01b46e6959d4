// One granular voice for one second at 48 kHz: a stereo source, 100 ms Triangle grains at density
// 4 (a grain every 600 frames, eight overlapping), against copying the same second of stereo frames
// once with the engine's interpolation at ratio 1. The voice should stay within ten times the
// cost of the copy; a run above is marked as an error.
#include "engine/oscillators/granular/GrainEngine.h"
#include "engine/oscillators/granular/GrainMixKernel.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>
#include <vector>

namespace
{

using zeq::GrainEngine;

constexpr int rate = 48000;
constexpr int blockFrames = 256;
constexpr int secondFrames = 48000;

std::vector<float> stereoSource()
{
    std::vector<float> v(2 * 2 * rate);
    for (int i = 0; i < 2 * rate; ++i)
    {
        v[2 * i] = 0.4f * std::sin(0.031f * i);
        v[2 * i + 1] = 0.3f * std::sin(0.017f * i);
    }
    return v;
}

using Clock = std::chrono::steady_clock;

// One second of the voice, its engine prepared beforehand (preparing is not rendering).
double voiceSecond(const std::vector<float>& source)
{
    const int maxGrain = rate / 2;
    std::vector<float> grain(GrainEngine::grainStorageFloats(maxGrain, 2));
    std::vector<float> ring(static_cast<std::size_t>(GrainEngine::ringFramesFor(maxGrain, 16.0, blockFrames, 0)) * 2);
    std::vector<float> left(blockFrames), right(blockFrames);
    float* out[2] = {left.data(), right.data()};
    GrainEngine engine;
    engine.prepare(grain.data(), ring.data(), maxGrain, 2, 2, 16.0, 0, blockFrames, rate);
    engine.setSource(0, source.data(), 2 * rate, 2);
    engine.setRegionStart(0.0);
    engine.setRegionEnd(2.0 * rate);
    engine.setLoopMode(1);
    engine.setSpeed(1.0);
    engine.setGrainSize(0.1 * rate);
    engine.setPeriod(0.1 * rate * 0.5 / 4.0);
    engine.setAttackRelative(0.5);
    engine.setReleaseRelative(0.5);
    engine.setGain(20.0 * std::log10(0.5));
    const Clock::time_point start = Clock::now();
    for (int done = 0; done < secondFrames; done += blockFrames)
    {
        engine.render(out, blockFrames);
        benchmark::DoNotOptimize(left.data());
        benchmark::DoNotOptimize(right.data());
    }
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The same second of stereo frames copied once with the engine's interpolation at ratio 1.
double copySecond(const std::vector<float>& source)
{
    std::vector<float> left(blockFrames), right(blockFrames);
    const zeq::grainmix::MixFunction mix = zeq::grainmix::activeMix();
    const Clock::time_point start = Clock::now();
    for (int done = 0; done < secondFrames; done += blockFrames)
    {
        std::fill(left.begin(), left.end(), 0.0f);
        std::fill(right.begin(), right.end(), 0.0f);
        zeq::grainmix::Cursor l{done + 1, 0}, r{done + 1, 0};
        mix(source.data(), 2, GrainEngine::interpolationTable(), l, 1, 0, 1.0f, left.data(), blockFrames);
        mix(source.data() + 1, 2, GrainEngine::interpolationTable(), r, 1, 0, 1.0f, right.data(), blockFrames);
        benchmark::DoNotOptimize(left.data());
        benchmark::DoNotOptimize(right.data());
    }
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The best of several runs of each, taken in turn so that both see the same load.
void BM_GranularVoiceAgainstInterpolatedCopy(benchmark::State& state)
{
    const std::vector<float> source = stereoSource();
    constexpr double ceiling = 10.0;
    for (auto _ : state)
    {
        double voice = 1e30, copy = 1e30;
        for (int round = 0; round < 7; ++round)
        {
            voice = std::min(voice, voiceSecond(source));
            copy = std::min(copy, copySecond(source));
        }
        state.SetIterationTime(voice);
        const double ratio = voice / copy;
        state.counters["voice_ms"] = voice * 1000.0;
        state.counters["copy_ms"] = copy * 1000.0;
        state.counters["x_copy"] = ratio;
        state.counters["ceiling"] = ceiling;
        if (ratio > ceiling)
        {
            static std::string message;
            message = "slower than ten times the interpolated copy: " + std::to_string(voice * 1000.0) +
                      " ms against " + std::to_string(copy * 1000.0) + " ms";
            state.SkipWithError(message.c_str());
            break;
        }
    }
}

} // namespace

BENCHMARK(BM_GranularVoiceAgainstInterpolatedCopy)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
