// One second at 48 kHz of a pluck voice (two strings, Shelf loss, Bridge coupling) against a plain
// delay-line loop of the same period (a two-point average and a gain in the feedback); the pluck
// should stay within 25 times the plain loop. One VOSIM voice (phoneme mode, five formants) and one
// Klatt voice are timed alongside. Every run flushes denormals to zero, as the plug-in does.
#include "engine/events/EventTypes.h"
#include "engine/oscillators/voice/KlattOscillator.h"
#include "engine/oscillators/voice/PluckOscillator.h"
#include "engine/oscillators/voice/VosimOscillator.h"
#include "engine/synth/VoiceContext.h"
#include "utils/render/Bus.h"
#include "utils/render/RenderContext.h"
#include "utils/vector/DenormalGuard.h"

#include "bench/engine/VoiceSecond.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace
{

using namespace zeq;

constexpr unsigned blockFrames = 256;
constexpr unsigned secondFrames = 48000;
constexpr int note = 48;

void playVoice(benchmark::State& run, Oscillator& oscillator)
{
    // As the plug-in renders: decaying filter states flush to zero instead of turning denormal.
    const DenormalGuard denormals;
    RenderContext context;
    context.setSampleRate(48000.0f);
    Bus bus(oscillator.getNumChannels(), blockFrames);
    oscillator.setBus(0, &bus);
    oscillator.prepareTree(48000.0f, static_cast<int>(blockFrames));
    VoiceContext voice((std::size_t{1} << 20) + oscillator.getVoiceArenaBytes());
    for (auto _ : run)
        zeqbench::renderVoiceSecond(oscillator, context, bus, voice, note, blockFrames);
    oscillator.setBus(0, nullptr);
    run.counters["voice-seconds"] = benchmark::Counter(1, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_PluckTwoStringsShelfBridge(benchmark::State& run)
{
    PluckOscillator pluck;
    pluck.setIntParameter(PluckOscillator::idOf("NumStrings"), 2);
    pluck.setIntParameter(PluckOscillator::idOf("DecayType"), PluckOscillator::Shelf);
    pluck.setIntParameter(PluckOscillator::idOf("CouplingMode"), PluckOscillator::Bridge);
    playVoice(run, pluck);
}

// The plain loop: one delay line of the note's period with an average and a loss in the feedback.
void BM_PluckPlainDelayLoop(benchmark::State& run)
{
    const double period = 48000.0 / (440.0 * std::pow(2.0, (note - 69) / 12.0));
    const auto delay = static_cast<std::uint32_t>(period);
    std::vector<float> line(8192, 0.0f), block(blockFrames);
    const std::uint32_t mask = 8191;
    const DenormalGuard denormals;
    for (auto _ : run)
    {
        std::fill(line.begin(), line.end(), 0.0f);
        for (std::uint32_t i = 0; i < 64; ++i)
            line[i] = 1.0f;
        std::uint32_t w = delay;
        float last = 0.0f;
        for (unsigned done = 0; done < secondFrames; done += blockFrames)
        {
            for (unsigned i = 0; i < blockFrames; ++i)
            {
                const float x = line[(w - delay) & mask];
                const float y = (x + last) * 0.4995f;
                last = x;
                line[w] = y;
                block[i] = y;
                w = (w + 1) & mask;
            }
            benchmark::DoNotOptimize(block.data());
        }
        benchmark::ClobberMemory();
    }
    run.counters["voice-seconds"] = benchmark::Counter(1, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_VosimPhonemeVoice(benchmark::State& run)
{
    VosimOscillator vosim;
    vosim.setIntParameter(VosimOscillator::idOf("Mode"), 1);
    playVoice(run, vosim);
}

void BM_KlattVoice(benchmark::State& run)
{
    KlattOscillator klatt;
    playVoice(run, klatt);
}

BENCHMARK(BM_PluckTwoStringsShelfBridge)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PluckPlainDelayLoop)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VosimPhonemeVoice)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KlattVoice)->Unit(benchmark::kMillisecond);

} // namespace
