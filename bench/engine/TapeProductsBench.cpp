#include "TapeProductRigs.h"

#include "utils/simd/SimdLevel.h"
#include "utils/vector/DenormalGuard.h"

#include <benchmark/benchmark.h>

#include <ctime>
#include <string>

// Each product's kernel at its defaults (and the colour with each stage off) beside the
// flanger's, one second of stereo at 48 kHz per iteration each, timed in turn by this thread's
// CPU clock so that other work on the machine counts little. Counters: ns_per_frame (this
// setup, per stereo frame), wendrel_ns_per_frame (the flanger in the same iterations) and
// versus_wendrel (their ratio).

using namespace zeqbench;

namespace
{

double threadSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

template <typename Rig> void runBeside(benchmark::State& bench, Rig& rig, const std::string& label)
{
    WendrelRig wendrel;
    zeq::DenormalGuard guard;
    rig.second(); // warm: buffers touched, the speaker's first blocks done
    wendrel.second();
    double own = 0.0, flanger = 0.0;
    for (auto _ : bench)
    {
        const double a = threadSeconds();
        rig.second();
        const double b = threadSeconds();
        wendrel.second();
        const double c = threadSeconds();
        own += b - a;
        flanger += c - b;
        benchmark::DoNotOptimize(rig.left.data());
        benchmark::ClobberMemory();
    }
    const double frames = static_cast<double>(rigFrames) * static_cast<double>(bench.iterations());
    bench.counters["ns_per_frame"] = frames > 0.0 ? 1e9 * own / frames : 0.0;
    bench.counters["wendrel_ns_per_frame"] = frames > 0.0 ? 1e9 * flanger / frames : 0.0;
    bench.counters["versus_wendrel"] = flanger > 0.0 ? own / flanger : 0.0;
    bench.SetLabel(label + " (" + zeq::simdLevelName(zeq::activeSimdLevel()) + ")");
}

void BM_WendrelDefaultsPerFrame(benchmark::State& bench)
{
    WendrelRig rig;
    runBeside(bench, rig, "Wendrel defaults");
}

void BM_OmblixDefaultsPerFrame(benchmark::State& bench)
{
    OmblixRig rig;
    runBeside(bench, rig, "Omblix defaults");
}

void BM_YelmorDefaultsPerFrame(benchmark::State& bench)
{
    YelmorRig rig;
    runBeside(bench, rig, "Yelmor defaults");
}

// Argument: the stage left out (SavrinRig::Stage).
void BM_SavrinPerFrame(benchmark::State& bench)
{
    const auto stage = static_cast<SavrinRig::Stage>(bench.range(0));
    SavrinRig rig(stage);
    runBeside(bench, rig, std::string("Savrin ") + SavrinRig::name(stage));
}

} // namespace

BENCHMARK(BM_WendrelDefaultsPerFrame)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_OmblixDefaultsPerFrame)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_YelmorDefaultsPerFrame)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_SavrinPerFrame)->DenseRange(0, 5)->ArgName("stage")->Unit(benchmark::kMillisecond)->Iterations(20);
