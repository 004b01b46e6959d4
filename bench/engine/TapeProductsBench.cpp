#include "TapeLaneBeforeKernels.h"
#include "TapeProductRigs.h"

#include "utils/platform/Random.h"
#include "utils/simd/SimdLevel.h"
#include "utils/vector/DenormalGuard.h"

#include <benchmark/benchmark.h>

#include <ctime>
#include <memory>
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

// A product with the tape lane kernels as they stood (the reference level) and as they are, from
// the same seed, timed in turn over the same seconds. Counters: ns_per_frame (now),
// before_ns_per_frame, speedup (before / now) and identical (1 when every second's last block
// came out the same bits).
template <typename Make> void runBeforeAfter(benchmark::State& bench, Make&& make, const std::string& label)
{
    if (tapeLaneKernelsBefore() == nullptr)
    {
        bench.SkipWithError("no lanes at the scalar level");
        return;
    }
    zeq::srand(1);
    auto before = make();
    zeq::srand(1);
    auto now = make();
    zeq::DenormalGuard guard;
    {
        ScopedKernelsBefore earlier;
        before->second();
    }
    now->second();
    bool identical = now->left == before->left && now->right == before->right;
    double then = 0.0, own = 0.0;
    for (auto _ : bench)
    {
        const double a = threadSeconds();
        {
            ScopedKernelsBefore earlier;
            before->second();
        }
        const double b = threadSeconds();
        now->second();
        const double c = threadSeconds();
        then += b - a;
        own += c - b;
        identical = identical && now->left == before->left && now->right == before->right;
        benchmark::DoNotOptimize(now->left.data());
        benchmark::ClobberMemory();
    }
    const double frames = static_cast<double>(rigFrames) * static_cast<double>(bench.iterations());
    bench.counters["ns_per_frame"] = frames > 0.0 ? 1e9 * own / frames : 0.0;
    bench.counters["before_ns_per_frame"] = frames > 0.0 ? 1e9 * then / frames : 0.0;
    bench.counters["speedup"] = own > 0.0 ? then / own : 0.0;
    bench.counters["identical"] = identical ? 1.0 : 0.0;
    bench.SetLabel(label + " (" + zeq::simdLevelName(zeq::activeSimdLevel()) + ")");
}

void BM_WendrelLanesBeforeAfter(benchmark::State& bench)
{
    runBeforeAfter(bench, [] { return std::make_unique<WendrelRig>(); }, "Wendrel defaults");
}

void BM_OmblixLanesBeforeAfter(benchmark::State& bench)
{
    runBeforeAfter(bench, [] { return std::make_unique<OmblixRig>(); }, "Omblix defaults");
}

void BM_YelmorLanesBeforeAfter(benchmark::State& bench)
{
    runBeforeAfter(bench, [] { return std::make_unique<YelmorRig>(); }, "Yelmor defaults");
}

// Argument: the stage left out (SavrinRig::Stage).
void BM_SavrinLanesBeforeAfter(benchmark::State& bench)
{
    const auto stage = static_cast<SavrinRig::Stage>(bench.range(0));
    runBeforeAfter(bench, [&] { return std::make_unique<SavrinRig>(stage); },
                   std::string("Savrin ") + SavrinRig::name(stage));
}

} // namespace

BENCHMARK(BM_WendrelLanesBeforeAfter)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_OmblixLanesBeforeAfter)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_YelmorLanesBeforeAfter)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_SavrinLanesBeforeAfter)->DenseRange(0, 5)->ArgName("stage")->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_WendrelDefaultsPerFrame)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_OmblixDefaultsPerFrame)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_YelmorDefaultsPerFrame)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_SavrinPerFrame)->DenseRange(0, 5)->ArgName("stage")->Unit(benchmark::kMillisecond)->Iterations(20);
