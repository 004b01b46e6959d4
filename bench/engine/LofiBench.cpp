// The lo-fi family: one second of stereo noise at 48 kHz through Redux2, Redux and the Guitar
// Boxes cabinet at its longest response. The cabinet is also set against a direct FIR of the same
// length over the same signal; above the ceiling ratio the run is marked as an error.

#include "engine/dsp/cabinets/BoxModels.h"
#include "engine/dsp/filters/FIRFilter.h"
#include "engine/effects/lofi/BoxModeler.h"
#include "engine/effects/lofi/Redux.h"
#include "engine/effects/lofi/Redux2.h"
#include "utils/vector/DenormalGuard.h"

#include "bench/engine/StereoEffectRig.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace
{

using Clock = std::chrono::steady_clock;
using Rig = zeqbench::StereoEffectRig;

// Shared body of the two reducer benchmarks. The key chooses the effect and setUp its parameters,
// while timeBestSecond drives the benchmark loop and supplies the manual time their registrations
// ask for.
void run(benchmark::State& state, const char* key, const std::function<void(zeq::BasicProcessingElement&)>& setUp,
         const char* label)
{
    // Declared before the rig, so it covers both the building of the effect and its rendering.
    const zeq::DenormalGuard denormals;
    Rig rig(key, setUp);
    if (!rig.element)
    {
        state.SkipWithError("the effect could not be made");
        return;
    }
    zeqbench::timeBestSecond(state, rig);
    state.SetLabel(label);
}

void BM_Redux2Reducing(benchmark::State& state)
{
    run(
        state, "Redux2",
        [](zeq::BasicProcessingElement& e)
        {
            // Jitter is set here but not in the Redux benchmark, so the two differ in more than
            // the effect they run.
            e.setFloatParameter(zeq::Redux2::frequencyId(), 8000.0f);
            e.setFloatParameter(zeq::Redux2::bitsId(), 8.0f);
            e.setFloatParameter(zeq::Redux2::jitterId(), 0.5f);
        },
        "8 kHz, 8 bits, anti-aliasing");
}
BENCHMARK(BM_Redux2Reducing)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_ReduxReducing(benchmark::State& state)
{
    run(
        state, "Redux",
        [](zeq::BasicProcessingElement& e)
        {
            e.setFloatParameter(zeq::Redux::frequencyId(), 8000.0f);
            // Bits is an integer parameter here and a float one in Redux2, hence the different
            // setter.
            e.setIntParameter(zeq::Redux::bitsId(), 8);
        },
        "8 kHz, 8 bits, anti-aliasing");
}
BENCHMARK(BM_ReduxReducing)->UseManualTime()->Unit(benchmark::kMillisecond);

// The same second through a plain FIR of the whole response, per channel.
double directFirSeconds(const Rig& rig, const std::vector<float>& taps)
{
    // Holds one block and is reused by both channels, since the filtered samples are needed only
    // to keep the work from being optimised away.
    std::vector<float> out(zeqbench::rigBlock);
    double best = 1e30;
    for (int run = 0; run < 3; ++run)
    {
        // New filters for each run keep the history of the last run out of this one. They are
        // built before the clock starts, so copying or preparing the taps is not timed.
        zeq::FIRFilter left(taps.data(), static_cast<std::uint32_t>(taps.size()));
        zeq::FIRFilter right(taps.data(), static_cast<std::uint32_t>(taps.size()));
        const Clock::time_point start = Clock::now();
        for (unsigned at = 0; at < zeqbench::rigSecond; at += zeqbench::rigBlock)
        {
            const unsigned frames = std::min(zeqbench::rigBlock, zeqbench::rigSecond - at);
            // The input is read straight from the rig's source noise at a moving offset, so each
            // filter sees one continuous second across the blocks.
            left.process(frames, rig.left.data() + at, out.data());
            benchmark::DoNotOptimize(out.data());
            right.process(frames, rig.right.data() + at, out.data());
            benchmark::DoNotOptimize(out.data());
        }
        best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
    }
    return best;
}

void BM_BoxModelerLongestResponse(benchmark::State& state)
{
    const zeq::DenormalGuard denormals;
    Rig rig("BoxModeler",
            [](zeq::BasicProcessingElement& e)
            {
                // Model 13 and microphone 1 must match the pair given to loadBoxModel below;
                // otherwise the direct FIR would have another response, and the ratio would
                // compare unlike work.
                e.setIntParameter(zeq::BoxModeler::modelId(), 13);
                e.setIntParameter(zeq::BoxModeler::micTypeId(), 1);
            });
    if (!rig.element)
    {
        state.SkipWithError("the effect could not be made");
        return;
    }
    std::vector<float> taps;
    zeq::loadBoxModel(taps, zeqbench::rigRate, 13, 1);
    // Runs ahead of the benchmark loop but under the same denormal guard, so both sides are
    // measured with the same floating-point handling.
    const double direct = directFirSeconds(rig, taps);
    const double cabinet = zeqbench::timeBestSecond(state, rig);
    const double ratio = cabinet / direct;
    // The cabinet may cost no more than the direct FIR: 4 ms against 5 ms gives 0.8 and passes,
    // while 6 ms against 5 ms gives 1.2 and is an error.
    constexpr double ceiling = 1.0;
    state.counters["taps"] = static_cast<double>(taps.size());
    state.counters["cabinet_ms"] = cabinet * 1000.0;
    state.counters["direct_fir_ms"] = direct * 1000.0;
    state.counters["x_direct_fir"] = ratio;
    state.counters["ceiling"] = ceiling;
    state.SetLabel("Electric Shock, condenser");
    if (ratio > ceiling)
    {
        // Static, so the text is still there after the benchmark function has returned.
        static std::string message;
        message = "slower than a direct FIR of the same length: " + std::to_string(cabinet * 1000.0) +
                  " ms against " + std::to_string(direct * 1000.0) + " ms";
        state.SkipWithError(message.c_str());
    }
}
BENCHMARK(BM_BoxModelerLongestResponse)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
