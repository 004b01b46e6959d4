// The width-and-rotation delays: the Dual Delay alone, and the Tavrick with every stage of its
// loop on (crusher, filters, peak, dispersion, diffusion, tape, ducker), timed against the Dual
// Delay on the same second of stereo noise. A Tavrick run above its ceiling is marked as an error.

#include "StereoEffectRig.h"

#include <chrono>

namespace
{

using Rig = zeqbench::StereoEffectRig;

void setBool(zeq::BasicProcessingElement& e, const char* name, bool value)
{
    const unsigned id = e.getParameterIdByName(name);
    if (id != 0)
        e.setBoolParameter(id, value);
}

double dualDelaySeconds()
{
    Rig rig("DualDelay", {{"Feedback", 0.5}, {"ModDepth", 10.0}, {"PeakGain", -6.0}});
    if (!rig.ok())
        return 0.0;
    using Clock = std::chrono::steady_clock;
    double best = 1e30;
    for (int run = 0; run < 5; ++run)
    {
        const Clock::time_point start = Clock::now();
        rig.renderSecond();
        best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
    }
    return best;
}

void BM_DualDelay(benchmark::State& state)
{
    Rig rig("DualDelay", {{"Feedback", 0.5}, {"ModDepth", 10.0}, {"PeakGain", -6.0}});
    if (!rig.ok())
    {
        state.SkipWithError("no DualDelay");
        return;
    }
    zeqbench::timeBestSecond(state, rig);
    state.SetLabel("feedback 0.5, 10 cents, peak -6 dB");
}
BENCHMARK(BM_DualDelay)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_TavrickEveryStage(benchmark::State& state)
{
    Rig rig("Tavrick",
            [](zeq::BasicProcessingElement& e)
            {
                Rig::applySettings(e, {{"Feedback", 0.5}, {"ModDepth", 10.0}, {"PeakGain", -6.0}, {"TapeDrive", 0.5},
                                       {"CrusherFreq", 5}, {"CrusherBits", 10}, {"DiffusionAmount", 0.5},
                                       {"DiffusionSpread", 30.0}, {"DispersionSpread", 20.0}});
                for (const char* on : {"TapeSaturation", "Reflection", "Dispersion", "Diffusion", "Crusher"})
                    setBool(e, on, true);
                setBool(e, "DuckerBypass", false);
            });
    if (!rig.ok())
    {
        state.SkipWithError("no Tavrick");
        return;
    }
    const double reference = dualDelaySeconds();
    const double ratio = zeqbench::timeBestSecond(state, rig) / reference;
    // The 32 all-pass sections, the 16 nested taps and the two Butterworth pairs per channel and
    // sample against the bare loop.
    constexpr double ceiling = 40.0;
    state.counters["x_dual_delay"] = ratio;
    state.counters["ceiling"] = ceiling;
    state.SetLabel("every stage on");
    if (ratio > ceiling)
        state.SkipWithError("slower than its ceiling");
}
BENCHMARK(BM_TavrickEveryStage)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
