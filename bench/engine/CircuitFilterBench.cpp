// One second of stereo noise at 48 kHz, in blocks of 512 frames, through the ladder and circuit
// filters: the Xpander ladder under both models, the Sallen-Key, analog and diode ladders, and the
// Newton-solved VCF-4023 (at each oversampling factor) and VCF-20 (single and dual). Each run also
// times the engine's plain biquad filter on the same signal and reports the filter's time as a
// multiple of it ("x_biquad"), against the ceiling the filter should stay under ("ceiling"); a
// run above its ceiling is marked as an error.

#include "StereoEffectRig.h"

#include "engine/parameters/ParameterInfo.h"
#include "utils/vector/DenormalGuard.h"

#include <string>
#include <utility>
#include <vector>

namespace
{

using Values = std::vector<std::pair<const char*, double>>;

// Sets each named parameter through whichever kind it has.
void apply(zeq::BasicProcessingElement& e, const Values& values)
{
    for (const auto& [name, value] : values)
    {
        const unsigned id = e.getParameterIdByName(name);
        if (e.getFloatParameterInfo(id) != nullptr)
            e.setFloatParameter(id, static_cast<float>(value));
        else if (e.getIntParameterInfo(id) != nullptr)
            e.setIntParameter(id, static_cast<int>(value));
        else if (e.getBoolParameterInfo(id) != nullptr)
            e.setBoolParameter(id, value != 0.0);
    }
}

double biquadSeconds()
{
    zeqbench::StereoEffectRig rig("BiquadFilter", [](zeq::BasicProcessingElement& e)
                                  { apply(e, {{"Mode", 1}, {"Freq", 1200}, {"Q", 0.7}}); });
    double best = 1e30;
    for (int i = 0; i < 5; ++i)
    {
        const auto start = std::chrono::steady_clock::now();
        rig.renderSecond();
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    return best;
}

void run(benchmark::State& state, const char* key, const Values& values, double ceiling, const std::string& label)
{
    const zeq::DenormalGuard denormals;
    zeqbench::StereoEffectRig rig(key, [&](zeq::BasicProcessingElement& e) { apply(e, values); });
    if (!rig.element)
    {
        state.SkipWithError("the filter could not be made");
        return;
    }
    const double reference = biquadSeconds();
    const double best = zeqbench::timeBestSecond(state, rig);
    const double ratio = best / reference;
    state.counters["x_biquad"] = ratio;
    state.counters["ceiling"] = ceiling;
    state.SetLabel(label);
    if (ratio > ceiling)
        state.SkipWithError(("slower than its ceiling against the plain biquad: x" + std::to_string(ratio)).c_str());
}

// The plain biquad runs both channels of a block in a few vector operations, so even the cheap
// ladders cost tens of times as much. Measured here (a loaded 8-core machine, Release with debug
// information): Xpander I 93, II 40; Sallen-Key 72; analog 12; diode ladder 61; VCF-4023 227,
// 477, 691, 889 at factors 1 to 4; VCF-20 182, dual 364. The ceilings allow about twice that.

// range(0): the ladder model (0 "I", always at twice the rate here; 1 "II" at the rate).
void BM_XpanderFilterSecond(benchmark::State& state)
{
    const int algorithm = static_cast<int>(state.range(0));
    run(state, "XpanderFilter", {{"Algorithm", algorithm}, {"Oversampling", 0}, {"Q", 0.8}, {"Mode", 9}},
        algorithm == 0 ? 200.0 : 100.0, algorithm == 0 ? "I, 2x" : "II, 1x");
}
BENCHMARK(BM_XpanderFilterSecond)->DenseRange(0, 1)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_SallenKeySecond(benchmark::State& state)
{
    run(state, "SKF", {{"Q", 0.9}, {"Output", 1}, {"SaturationRange", 1}}, 150.0, "hard output");
}
BENCHMARK(BM_SallenKeySecond)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_AnalogFilterSecond(benchmark::State& state)
{
    run(state, "Retro", {{"Q", 0.8}, {"Mode", 2}}, 30.0, "band-pass");
}
BENCHMARK(BM_AnalogFilterSecond)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_DiodeLadderSecond(benchmark::State& state)
{
    run(state, "DiodeLadderFilter", {{"Q", 0.8}, {"Drive", 6}}, 120.0, "2x");
}
BENCHMARK(BM_DiodeLadderSecond)->UseManualTime()->Unit(benchmark::kMillisecond);

// range(0): the oversampling factor 1 to 4; both saturations on, so the Newton iteration runs
// on the tanh model.
void BM_Vcf4023Second(benchmark::State& state)
{
    const int factor = static_cast<int>(state.range(0));
    run(state, "ARP4023", {{"Oversampling", factor}, {"Q", 0.9}, {"OPA_Saturation", 1}}, 500.0 * factor,
        "x" + std::to_string(factor));
}
BENCHMARK(BM_Vcf4023Second)->DenseRange(1, 4)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_Vcf20Second(benchmark::State& state)
{
    run(state, "MS20", {{"Q", 0.9}, {"Morph", 0.5}}, 400.0, "two sub-steps");
}
BENCHMARK(BM_Vcf20Second)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_Vcf20DualSecond(benchmark::State& state)
{
    run(state, "MS20Dual", {{"Q", 0.9}, {"Q_HP", 0.5}, {"FreqHP", 200}}, 800.0, "two stages");
}
BENCHMARK(BM_Vcf20DualSecond)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
