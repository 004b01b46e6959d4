// One second of stereo noise at 48 kHz, in blocks of 512 frames, through each grain pitch effect
// at its defaults (the prism at Density 4 with two stages). The pitch shifter with four grains is
// also set against the engine's linear-interpolated DelayLine read of the same block four times
// per channel ("x_delay_reads"); above the ceiling of 6 the run is marked as an error. The
// correlated Shifter runs a fifth up and the Harmonizer with all five voices; one pitch-shift core
// transposing is set against the same core at a ratio of exactly 1, which places no grain by
// correlation ("x_unison"); above the ceiling of 4 the run is marked as an error.

#include "engine/dsp/delays/DelayLine.h"
#include "engine/effects/EffectTypes.h"
#include "engine/effects/pitch/Granulizer.h"
#include "engine/effects/pitch/Harmonizer.h"
#include "engine/effects/pitch/PitchShifterFX.h"
#include "engine/effects/pitch/PrismFX.h"
#include "engine/effects/pitch/Shifter.h"
#include "engine/effects/pitch/ShifterCore.h"
#include "engine/elements/ElementRegistry.h"
#include "utils/render/Bus.h"
#include "utils/render/RenderContext.h"
#include "utils/render/RenderThread.h"
#include "utils/vector/DenormalGuard.h"

#include "bench/engine/StereoEffectRig.h"

#include "tests/support/TestSignals.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <functional>
#include <string>
#include <memory>
#include <vector>

namespace
{

constexpr float rate = 48000.0f;
constexpr unsigned seconds = 48000;
constexpr unsigned block = 512;

using Clock = std::chrono::steady_clock;

using Rig = zeqbench::StereoEffectRig;

double timeBest(benchmark::State& state, Rig& rig)
{
    return zeqbench::timeBestSecond(state, rig);
}

// Four linear-interpolated reads of every block per channel, with the delay sweeping as a
// grain's does: the reference of the four-grain shifter.
class DelayReads
{
public:
    DelayReads() : input(zeqtest::noise(seconds, 3)), out(block)
    {
        for (zeq::DelayLine& line : lines)
        {
            line.resize(block, block + 48000);
            line.setInterpolation(zeq::DelayLine::Linear);
        }
    }

