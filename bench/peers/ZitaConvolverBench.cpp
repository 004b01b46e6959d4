// The convolver's engine, built as the element builds it for a long response, against
// zita-convolver doing the same job: a two-second stereo response (one per channel), zero
// latency, blocks of 256 frames at 48 kHz, one second of stereo noise per iteration, timed in
// turn by process CPU time (worker threads included) on the same seconds. The engine also runs
// with its previous head kernel (the scalar level), the reference level. Counters: ns per stereo
// frame of each, zita_over_ours (above 1, ours is cheaper) and speedup (previous over current).

#include "bench/engine/ImpulseBenchFiles.h"
#include "engine/dsp/fft/ConvolutionEngine.h"
#include "utils/simd/SimdLevel.h"
#include "utils/vector/AlignedVector.h"
#include "utils/vector/DenormalGuard.h"

#include <benchmark/benchmark.h>
#include <zita-convolver.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <memory>
#include <random>
#include <sched.h>
#include <vector>

namespace
{

constexpr std::uint32_t rate = 48000;
constexpr std::uint32_t block = 256;

void BM_ConvolverAgainstZita(benchmark::State& state)
{
    std::vector<float> left = zeqbench::decayingNoise(2 * rate, 1);
    std::vector<float> right = zeqbench::decayingNoise(2 * rate, 2);
    const auto length = static_cast<std::uint32_t>(left.size());

    // Ours, as the convolver element builds a long response's engine at this block size.
    const float* responses[] = {left.data(), right.data()};
    const int segment = std::clamp(static_cast<int>(std::floor(std::log2(double(block)))), 11, 12);
    auto engine = zeq::ConvolutionEngine::createNew(2, length, responses, 8, 15, segment, 0, true, false);
    std::array<zeq::AlignedVector<float>, 2> ours{zeq::AlignedVector<float>(block), zeq::AlignedVector<float>(block)};
    std::array<float*, 2> oursPointers{ours[0].data(), ours[1].data()};

    // Zita: the smallest partition the block, in the calling thread (zero latency), larger ones
    // on its own threads.
    Convproc zita;
    if (zita.configure(2, 2, length, block, block, Convproc::MAXPART, 0.0f) != 0 ||
        zita.impdata_create(0, 0, 1, left.data(), 0, static_cast<std::int32_t>(length)) != 0 ||
        zita.impdata_create(1, 1, 1, right.data(), 0, static_cast<std::int32_t>(length)) != 0 ||
        zita.start_process(0, SCHED_OTHER) != 0)
    {
        state.SkipWithError("zita-convolver did not start");
        return;
    }

    const std::vector<float> inputLeft = zeqbench::decayingNoise(rate, 3);
    const std::vector<float> inputRight = zeqbench::decayingNoise(rate, 4);
    const std::uint32_t blocks = rate / block;
    auto oursSecond = [&]
    {
        for (std::uint32_t b = 0; b < blocks; ++b)
        {
            std::copy_n(inputLeft.begin() + b * block, block, ours[0].begin());
            std::copy_n(inputRight.begin() + b * block, block, ours[1].begin());
            engine->process(oursPointers.data(), oursPointers.data(), block);
            benchmark::DoNotOptimize(ours[0].data());
        }
    };
    auto zitaSecond = [&]
    {
        for (std::uint32_t b = 0; b < blocks; ++b)
        {
            std::copy_n(inputLeft.begin() + b * block, block, zita.inpdata(0));
            std::copy_n(inputRight.begin() + b * block, block, zita.inpdata(1));
            // Synchronous: faster than real time its threads would otherwise fall behind and
            // leave their parts out.
            zita.process(true);
            benchmark::DoNotOptimize(zita.outdata(0));
        }
    };
    auto previousSecond = [&]
    {
        zeq::ScopedSimdLevel scalar(zeq::SimdLevel::Scalar);
        oursSecond();
    };

    zeq::DenormalGuard guard;
    for (int warm = 0; warm < 2; ++warm)
    {
        oursSecond();
        zitaSecond();
    }
    // Both from the same start, so they must agree on the last block (both are the exact
    // convolution, to rounding): the largest difference relative to the block's peak.
    float peak = 0.0f, difference = 0.0f;
    for (std::uint32_t c = 0; c < 2; ++c)
        for (std::uint32_t i = 0; i < block; ++i)
        {
            peak = std::max(peak, std::fabs(ours[c][i]));
            difference = std::max(difference, std::fabs(ours[c][i] - zita.outdata(c)[i]));
        }
    double oursCpu = 0.0, zitaCpu = 0.0, previousCpu = 0.0;
    for (auto _ : state)
    {
        double start = zeqbench::processCpuSeconds();
        oursSecond();
        oursCpu += zeqbench::processCpuSeconds() - start;
        start = zeqbench::processCpuSeconds();
        zitaSecond();
        zitaCpu += zeqbench::processCpuSeconds() - start;
        start = zeqbench::processCpuSeconds();
        previousSecond();
        previousCpu += zeqbench::processCpuSeconds() - start;
    }
    zita.stop_process();
    zita.cleanup();
    const double frames = double(rate) * double(state.iterations());
    state.counters["ours_ns_per_frame"] = 1e9 * oursCpu / frames;
    state.counters["zita_ns_per_frame"] = 1e9 * zitaCpu / frames;
    state.counters["previous_ns_per_frame"] = 1e9 * previousCpu / frames;
    state.counters["zita_over_ours"] = oursCpu > 0.0 ? zitaCpu / oursCpu : 0.0;
    state.counters["speedup"] = oursCpu > 0.0 ? previousCpu / oursCpu : 0.0;
    state.counters["difference"] = peak > 0.0f ? difference / peak : -1.0;
    state.SetLabel(zeq::simdLevelName(zeq::activeSimdLevel()));
}

} // namespace

BENCHMARK(BM_ConvolverAgainstZita)->Unit(benchmark::kMillisecond)->MinTime(3.0);
