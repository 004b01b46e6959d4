// One wavetable voice for one second at 48 kHz: stereo, eight detuned unison copies, Bend+ phase
// distortion at 0.6, against one mono copy without distortion. The unison
// voice should stay within ten times the cost of the single copy; a run above is marked as an
// error.
#include "engine/oscillators/wavetable/PhaseDistortion.h"
#include "engine/oscillators/wavetable/WaveTableOscillator.h"
#include "utils/render/RenderContext.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

namespace
{

using Clock = std::chrono::steady_clock;
constexpr int blockFrames = 256;
constexpr int secondFrames = 48000;

double voiceSecond(zeq::WaveTableOscillator& oscillator, unsigned copies, bool stereo, int mode, float amount)
{
    oscillator.setStereo(stereo);
    zeq::WaveTableOscillatorState state(&oscillator);
    state.bindMipMap(oscillator.getMipMap());
    state.setDistortionMode(mode);
    state.setDistortionAmount(amount);
    state.spread = 0.3f;
    state.setNumOscs(copies);
    state.setBaseFrequency(220.0f / 48000.0f);
    zeq::RenderContext context;
    context.setSampleRate(48000.0f);
    std::vector<float> left(blockFrames), right(blockFrames);
    float* out[2] = {left.data(), right.data()};
    const Clock::time_point start = Clock::now();
    for (int done = 0; done < secondFrames; done += blockFrames)
    {
        oscillator.render(context, state, blockFrames, out);
        benchmark::DoNotOptimize(left.data());
        benchmark::DoNotOptimize(right.data());
    }
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The best of several runs of each, taken in turn so that both see the same load.
void BM_WavetableUnisonVoiceAgainstOneCopy(benchmark::State& state)
{
    zeq::WaveTableOscillator oscillator(zeq::String("sine"));
    constexpr double ceiling = 10.0;
    for (auto _ : state)
    {
        double unison = 1e30, single = 1e30;
        for (int round = 0; round < 7; ++round)
        {
            unison = std::min(unison, voiceSecond(oscillator, 8, true, zeq::PhaseDistortionBendPlus, 0.6f));
            single = std::min(single, voiceSecond(oscillator, 1, false, zeq::PhaseDistortionPwm, 0.5f));
        }
        state.SetIterationTime(unison);
        const double ratio = unison / single;
        state.counters["unison_ms"] = unison * 1000.0;
        state.counters["single_ms"] = single * 1000.0;
        state.counters["x_single"] = ratio;
        state.counters["ceiling"] = ceiling;
        if (ratio > ceiling)
        {
            static std::string message;
            message = "slower than ten times one copy: " + std::to_string(unison * 1000.0) + " ms against " +
                      std::to_string(single * 1000.0) + " ms";
            state.SkipWithError(message.c_str());
            break;
        }
    }
}

} // namespace

BENCHMARK(BM_WavetableUnisonVoiceAgainstOneCopy)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