    // One second of it, in seconds.
    double second()
    {
        const Clock::time_point start = Clock::now();
        for (unsigned at = 0; at < seconds; at += block)
        {
            const unsigned frames = std::min(block, seconds - at);
            for (zeq::DelayLine& line : lines)
            {
                line.write(input.data() + at, frames);
                line.advance(frames);
                for (int grain = 0; grain < 4; ++grain)
                {
                    line.read(out.data(), 2400.0 + 100.0 * grain + frames, 2400.0 + 100.0 * grain + 0.37 * frames, frames);
                    benchmark::DoNotOptimize(out.data());
                }
            }
        }
        return std::chrono::duration<double>(Clock::now() - start).count();
    }

private:
    std::array<zeq::DelayLine, 2> lines;
    std::vector<float> input;
    std::vector<float> out;
};

void run(benchmark::State& state, const char* key, const std::function<void(zeq::BasicProcessingElement&)>& setUp,
         const char* label)
{
    const zeq::DenormalGuard denormals;
    Rig rig(key, setUp);
    if (!rig.element)
    {
        state.SkipWithError("the effect could not be made");
        return;
    }
    timeBest(state, rig);
    state.SetLabel(label);
}

void BM_PrismDensity4TwoStages(benchmark::State& state)
{
    run(
        state, "PrismFX",
        [](zeq::BasicProcessingElement& e)
        {
            e.setIntParameter(zeq::PrismFX::densityId(), 4);
            e.setIntParameter(zeq::PrismFX::numStagesId(), 2);
        },
        "16 branches, 2 stages");
}
BENCHMARK(BM_PrismDensity4TwoStages)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_GranulizerDefaults(benchmark::State& state)
{
    run(state, "Granulizer", nullptr, "defaults");
}
BENCHMARK(BM_GranulizerDefaults)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_PitchShifterDefaults(benchmark::State& state)
{
    run(state, "PitchShifterFX", nullptr, "two grains");
}
BENCHMARK(BM_PitchShifterDefaults)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_PitchShifterFourGrains(benchmark::State& state)
{
    const zeq::DenormalGuard denormals;
    Rig rig("PitchShifterFX",
            [](zeq::BasicProcessingElement& e)
            {
                e.setIntParameter(zeq::PitchShifterFX::numVoicesId(), 4);
                e.setFloatParameter(zeq::PitchShifterFX::detuneId(), 700.0f);
                e.setFloatParameter(zeq::PitchShifterFX::mixId(), 0.5f);
            });
    if (!rig.element)
    {
        state.SkipWithError("the effect could not be made");
        return;
    }
    // The two sides are timed in turn, best of seven each, so both see the machine's load alike.
    DelayReads delayReads;
    double reads = 1e30, shifter = 1e30;
    for (auto _ : state)
    {
        for (int round = 0; round < 7; ++round)
        {
            reads = std::min(reads, delayReads.second());
            const Clock::time_point start = Clock::now();
            rig.renderSecond();
            shifter = std::min(shifter, std::chrono::duration<double>(Clock::now() - start).count());
        }
        state.SetIterationTime(shifter);
    }
    const double ratio = shifter / reads;
    constexpr double ceiling = 6.0;
    state.counters["shifter_ms"] = shifter * 1000.0;
    state.counters["delay_reads_ms"] = reads * 1000.0;
    state.counters["x_delay_reads"] = ratio;
    state.counters["ceiling"] = ceiling;
    state.SetLabel("four grains");
    if (ratio > ceiling)
    {
        static std::string message;
        message = "slower than six times four delay-line reads: " + std::to_string(shifter * 1000.0) + " ms against " +
                  std::to_string(reads * 1000.0) + " ms";
        state.SkipWithError(message.c_str());
    }
}
BENCHMARK(BM_PitchShifterFourGrains)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_ShifterFifthUp(benchmark::State& state)
{
    run(
        state, "Shifter",
        [](zeq::BasicProcessingElement& e) { e.setFloatParameter(zeq::Shifter::parameterIds()[0], 7.0f); },
        "+7 semitones");
}
BENCHMARK(BM_ShifterFifthUp)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_HarmonizerFiveVoices(benchmark::State& state)
{
    run(
        state, "Harmonizer",
        [](zeq::BasicProcessingElement& e)
        {
            const auto& ids = zeq::Harmonizer::parameterIds();
            const float detunes[] = {0.0f, 4.0f, 7.0f, -5.0f, 12.0f};
            for (unsigned v = 0; v < zeq::Harmonizer::voiceCount; ++v)
            {
                e.setBoolParameter(ids[v], true);
                e.setFloatParameter(ids[zeq::Harmonizer::voiceCount + v], detunes[v]);
            }
        },
        "five voices");
}
BENCHMARK(BM_HarmonizerFiveVoices)->UseManualTime()->Unit(benchmark::kMillisecond);

// The best of a few runs of one second of stereo noise through one core at the ratio.
double coreSeconds(float ratio)
{
    const std::vector<float> left = zeqtest::noise(seconds, 1), right = zeqtest::noise(seconds, 2);
    std::vector<float> a(block), b(block);
    double best = 1e30;
    for (int run = 0; run < 5; ++run)
    {
        zeq::ShifterCore core;
        core.prepare(2, block, static_cast<std::uint32_t>(rate * 0.25f));
        core.setRatio(ratio);
        core.setGrainLength(rate * 0.02f);
        const Clock::time_point start = Clock::now();
        for (unsigned at = 0; at < seconds; at += block)
        {
            const unsigned frames = std::min(block, seconds - at);
            std::copy(left.begin() + at, left.begin() + at + frames, a.begin());
            std::copy(right.begin() + at, right.begin() + at + frames, b.begin());
            float* channels[2] = {a.data(), b.data()};
            core.process(channels, frames);
            benchmark::DoNotOptimize(a.data());
            benchmark::DoNotOptimize(b.data());
        }
        best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
    }
    return best;
}

void BM_ShifterCoreAgainstUnison(benchmark::State& state)
{
    const zeq::DenormalGuard denormals;
    double shifting = 0.0, unison = 0.0;
    for (auto _ : state)
    {
        shifting = coreSeconds(1.4983071f);
        unison = coreSeconds(1.0f);
        state.SetIterationTime(shifting);
    }
    const double ratio = shifting / unison;
    constexpr double ceiling = 4.0;
    state.counters["shifting_ms"] = shifting * 1000.0;
    state.counters["unison_ms"] = unison * 1000.0;
    state.counters["x_unison"] = ratio;
    state.counters["ceiling"] = ceiling;
    state.SetLabel("one core, +7 semitones against 1.0");
    if (ratio > ceiling)
    {
        static std::string message;
        message = "a transposing core is slower than four times one at unison: " + std::to_string(shifting * 1000.0) +
                  " ms against " + std::to_string(unison * 1000.0) + " ms";
        state.SkipWithError(message.c_str());
    }
}
BENCHMARK(BM_ShifterCoreAgainstUnison)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
