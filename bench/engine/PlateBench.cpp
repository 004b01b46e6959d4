// Cost of the plate reverb: one second of stereo noise at 48 kHz in blocks of 512 frames at
// Quality Medium (6000 modes).
//
// PlateMedium: the element as it runs, its bank spread over hardware concurrency minus one
// workers and the audio thread. PlateMediumOneThread: the same element with its modes on a bank
// that the audio thread runs alone. Ratio reports the first against the second; stated ceiling:
// the bank with its workers costs no more than one thread running the same modes (ratio <= 1).

#include "bench/engine/StereoEffectRig.h"

#include "engine/effects/reverb/Plate.h"
#include "engine/oscillators/modal/ModalBankMultiCore.h"

#include <algorithm>
#include <chrono>
#include <memory>

namespace
{

using zeqbench::StereoEffectRig;

zeq::Plate::State& plateState(StereoEffectRig& rig)
{
    return static_cast<zeq::Plate::State&>(*rig.element->getProcessingSharedState());
}

// The rig's modes moved onto a bank without workers.
void runAlone(StereoEffectRig& rig)
{
    zeq::Plate::State& s = plateState(rig);
    s.bank = std::make_shared<zeq::ModalBankMultiCore>(2u, 2u, 20000u, 0u, 128u, zeqbench::rigBlock,
                                                       static_cast<double>(zeqbench::rigRate),
                                                       [] { return static_cast<const void*>(nullptr); });
    s.applyModes();
}

void BM_PlateMedium(benchmark::State& state)
{
    StereoEffectRig rig("Plate", {{"Quality", 1}, {"Mix", 0.5}});
    if (!rig.ok())
    {
        state.SkipWithError("no Plate");
        return;
    }
    const double seconds = zeqbench::timeBestSecond(state, rig);
    state.counters["modes"] = static_cast<double>(plateState(rig).getModeCount());
    state.counters["workers"] = static_cast<double>(plateState(rig).getBank()->getNumWorkers());
    state.counters["secondsPerSecond"] = seconds;
}
BENCHMARK(BM_PlateMedium)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_PlateMediumOneThread(benchmark::State& state)
{
    StereoEffectRig rig("Plate", {{"Quality", 1}, {"Mix", 0.5}});
    if (!rig.ok())
    {
        state.SkipWithError("no Plate");
        return;
    }
    runAlone(rig);
    state.counters["secondsPerSecond"] = zeqbench::timeBestSecond(state, rig);
}
BENCHMARK(BM_PlateMediumOneThread)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_PlateRatio(benchmark::State& state)
{
    StereoEffectRig shared("Plate", {{"Quality", 1}, {"Mix", 0.5}});
    StereoEffectRig alone("Plate", {{"Quality", 1}, {"Mix", 0.5}});
    if (!shared.ok() || !alone.ok())
    {
        state.SkipWithError("no Plate");
        return;
    }
    runAlone(alone);
    // In turn, best of each, so that both see the same load.
    double best[2] = {1e30, 1e30};
    for (auto _ : state)
        for (int k = 0; k < 3; ++k)
        {
            StereoEffectRig* rigs[2] = {&shared, &alone};
            for (int r = 0; r < 2; ++r)
            {
                const auto start = std::chrono::steady_clock::now();
                rigs[r]->renderSecond();
                best[r] = std::min(best[r], std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
            }
        }
    state.counters["ratio"] = best[0] / best[1];
    state.counters["ceiling"] = 1.0;
}
BENCHMARK(BM_PlateRatio)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace
