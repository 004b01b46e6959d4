// The circuit models: one second of stereo noise at 48 kHz through the passive equaliser, steady
// and with a parameter change before every block (which rebuilds its network model), and through
// the magnetic bass shaper at full drive against the engine's one-pole high-pass on the same
// input. Above a ceiling ratio the run is marked as an error.

#include "engine/effects/eq/HighpassFilterRL.h"
#include "engine/effects/eq/Pultec.h"
#include "engine/effects/filters/OnePole.h"
#include "utils/render/RenderThread.h"
#include "utils/vector/DenormalGuard.h"

#include "bench/engine/StereoEffectRig.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>

namespace
{

using Clock = std::chrono::steady_clock;
using Rig = zeqbench::StereoEffectRig;

// One second in blocks, calling between before each block; the best of a few runs.
double bestSecond(Rig& rig, const std::function<void(unsigned block)>& between)
{
    // Larger than any real timing, so the first run always replaces it.
    double best = 1e30;
    for (int run = 0; run < 5; ++run)
    {
        // Entered before the clock starts, so its setup is not timed, and held for the whole run,
        // including the calls to between.
        const zeq::RenderThreadScope rendering;
        const Clock::time_point start = Clock::now();
        unsigned block = 0;
        for (unsigned at = 0; at < zeqbench::rigSecond; at += zeqbench::rigBlock, ++block)
        {
            // This call lies inside the timed span, so the cost of a parameter change counts. An
            // empty function tests false and is skipped.
            if (between)
                between(block);
            // The last block may be short: 48000 frames in blocks of 512 make 93 full blocks and
            // one of 384.
            const unsigned frames = std::min(zeqbench::rigBlock, zeqbench::rigSecond - at);
            // The buffers are refilled from the source before each block, so the effect gets the
            // original noise and not its own earlier output.
            std::copy_n(rig.left.begin() + at, frames, rig.buffers[0].begin());
            std::copy_n(rig.right.begin() + at, frames, rig.buffers[1].begin());
            // Pointers, length and the silent flag are set again for each block, so nothing a
            // render did to them carries over.
            rig.bus->setChannelPointers(rig.pointers.data());
            rig.bus->setNumFrames(frames);
            rig.bus->setSilent(false);
            // The state fetched here is refreshed before it is rendered with, and a parameter set
            // by between is already in place by then. endBlock closes the block with the same
            // frame count.
            zeq::ProcessingElementState* state = rig.element->renderStateFor(rig.context);
            rig.element->refreshState(rig.context, static_cast<int>(frames), *state);
            rig.element->renderBlock(rig.context, frames, *state);
            rig.context.endBlock(frames);
            benchmark::DoNotOptimize(rig.buffers[0].data());
        }
        best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
    }
    return best;
}

// Both times come in as seconds and are shown in milliseconds. Only a ratio strictly above the
// ceiling is an error: with a ceiling of 3, 6 ms against 2 ms passes and 7 ms against 2 ms, a
// ratio of 3.5, does not.
void report(benchmark::State& state, const char* name, double measured, double reference, double ceiling,
            const char* against)
{
    const double ratio = measured / reference;
    state.counters[std::string(name) + "_ms"] = measured * 1000.0;
    state.counters[std::string(against) + "_ms"] = reference * 1000.0;
    state.counters["ratio"] = ratio;
    state.counters["ceiling"] = ceiling;
    if (ratio > ceiling)
    {
        // Static storage keeps the characters passed to SkipWithError alive after this function
        // returns.
        static std::string message;
        message = std::string(name) + " costs " + std::to_string(ratio) + " times " + against + " (" +
                  std::to_string(measured * 1000.0) + " ms against " + std::to_string(reference * 1000.0) + " ms), above " +
                  std::to_string(ceiling);
        state.SkipWithError(message.c_str());
    }
}

void BM_PultecChangeEveryBlock(benchmark::State& state)
{
    const zeq::DenormalGuard denormals;
    // Both rigs start from the same settings, so the change made before each block is what sets
    // them apart.
    auto setUp = [](zeq::BasicProcessingElement& e)
    {
        e.setFloatParameter(zeq::Pultec::boostLowId(), 0.5f);
        e.setFloatParameter(zeq::Pultec::boostHiId(), 0.5f);
    };
    Rig steady("Pultec", setUp);
    Rig changing("Pultec", setUp);
    if (!steady.element || !changing.element)
    {
        state.SkipWithError("the effect could not be made");
        return;
    }
    // Measured before the benchmark loop, so the steady time serves as the reference and is not
    // part of the reported iteration.
    const double still = bestSecond(steady, {});
    double moving = 0.0;
    for (auto _ : state)
    {
        moving = bestSecond(changing,
                            [&](unsigned block)
                            {
                                // The block number restarts with each run and reaches 93, giving
                                // values from 0.00 to 0.93. Neighbouring blocks therefore always
                                // differ, and so do the last block of one run and the first of the
                                // next.
                                changing.element->setFloatParameter(zeq::Pultec::boostHiId(),
                                                                    static_cast<float>(block % 100) / 100.0f);
                            });
        state.SetIterationTime(moving);
    }
    report(state, "changing", moving, still, 3.0, "steady");
    state.SetLabel("1 s stereo at 48 kHz, a change before each 512-frame block");
}
// The iteration reports the best second through SetIterationTime, not the sum of the five runs.
// One iteration is enough because bestSecond repeats the work itself.
BENCHMARK(BM_PultecChangeEveryBlock)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_HighpassFilterRLFullDrive(benchmark::State& state)
{
    const zeq::DenormalGuard denormals;
    Rig shaper("HighpassFilterRL",
               [](zeq::BasicProcessingElement& e)
               {
                   e.setFloatParameter(zeq::HighpassFilterRLProcessor::driveId(), 30.0f);
                   e.setFloatParameter(zeq::HighpassFilterRLProcessor::highPassId(), 100.0f);
               });
    Rig onePole("OnePole", [](zeq::BasicProcessingElement& e) { e.setIntParameter(zeq::OnePole::modeId(), 1); });
    if (!shaper.element || !onePole.element)
    {
        state.SkipWithError("the effect could not be made");
        return;
    }
    // The two are timed in turn, so both see the machine's load alike.
    double reference = 1e30, measured = 1e30;
    for (auto _ : state)
    {
        // Three rounds of five runs each leave the best of fifteen for either effect.
        for (int round = 0; round < 3; ++round)
        {
            reference = std::min(reference, bestSecond(onePole, {}));
            measured = std::min(measured, bestSecond(shaper, {}));
        }
        // The reported time is the shaper's alone; the one-pole time appears only as a counter.
        state.SetIterationTime(measured);
    }
    report(state, "shaper", measured, reference, 20.0, "one_pole");
    state.SetLabel("Drive 30 dB, 100 Hz, Model C");
}
BENCHMARK(BM_HighpassFilterRLFullDrive)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
