// One second of stereo noise at 48 kHz, in blocks of 512 frames, through the drive effects: the
// overdrive frame (Overdrive, Analog Crunch, Fuzz and the Drive) at each oversampling factor and
// Harmonic Drive with all 16 harmonics. Each run also times a plain tanh over the same samples and
// reports the effect's time as a multiple of it ("x_tanh"), against the ceiling the effect should
// stay under ("ceiling"); a run above its ceiling is marked as an error.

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
#include <utility>
#include <vector>

namespace
{

using Rig = zeqbench::StereoEffectRig;

using zeqbench::plainTanhSeconds;

void runSecond(benchmark::State& state, Rig& rig, double ceiling, const std::string& label)
{
    if (!rig.ok())
    {
        state.SkipWithError("the effect could not be made");
        return;
    }
    const zeq::DenormalGuard denormals;
    const double tanhSeconds = plainTanhSeconds(rig);
    const double ratio = zeqbench::timeBestSecond(state, rig) / tanhSeconds;
    state.counters["x_tanh"] = ratio;
    state.counters["ceiling"] = ceiling;
    state.SetLabel(label);
    if (ratio > ceiling)
        state.SkipWithError("slower than its ceiling against a plain tanh");
}

const char* const frameKeys[] = {"SmoothOverdrive", "GarageFuzz", "StraightFuzz", "Drive"};

// range(0): the effect (0 Overdrive, 1 Analog Crunch, 2 Fuzz, 3 Drive in its strong mode);
// range(1): the oversampling exponent, 0 (none) to 4 (16x).
void BM_DriveFrameSecond(benchmark::State& state)
{
    const auto which = static_cast<std::size_t>(state.range(0));
    const int exponent = static_cast<int>(state.range(1));
    Rig rig(frameKeys[which], {{"Oversampling", static_cast<double>(exponent)},
                               {"Overdrive", 6.0},
                               {"Trash", 0.7},
                               {"InputGain", 6.0},
                               {"Mode", 2.0},
                               {"DriveAmount", 0.8}});
    // At the base rate a kernel costs less than a tanh per sample; every factor of two runs it on
    // twice the samples and adds a half-band stage each way. Measured here at about half of
    // these ceilings at most.
    const double ceiling = 4.0 * static_cast<double>(1 << exponent);
    runSecond(state, rig, ceiling, std::string(frameKeys[which]) + " x" + std::to_string(1 << exponent));
}
BENCHMARK(BM_DriveFrameSecond)
    ->ArgsProduct({{0, 1, 2, 3}, {0, 1, 2, 3, 4}})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// range(0): the oversampling exponent; all 16 harmonics at their defaults.
void BM_HarmonicDriveSecond(benchmark::State& state)
{
    const int exponent = static_cast<int>(state.range(0));
    Rig rig("HarmonicDrive", {{"NumHarmonics", 16.0}, {"Oversampling", static_cast<double>(exponent)}});
    // Sixteen Chebyshev terms by their recurrence, about a tanh per sample, on twice the samples
    // with each polyphase stage.
    const double ceiling = 4.0 * static_cast<double>(1 << exponent);
    runSecond(state, rig, ceiling, "16 harmonics x" + std::to_string(1 << exponent));
}
BENCHMARK(BM_HarmonicDriveSecond)->DenseRange(0, 4)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
