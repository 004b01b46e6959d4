// One second of stereo noise at 48 kHz, in blocks of 512 frames, through the optical levelling
// amplifier: at its defaults, and with "Compression" moved between 0 and 1 ahead of every block
// (each change reduces the gain-control circuit again, the operating point hardly moves). Reported as a
// multiple of the engine's compressor core on the same second ("x_core") and per stereo sample; a run above
// 150 times the core is marked as an error.

#include "utils/vector/DenormalGuard.h"

#include "bench/engine/StereoEffectRig.h"

#include <benchmark/benchmark.h>

#include <cstdio>

namespace
{

constexpr double ceiling = 150.0;

// range(0): 0 at the defaults, 1 with a rebuild every block.
void BM_OpticalCompressorSecond(benchmark::State& state)
{
    const zeq::DenormalGuard denormals;
    const bool rebuilding = state.range(0) != 0;
    zeqbench::StereoEffectRig rig("LA2A", {});
    if (!rig.ok())
    {
        state.SkipWithError("the effect could not be made");
        return;
    }
    const unsigned compression = rig.element->getParameterIdByName("Compression");
    const auto change = [&](unsigned block)
    {
        rig.element->setFloatParameter(compression, static_cast<float>(40 + block % 20));
    };
    const double reference = zeqbench::compressorCoreSeconds(rig);
    const double best =
        rebuilding ? zeqbench::timeBestSecond(state, rig, change) : zeqbench::timeBestSecond(state, rig);
    const double ratio = best / reference;
    state.counters["x_core"] = ratio;
    state.counters["ceiling"] = ceiling;
    state.counters["ns_per_sample"] = best * 1e9 / zeqbench::rigSecond;
    char label[96];
    std::snprintf(label, sizeof label, "%s: %.1f x core, %.0f ns per stereo frame",
                  rebuilding ? "rebuild every block" : "defaults", ratio,
                  state.counters["ns_per_sample"].value);
    state.SetLabel(label);
    if (ratio > ceiling)
    {
        std::fprintf(stderr, "%s\n", label);
        state.SkipWithError("slower than its ceiling");
    }
}
BENCHMARK(BM_OpticalCompressorSecond)->DenseRange(0, 1)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
