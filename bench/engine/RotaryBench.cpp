// One second of stereo noise at 48 kHz, in blocks of 512 frames, through the larger rotary model at
// reflection order 3 with the cabinet convolution on, reported as a multiple of the two-way rotary
// speaker on the same second ("x_two_way") against the ceiling it should stay under; a run above
// its ceiling is marked as an error.

#include "bench/engine/StereoEffectRig.h"
#include "utils/vector/DenormalGuard.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>

namespace
{

using zeqbench::StereoEffectRig;

double twoWaySeconds()
{
    StereoEffectRig rig("TwoWayRotarySpeaker", {});
    if (!rig.ok())
        return 0.0;
    double best = 1e30;
    for (int run = 0; run < 5; ++run)
    {
        const auto start = std::chrono::steady_clock::now();
        rig.renderSecond();
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    return best;
}

void BM_TwoWayRotarySpeakerSecond(benchmark::State& state)
{
    const zeq::DenormalGuard denormals;
    StereoEffectRig rig("TwoWayRotarySpeaker", {});
    if (!rig.ok())
    {
        state.SkipWithError("the effect could not be made");
        return;
    }
    zeqbench::timeBestSecond(state, rig);
}

void BM_Rotary2OrderThreeWithBoxReverbSecond(benchmark::State& state)
{
    const zeq::DenormalGuard denormals;
    StereoEffectRig rig("Rotary2", {{"Order", 3}, {"SpeedMode", 2}});
    const double reference = twoWaySeconds();
    if (!rig.ok() || !(reference > 0.0))
    {
        state.SkipWithError("the effect could not be made");
        return;
    }
    // 2 x 44 horn and 2 x 6 drum paths per sub-block, three 300-tap responses and the convolution,
    // against two rotors of two square roots and four line reads per frame.
    constexpr double ceiling = 50.0;
    const double ratio = zeqbench::timeBestSecond(state, rig) / reference;
    state.counters["x_two_way"] = ratio;
    state.counters["ceiling"] = ceiling;
    if (ratio > ceiling)
        state.SkipWithError("slower than its ceiling");
}

} // namespace

BENCHMARK(BM_TwoWayRotarySpeakerSecond)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Rotary2OrderThreeWithBoxReverbSecond)->UseManualTime()->Unit(benchmark::kMillisecond);
