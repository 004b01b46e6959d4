// One second of stereo noise at 48 kHz, in blocks of 512 frames, through the circuit models: the
// diode clipper at rest and driven hard, the transistor ladder with each solver at each
// oversampling factor and type, and the feedback compressor. The clipper and the ladder are
// reported as a multiple of a plain tanh over the same samples ("x_tanh"), the compressor as a
// multiple of the engine's compressor core on the same second ("x_core"), each against the
// ceiling it should stay under; a run above its ceiling is marked as an error.

#include "engine/dsp/dynamics/CompressorCore.h"
#include "engine/effects/EffectTypes.h"
#include "engine/elements/ElementRegistry.h"
#include "engine/parameters/ParameterInfo.h"
#include "engine/processing/BasicProcessingElement.h"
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
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace
{

constexpr unsigned seconds = zeqbench::rigSecond;
constexpr unsigned block = zeqbench::rigBlock;

using Clock = std::chrono::steady_clock;

using Rig = zeqbench::StereoEffectRig;

// The best of a few runs of the reference over the rig's second, in seconds.
template <typename F> double bestOf(F&& run)
{
    double best = 1e30;
    for (int i = 0; i < 5; ++i)
    {
        const Clock::time_point start = Clock::now();
        run();
        best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
    }
    return best;
}

using zeqbench::plainTanhSeconds;

using zeqbench::compressorCoreSeconds;

void runSecond(benchmark::State& state, Rig& rig, double reference, const char* counter, double ceiling,
               const std::string& label)
{
    if (!rig.ok())
    {
        state.SkipWithError("the effect could not be made");
        return;
    }
    const double ratio = zeqbench::timeBestSecond(state, rig) / reference;
    state.counters[counter] = ratio;
    state.counters["ceiling"] = ceiling;
    state.SetLabel(label);
    if (ratio > ceiling)
        state.SkipWithError("slower than its ceiling");
}

// range(0): 0 at rest, 1 driven to the Newton cap with the steep negative diode.
void BM_DiodeClipperSecond(benchmark::State& state)
{
    const zeq::DenormalGuard denormals;
    const bool driven = state.range(0) != 0;
    Rig rig("DiodeClipper", {{"Drive", driven ? 30.0 : 0.0}, {"Asymmetry", driven ? 1.0 : 0.0}});
    // One tanh and up to ten Newton rounds of two double exponentials per sample.
    const double ceiling = driven ? 60.0 : 30.0;
    runSecond(state, rig, plainTanhSeconds(rig), "x_tanh", ceiling, driven ? "full drive" : "at rest");
}
BENCHMARK(BM_DiodeClipperSecond)->DenseRange(0, 1)->UseManualTime()->Unit(benchmark::kMillisecond);

// range(0): the solver; range(1): the oversampling (2 to 4); range(2): 0 simple, 1 precise.
void BM_LadderSecond(benchmark::State& state)
{
    const zeq::DenormalGuard denormals;
    const auto algorithm = static_cast<double>(state.range(0));
    const auto oversampling = static_cast<double>(state.range(1));
    const auto precise = static_cast<double>(state.range(2));
    Rig rig("MoogLadder", {{"Algorithm", algorithm},
                           {"Oversampling", oversampling},
                           {"OversamplingType", precise},
                           {"Freq", 2000.0},
                           {"Q", 0.7}});
    const int factor = precise != 0.0 ? (oversampling > 2.0 ? 4 : 2) : static_cast<int>(oversampling);
    // Five tanh (and for the local solver four expm1) per oversampled sample.
    const double ceiling = (algorithm == 1.0 ? 16.0 : 10.0) * factor;
    static const char* const names[] = {"Exp-FE-Zero", "Exp-FE-Local", "Linear Implicit"};
    runSecond(state, rig, plainTanhSeconds(rig), "x_tanh", ceiling,
              std::string(names[state.range(0)]) + (precise != 0.0 ? " precise x" : " simple x") +
                  std::to_string(factor));
}
BENCHMARK(BM_LadderSecond)
    ->ArgsProduct({{0, 1, 2}, {2, 3, 4}, {0, 1}})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void BM_FeedbackCompressorSecond(benchmark::State& state)
{
    const zeq::DenormalGuard denormals;
    Rig rig("FeedbackCompressor", {{"Threshold", -20.0}, {"Ratio", 4.0}, {"Attack", 1.0}});
    // A log and a power per frame and one or two Newton rounds, against the core's look-ahead
    // detector and gain smoothing.
    runSecond(state, rig, compressorCoreSeconds(rig), "x_core", 8.0, "threshold -20 dB, ratio 4");
}
BENCHMARK(BM_FeedbackCompressorSecond)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
