// The delay line's linear read as BoxVerb calls it: read (its scalar form, kept as the reference)
// and, on AVX2 machines, the earlier AVX2 form that steps still runs one by one, against
// readVectorised, in turn over the same line.

#include "engine/dsp/delays/DelayLine.h"
#include "utils/simd/SimdLevel.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <vector>

namespace
{

// Sixteen reads of 64 frames per chunk at fractional delays, half of them gliding, as the
// room's lines and taps read. Counters: ns per output of each form, speedups, identical (1 when
// all gave the same bits).
void BM_DelayLineLinearRead(benchmark::State& state)
{
    constexpr std::uint32_t chunk = 64;
    constexpr int reads = 16;
    zeq::DelayLine line;
    line.resize(chunk, 48000);
    line.setInterpolation(zeq::DelayLine::Linear);
    std::uint32_t seed = 7;
    std::vector<float> input(chunk);
    for (int c = 0; c < 800; ++c)
    {
        for (float& v : input)
        {
            seed = seed * 1664525u + 1013904223u;
            v = static_cast<float>(seed >> 8) / 16777216.0f - 0.5f;
        }
        line.write(input.data(), chunk);
        line.advance(chunk);
    }
    std::vector<float> now(chunk * reads), before(chunk * reads), stepped(chunk * reads);
    const bool avx2 = zeq::activeSimdLevel() == zeq::SimdLevel::Avx2;
    using Clock = std::chrono::steady_clock;
    double ownSeconds = 0.0, beforeSeconds = 0.0, steppedSeconds = 0.0;
    bool identical = true;
    double glide = 0.0;
    for (auto _ : state)
    {
        glide = glide > 2000.0 ? 0.0 : glide + 0.37;
        const auto a = Clock::now();
        for (int r = 0; r < reads; ++r)
        {
            const double d0 = 300.25 + 977.3 * r + ((r & 1) != 0 ? glide : 0.0);
            line.readVectorised(now.data() + r * chunk, d0, d0 + ((r & 1) != 0 ? 0.37 : 0.0), chunk);
        }
        const auto b = Clock::now();
        for (int r = 0; r < reads; ++r)
        {
            const double d0 = 300.25 + 977.3 * r + ((r & 1) != 0 ? glide : 0.0);
            line.read(before.data() + r * chunk, d0, d0 + ((r & 1) != 0 ? 0.37 : 0.0), chunk);
        }
        const auto c = Clock::now();
        for (int r = 0; avx2 && r < reads; ++r)
        {
            const double d0 = 300.25 + 977.3 * r + ((r & 1) != 0 ? glide : 0.0);
            line.readWith(&zeq::linearReadRunAvx2Stepped, stepped.data() + r * chunk, d0,
                          d0 + ((r & 1) != 0 ? 0.37 : 0.0), chunk);
        }
        const auto d = Clock::now();
        ownSeconds += std::chrono::duration<double>(b - a).count();
        beforeSeconds += std::chrono::duration<double>(c - b).count();
        steppedSeconds += std::chrono::duration<double>(d - c).count();
        identical = identical && std::equal(now.begin(), now.end(), before.begin()) &&
                    (!avx2 || std::equal(now.begin(), now.end(), stepped.begin()));
        benchmark::DoNotOptimize(now.data());
        benchmark::DoNotOptimize(before.data());
    }
    const double outputs = double(chunk) * reads * double(state.iterations());
    state.counters["ns_per_output"] = 1e9 * ownSeconds / outputs;
    state.counters["before_ns_per_output"] = 1e9 * beforeSeconds / outputs;
    state.counters["speedup"] = ownSeconds > 0.0 ? beforeSeconds / ownSeconds : 0.0;
    if (avx2)
    {
        state.counters["stepped_ns_per_output"] = 1e9 * steppedSeconds / outputs;
        state.counters["speedup_over_stepped"] = ownSeconds > 0.0 ? steppedSeconds / ownSeconds : 0.0;
    }
    state.counters["identical"] = identical ? 1.0 : 0.0;
}

} // namespace

BENCHMARK(BM_DelayLineLinearRead);
