// The delay-network reverbs: one second of stereo noise at 48 kHz through the Corvane at 16
// lines and Smear at its largest order and stage count, each set against the plain comb reverb
// over the same signal; above its ceiling ratio a run is marked as an error.

#include "engine/effects/reverb/Corvane.h"
#include "engine/effects/reverb/SmearFX.h"
#include "utils/vector/DenormalGuard.h"

#include "bench/engine/StereoEffectRig.h"

#include <benchmark/benchmark.h>

#include <functional>
#include <string>

namespace
{

using Rig = zeqbench::StereoEffectRig;

double plainReverbSeconds(benchmark::State& state)
{
    Rig rig("PlainReverb", [](zeq::BasicProcessingElement& e) { e.setFloatParameter(e.getParameterIdByName("Mix"), 0.5f); });
    if (!rig.element)
    {
        state.SkipWithError("the comb reverb could not be made");
        return 0.0;
    }
    // Starts far above any real time, so the first run replaces it.
    double best = 1e9;
    for (int i = 0; i < 5; ++i)
    {
        const auto start = std::chrono::steady_clock::now();
        rig.renderSecond();
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    return best;
}

// Measures the reference afresh on every call, ahead of the effect, so both times come from the
// same process within moments of each other. setUp goes to the rig with the key, which lets each
// benchmark choose its own parameters.
void against(benchmark::State& state, const char* key, const std::function<void(zeq::BasicProcessingElement&)>& setUp,
             double ceiling, const char* label)
{
    // One guard spans the reference and the effect, so neither is timed under a different setting.
    const zeq::DenormalGuard denormals;
    const double plain = plainReverbSeconds(state);
    Rig rig(key, setUp);
    // The test on plain also keeps the division below from meeting a zero.
    if (!rig.element || plain <= 0.0)
    {
        state.SkipWithError("the effect could not be made");
        return;
    }
    const double seconds = zeqbench::timeBestSecond(state, rig);
    // With the effect at 0.024 s and the reference at 0.002 s the ratio is 12.0. That still passes
    // a ceiling of 12, because the test below is strict.
    const double ratio = seconds / plain;
    state.counters["effect_ms"] = seconds * 1000.0;
    state.counters["plain_reverb_ms"] = plain * 1000.0;
    state.counters["x_plain_reverb"] = ratio;
    state.counters["ceiling"] = ceiling;
    state.SetLabel(label);
    if (ratio > ceiling)
    {
        // Static, so the characters behind c_str() outlive this call.
        static std::string message;
        message = std::string(key) + " is " + std::to_string(ratio) + " times the plain comb reverb, above " +
                  std::to_string(ceiling);
        state.SkipWithError(message.c_str());
    }
}

void BM_CorvaneSixteenLines(benchmark::State& state)
{
    // The 12.0 after the lambda is the ceiling as a multiple of the reference time, not a time in
    // milliseconds.
    against(
        state, "Corvane",
        [](zeq::BasicProcessingElement& e)
        {
            e.setIntParameter(zeq::Corvane::parameterId("Quality"), 4);
            e.setBoolParameter(zeq::Corvane::parameterId("DiffusionOnOff"), true);
            e.setFloatParameter(zeq::Corvane::parameterId("Rolloff"), 8000.0f);
            e.setIntParameter(zeq::Corvane::parameterId("Mode"), 2);
        },
        12.0, "16 lines, diffused, bright, rolled off");
}
BENCHMARK(BM_CorvaneSixteenLines)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_SmearLargestOrder(benchmark::State& state)
{
    // Has a far higher ceiling than the Corvane run: with a reference of 2 ms it allows 120 ms
    // here and 24 ms there.
    against(
        state, "Smear",
        [](zeq::BasicProcessingElement& e)
        {
            e.setIntParameter(zeq::SmearFX::parameterId("Order"), 4);
            e.setIntParameter(zeq::SmearFX::parameterId("NumStages"), 8);
            e.setFloatParameter(zeq::SmearFX::parameterId("ModDepth"), 4.0f);
            e.setFloatParameter(zeq::SmearFX::parameterId("Feedback"), 0.5f);
        },
        60.0, "16 lines, 8 stages, modulated, fed back");
}
BENCHMARK(BM_SmearLargestOrder)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
