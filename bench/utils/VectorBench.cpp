/*
 * Times the vector routines, the FFT and the filters over fixed buffer sizes. Most of the vector
 * routines go through runBinary, which supplies the buffers and the loop; those that need another
 * layout or fresh data for each pass have loops of their own. Buffers and filter objects are made
 * before timing starts, except in BM_FftCreate, where the making is what is measured.
 * ClobberMemory after a call makes the compiler treat the written buffers as read.
 */
#include "utils/vector/Fft.h"
#include "utils/vector/Filters.h"
#include "utils/vector/Vector.h"

#include <benchmark/benchmark.h>

#include "tests/support/TestSignals.h"
#include <random>
#include <vector>

using namespace zeq;

namespace
{

using zeqtest::noise;

// Gives op the length, two sources and a destination of n samples each; an op ignores what it does
// not need. The buffers are not refilled between passes, so an op that works in place on d starts
// from its own last result.
template <typename Op> void runBinary(benchmark::State& state, Op op)
{
    const auto n = static_cast<std::uint32_t>(state.range(0));
    auto a = noise(n, 1), b = noise(n, 2), d = noise(n, 3);
    for (auto _ : state)
    {
        op(n, a.data(), b.data(), d.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(std::int64_t(state.iterations()) * n);
}

void BM_vecCopy(benchmark::State& s)
{
    runBinary(s, [](auto n, auto a, auto, auto d) { vecCopy(n, a, d); });
}
void BM_vecAdd(benchmark::State& s)
{
    runBinary(s, [](auto n, auto a, auto, auto d) { vecAdd(n, a, d); });
}
void BM_vecScale(benchmark::State& s)
{
    runBinary(s, [](auto n, auto, auto, auto d) { vecScale(n, d, 0.999f); });
}
void BM_vecAddScaled(benchmark::State& s)
{
    runBinary(s, [](auto n, auto a, auto, auto d) { vecAddScaled(d, a, 0.5f, n); });
}
void BM_vecMultiply(benchmark::State& s)
{
    runBinary(s, [](auto n, auto a, auto, auto d) { vecMultiply(n, a, d); });
}
void BM_vecCrossfadeInPlace(benchmark::State& s)
{
    // d is both second source and destination, which exercises the in-place case.
    runBinary(s, [](auto n, auto a, auto, auto d) { vecCrossfade(n, a, d, d, 0.3f); });
}
void BM_vecScaleCopyRamp(benchmark::State& s)
{
    runBinary(s, [](auto n, auto a, auto, auto d) { vecScaleCopyRamp(d, a, 0.0f, 1e-6f, n); });
}
// Has its own loop because the division works in place: without a reset, the values would drift
// further with each pass.
void BM_vecDivideInto(benchmark::State& s)
{
    const auto n = static_cast<std::uint32_t>(s.range(0));
    auto a = noise(n, 1), d0 = noise(n, 2), d = d0;
    // Noise within -1 to 1 would land between 0.5 and 2.5, clear of zero.
    for (auto& x : d0)
        x = 1.5f + x;
    for (auto _ : s)
    {
        // The sizes match, so this copies without allocating, but the copy is part of the measured
        // time.
        d = d0;
        vecDivideInto(n, a.data(), d.data());
        benchmark::ClobberMemory();
    }
    s.SetItemsProcessed(std::int64_t(s.iterations()) * n);
}
void BM_vecSin(benchmark::State& s)
{
    runBinary(s, [](auto n, auto a, auto, auto d) { vecSin(a, d, n); });
}
void BM_vecSinInPlace(benchmark::State& s)
{
    runBinary(s, [](auto n, auto, auto, auto d) { vecSin(d, d, n); });
}
void BM_interleaveStereo(benchmark::State& s)
{
    const auto n = static_cast<std::uint32_t>(s.range(0));
    auto l = noise(n, 1), r = noise(n, 2);
    std::vector<float> out(2 * n);
    const float* ch[] = {l.data(), r.data()};
    for (auto _ : s)
    {
        interleave(2, n, ch, out.data());
        benchmark::ClobberMemory();
    }
    // Counts stereo frames, not samples: n frames are 2 * n floats.
    s.SetItemsProcessed(std::int64_t(s.iterations()) * n);
}
void BM_deinterleaveStereo(benchmark::State& s)
{
    const auto n = static_cast<std::uint32_t>(s.range(0));
    auto in = noise(2 * n, 1);
    std::vector<float> l(n), r(n);
    float* ch[] = {l.data(), r.data()};
    for (auto _ : s)
    {
        deinterleave(2, n, in.data(), ch);
        benchmark::ClobberMemory();
    }
    s.SetItemsProcessed(std::int64_t(s.iterations()) * n);
}

BENCHMARK(BM_vecCopy)->Arg(256)->Arg(4096);
BENCHMARK(BM_vecAdd)->Arg(256)->Arg(4096);
BENCHMARK(BM_vecScale)->Arg(256)->Arg(4096);
BENCHMARK(BM_vecAddScaled)->Arg(256)->Arg(4096);
BENCHMARK(BM_vecMultiply)->Arg(256)->Arg(4096);
BENCHMARK(BM_vecCrossfadeInPlace)->Arg(256)->Arg(4096);
BENCHMARK(BM_vecScaleCopyRamp)->Arg(256)->Arg(4096);
BENCHMARK(BM_vecDivideInto)->Arg(256)->Arg(4096);
BENCHMARK(BM_vecSin)->Arg(256)->Arg(4096);
BENCHMARK(BM_vecSinInPlace)->Arg(256)->Arg(4096);
BENCHMARK(BM_interleaveStereo)->Arg(256)->Arg(4096);
BENCHMARK(BM_deinterleaveStereo)->Arg(256)->Arg(4096);

// One forward and one inverse transform per iteration.
void BM_FftRoundTrip(benchmark::State& s)
{
    // Finds the smallest power of two that holds the requested size: 256 gives order 8, and a size
    // of 1000 would give order 10, or 1024 points.
    int order = 0;
    while ((1 << order) < s.range(0))
        ++order;
    auto fft = IppFft::create(order);
    const std::size_t n = std::size_t(1) << order;
    auto x = noise(n, 1);
    // A real transform of n points has n / 2 + 1 complex bins, hence n + 2 floats: 256 points give
    // 129 bins, or 258 floats.
    std::vector<float> spectrum(n + 2), back(n);
    for (auto _ : s)
    {
        fft->forward(x.data(), spectrum.data());
        fft->inverse(spectrum.data(), back.data());
        benchmark::ClobberMemory();
    }
    s.SetItemsProcessed(std::int64_t(s.iterations()) * std::int64_t(n));
}
// Nine sizes, doubling from 256 (order 8) to 65536 (order 16).
BENCHMARK(BM_FftRoundTrip)->RangeMultiplier(2)->Range(256, 65536);

void BM_FftCreate(benchmark::State& s)
{
    int order = 0;
    while ((1 << order) < s.range(0))
        ++order;
    // The created object is a temporary that ends with the statement, so its release is timed too.
    for (auto _ : s)
        benchmark::DoNotOptimize(IppFft::create(order));
}
BENCHMARK(BM_FftCreate)->Arg(1024)->Arg(65536);

void BM_Fir(benchmark::State& s)
{
    const auto taps = static_cast<std::uint32_t>(s.range(0));
    auto h = noise(taps, 1);
    auto fir = IppFir::create(h.data(), taps);
    auto x = noise(512, 2);
    std::vector<float> y(512);
    for (auto _ : s)
    {
        fir->process(512, x.data(), y.data());
        benchmark::ClobberMemory();
    }
    // Counts samples whatever the number of taps, so the item rate shows how the cost grows with
    // the filter's length.
    s.SetItemsProcessed(std::int64_t(s.iterations()) * 512);
}
BENCHMARK(BM_Fir)->Arg(16)->Arg(256);

void BM_IirBiquads(benchmark::State& s)
{
    const auto sections = static_cast<std::uint32_t>(s.range(0));
    std::vector<double> taps;
    // Six values per section, numerator then denominator. The gain at DC is 0.08 / (1 - 1.56 +
    // 0.64) = 1 and the poles have radius 0.8, so the constant input of 0.25 settles at 0.25
    // through each section, neither growing nor dying away.
    for (std::uint32_t i = 0; i < sections; ++i)
        taps.insert(taps.end(), {0.02, 0.04, 0.02, 1.0, -1.56, 0.64});
    auto iir = IppIir::createBiquads(taps.data(), sections);
    std::vector<double> x(512, 0.25), y(512);
    for (auto _ : s)
    {
        iir->process(512, x.data(), y.data());
        benchmark::ClobberMemory();
    }
    s.SetItemsProcessed(std::int64_t(s.iterations()) * 512);
}
BENCHMARK(BM_IirBiquads)->Arg(1)->Arg(4);

void BM_MultiRate160Over147(benchmark::State& s)
{
    auto h = noise(1600, 1);
    // 160 samples out for 147 in, the ratio from 44.1 to 48 kHz. The 1600 taps make 10 for each of
    // the 160 phases.
    auto fir = IppFirMultiRate::create(160, 147, h.data(), 1600, {}, 0, 0);
    auto x = noise(147 * 30, 2);
    std::vector<float> y(160 * 30);
    for (auto _ : s)
    {
        // The last argument counts blocks of 147 in and 160 out: 30 of them read 4410 samples and
        // write 4800, which is why both buffers are sized in these multiples.
        fir->process(x.data(), y.data(), 30);
        benchmark::ClobberMemory();
    }
    s.SetItemsProcessed(std::int64_t(s.iterations()) * 160 * 30);
}
BENCHMARK(BM_MultiRate160Over147);

} // namespace
