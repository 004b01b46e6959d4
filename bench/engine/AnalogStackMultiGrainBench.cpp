// One analog-stack voice with all eight generators on saw and generator 2 synced to generator 1,
// one second at 48 kHz, against the same voice with generator 1 alone; the eight should stay
// within ten times the one (a run above is marked as an error). And one multi-grain voice with
// eight streams against one stream, both a second of 100 ms grains at density 1 (figures only).
#include "engine/oscillators/analog/MinBlepGeneratorStack.h"
#include "engine/oscillators/granular/MultiGrainEngine.h"
#include "utils/render/RenderContext.h"
#include "utils/render/ScratchArena.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>
#include <vector>

namespace
{

using Clock = std::chrono::steady_clock;

constexpr float rate = 48000.0f;
constexpr unsigned blockFrames = 256;
// The block loops step by 256, which does not divide 48000, so they run 188 blocks and render
// 48128 frames. Both sides of a ratio carry the same excess.
constexpr unsigned secondFrames = 48000;

// ----- the analog stack ----------------------------------------------------------------------------

double stackSecond(int generators)
{
    // Stack, arena and state are built anew on each call, so no phase or setting carries over
    // between rounds. Only the render loop further down is timed.
    zeq::MinBlepGeneratorStack stack;
    for (int g = 0; g < zeq::MinBlepGeneratorStack::generatorCount; ++g)
    {
        // With generators at 1 only index 0 stays active. The bypassed ones still get all their
        // settings, so the two set-ups differ in nothing but the bypass flags.
        stack.setBoolParameter(zeq::MinBlepGeneratorStack::bypassId(g), g >= generators);
        stack.setIntParameter(zeq::MinBlepGeneratorStack::waveformId(g), zeq::MinBlepGeneratorState::Saw);
        // Runs from -25 at index 0 to 24 at index 7, so no two generators share a tuning.
        stack.setIntParameter(zeq::MinBlepGeneratorStack::fineTuneId(g), 7 * g - 25);
        stack.setFloatParameter(zeq::MinBlepGeneratorStack::panId(g), -0.8f + 0.2f * g);
        // Eight gains of 0.125 add up to 1.
        stack.setFloatParameter(zeq::MinBlepGeneratorStack::gainId(g), 0.125f);
    }
    // Index 1 is generator 2, set 7 above the pitch left on the others and synced. In the run with
    // one generator it is bypassed, so the sync costs belong to the eight.
    stack.setFloatParameter(zeq::MinBlepGeneratorStack::pitchId(1), 7.0f);
    stack.setBoolParameter(zeq::MinBlepGeneratorStack::syncModeId(1), true);
    stack.prepareTree(rate, static_cast<int>(blockFrames));
    // The voice state below is cloned from the prototype, so the settings go into the prototype
    // before the clone is taken.
    stack.applyPendingToPrototype();

    zeq::RenderContext context;
    context.setSampleRate(rate);
    zeq::ScratchArena arena(1u << 16);
    auto* state = static_cast<zeq::MinBlepGeneratorStackState*>(stack.getPrototypeState()->clone(arena));
    state->prepare(rate, static_cast<int>(blockFrames));
    state->trigger(context);
    stack.setPitch(*state, context, 45.0f);
    std::vector<float> left(blockFrames), right(blockFrames);
    float* out[2] = {left.data(), right.data()};
    // The clock starts after the state is triggered and pitched and the buffers are allocated,
    // which keeps that work out of the figure.
    const Clock::time_point start = Clock::now();
    for (unsigned done = 0; done < secondFrames; done += blockFrames)
    {
        stack.render(context, *state, blockFrames, out);
        benchmark::DoNotOptimize(left.data());
        benchmark::DoNotOptimize(right.data());
    }
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void BM_AnalogStackEightSawsAgainstOne(benchmark::State& state)
{
    constexpr double ceiling = 10.0;
    for (auto _ : state)
    {
        // Larger than any real time, so the first round replaces it.
        double eight = 1e30, one = 1e30;
        // Best of seven, taken in turn so that both see the same load.
        for (int round = 0; round < 7; ++round)
        {
            eight = std::min(eight, stackSecond(8));
            one = std::min(one, stackSecond(1));
        }
        // The time shown for the benchmark is the best run of the eight; the single generator
        // appears only in the counters.
        state.SetIterationTime(eight);
        const double ratio = eight / one;
        state.counters["eight_ms"] = eight * 1000.0;
        state.counters["one_ms"] = one * 1000.0;
        state.counters["x_one"] = ratio;
        state.counters["ceiling"] = ceiling;
        if (ratio > ceiling)
        {
            static std::string message;
            message = "eight generators cost more than ten times one: " + std::to_string(eight * 1000.0) +
                      " ms against " + std::to_string(one * 1000.0) + " ms";
            state.SkipWithError(message.c_str());
            // SkipWithError does not leave a range-based loop by itself, so the break has to.
            break;
        }
    }
}

// ----- the multi-grain voice ---------------------------------------------------------------------

std::vector<float> stereoSource()
{
    // Two seconds of two interleaved channels: 2 * 2 * 48000 = 192000 floats, or 96000 frames.
    std::vector<float> v(2 * 2 * static_cast<std::size_t>(rate));
    for (std::size_t i = 0; i < v.size() / 2; ++i)
    {
        // The steps are radians per frame, about 237 Hz on the left and 130 Hz on the right, so
        // the channels differ.
        v[2 * i] = 0.4f * std::sin(0.031f * static_cast<float>(i));
        v[2 * i + 1] = 0.3f * std::sin(0.017f * static_cast<float>(i));
    }
    return v;
}

// The player's settings at GrainSize 100 ms, Density 1, Position Spread 100 ms, Time Spread 1,
// Hanning-like linear ramps, looping forward over the two-second source.
double grainSecond(const std::vector<float>& source, int streams)
{
    zeq::MultiGrainEngine engine;
    engine.init(nullptr, nullptr, 2, 8);
    const int half = static_cast<int>(rate / 2);
    engine.setLimits(half, half, 16.0, rate, static_cast<int>(blockFrames));
    // The count and the record are passed by address. They are declared outside the render loop
    // and stay in scope past release().
    int count = 1;
    zeq::MultiGrainEngine::Source record;
    engine.setSources(&count, &record);
    const int frames = static_cast<int>(source.size() / 2);
    engine.setSource(0, source.data(), nullptr, frames, 2, 0, rate);
    engine.setActiveStreams(streams);
    // At 48 kHz a grain lasts 4800 frames and a new one is due every 2400, so about two grains
    // overlap in each stream.
    const double d = 0.1 * rate, p = d * 0.5;
    for (int i = 0; i < streams; ++i)
    {
        engine.setRegion(i, 0.0, frames);
        engine.setLoopMode(i, 1);
        engine.setSpeed(i, 1.0);
        // The integer half centres the streams on the middle of the source. Eight streams sit 600
        // frames apart, from 45600 to 49800; a single one has offset 0 and sits at 48000.
        engine.setPosition(i, frames / 2.0 + (i - streams / 2) * 0.1 * rate / std::max(1, streams));
        engine.setDuration(i, d, 0.0);
        engine.setPeriod(i, p, 0.0);
        // Spreads the starts over one period: with eight streams they are 300 frames apart, from 0
        // to 2100, so the grains do not all begin together.
        engine.setTimeOffset(i, i * p / streams);
        // Scales by the root of the stream count, about 0.354 each for eight and 1 for one.
        engine.setGain(i, std::min(1.0, 1.0 / std::sqrt(static_cast<double>(streams))));
        engine.setPitchCents(i, 7.0 * i);
        engine.startStream(i, true);
    }
    std::vector<float> left(blockFrames), right(blockFrames);
    float* out[2] = {left.data(), right.data()};
    const Clock::time_point start = Clock::now();
    for (unsigned done = 0; done < secondFrames; done += blockFrames)
    {
        engine.render(out, static_cast<int>(blockFrames));
        benchmark::DoNotOptimize(left.data());
        benchmark::DoNotOptimize(right.data());
    }
    // Taken before release(), so tearing the engine down is not counted.
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    engine.release();
    return seconds;
}

void BM_MultiGrainEightStreamsAgainstOne(benchmark::State& state)
{
    const std::vector<float> source = stereoSource();
    for (auto _ : state)
    {
        double eight = 1e30, one = 1e30;
        for (int round = 0; round < 7; ++round)
        {
            eight = std::min(eight, grainSecond(source, 8));
            one = std::min(one, grainSecond(source, 1));
        }
        state.SetIterationTime(eight);
        state.counters["eight_ms"] = eight * 1000.0;
        state.counters["one_ms"] = one * 1000.0;
        // There is no ceiling here, so this ratio cannot mark the run as an error.
        state.counters["x_one"] = eight / one;
    }
}

} // namespace

// One iteration is enough, as each already holds seven rounds of both cases. Manual time makes the
// library report the render loop and not the set-up around it.
BENCHMARK(BM_AnalogStackEightSawsAgainstOne)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_MultiGrainEightStreamsAgainstOne)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
