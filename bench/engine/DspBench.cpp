/*
 * Times the engine's delay line, biquad filters and resamplers in isolation, feeding them uniform
 * noise from one fixed seed so that runs are comparable. The benchmarks share nothing but that
 * noise generator: each builds its objects and buffers before its loop, so setup stays out of the
 * measured time. Inside the loop, the output goes through DoNotOptimize, which keeps the compiler
 * from dropping work whose result is unused. The item count set at the end turns loop time into a
 * cost per sample, and what counts as one item differs between benchmarks.
 */
#include "engine/dsp/delays/DelayLine.h"
#include "engine/dsp/filters/IIRFilter.h"
#include "engine/dsp/filters/SmoothedBiquad.h"
#include "engine/dsp/resampling/Resampler.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

namespace
{

// The generator is seeded anew on each call, so equal lengths give equal samples and a longer
// buffer begins with the same values as a shorter one.
std::vector<float> benchNoise(std::size_t n)
{
    std::mt19937 rng(1);
    std::uniform_real_distribution<float> d(-1.0f, 1.0f);
    std::vector<float> v(n);
    for (float& x : v)
        x = d(rng);
    return v;
}

// Per-sample cost of a modulated delay read of one 256-frame chunk (write, read, advance),
// by interpolation kind (0 truncate ... 4 B-spline; the constant whole delay is the copy path).
void BM_DelayLineRead(benchmark::State& state)
{
    const int kind = static_cast<int>(state.range(0));
    const std::uint32_t chunk = 256;
    zeq::DelayLine line;
    line.setInterpolation(kind);
    line.resize(chunk, 4800);
    const std::vector<float> in = benchNoise(chunk);
    std::vector<float> out(chunk);
    double delay = 1000.25;
    for (auto _ : state)
    {
        line.write(in.data(), chunk);
        // The delay glides by 37.3 samples over a chunk, which keeps the read off the
        // constant-delay path. From 1000.25 it climbs to 3014.45 after 54 steps, then the next
        // chunk sweeps back to 1000.25, so it stays well below the 4800 given to resize.
        const double next = delay > 3000.0 ? 1000.25 : delay + 37.3;
        line.read(out.data(), delay, next, chunk);
        line.advance(chunk);
        // The next read starts at the delay where this one ended, so the glide is continuous
        // across chunks.
        delay = next;
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * chunk);
}
BENCHMARK(BM_DelayLineRead)->DenseRange(0, 4);

void BM_DelayLineCopy(benchmark::State& state)
{
    const std::uint32_t chunk = 256;
    zeq::DelayLine line;
    line.resize(chunk, 4800);
    const std::vector<float> in = benchNoise(chunk);
    std::vector<float> out(chunk);
    for (auto _ : state)
    {
        line.write(in.data(), chunk);
        // Equal start and end delays with no fraction select the copy path, the baseline for the
        // modulated reads.
        line.read(out.data(), 1000.0, 1000.0, chunk);
        line.advance(chunk);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * chunk);
}
BENCHMARK(BM_DelayLineCopy);

// Per section-sample cost of the SoA biquad bank (range: number of sections).
void BM_BiquadBank(benchmark::State& state)
{
    const std::size_t sections = static_cast<std::size_t>(state.range(0));
    const std::uint32_t frames = 256;
    zeq::BiquadBank bank(sections);
    bank.resize(sections);
    std::vector<std::vector<float>> buffers(sections, benchNoise(frames));
    std::vector<float*> pointers(sections);
    for (std::size_t k = 0; k < sections; ++k)
    {
        // Each section gets its own coefficients: the first argument runs from 0.01 to 0.027 with
        // 18 sections.
        bank.setSection(k, zeq::BiquadCoeffs::makeLowPass(0.01 + 0.001 * k, 0.7));
        pointers[k] = buffers[k].data();
    }
    for (auto _ : state)
    {
        bank.process(pointers.data(), frames);
        benchmark::DoNotOptimize(pointers.data());
        bank.reset();
    }
    // One item is one frame of one section, so 18 sections count 4608 items per pass and the bank
    // sizes can be compared directly.
    state.SetItemsProcessed(state.iterations() * frames * sections);
}
BENCHMARK(BM_BiquadBank)->Arg(4)->Arg(16)->Arg(18);

// One SmoothedBiquad section for comparison.
void BM_SmoothedBiquad(benchmark::State& state)
{
    const std::uint32_t frames = 256;
    zeq::SmoothedBiquad s;
    s.setCoefficients(zeq::BiquadCoeffs::makeLowPass(0.02, 0.7));
    std::vector<float> buffer = benchNoise(frames);
    for (auto _ : state)
    {
        s.process(buffer.data(), frames);
        benchmark::DoNotOptimize(buffer.data());
        s.reset();
    }
    state.SetItemsProcessed(state.iterations() * frames);
}
BENCHMARK(BM_SmoothedBiquad);

// Per output sample of the polyphase resampler (1024 branches, 8 zero crossings), one channel,
// reading inside the row (the straight dot-product path).
void BM_ResamplerRun(benchmark::State& state)
{
    zeq::ChorusFlangerResampler r(1024);
    r.setup(8);
    const int rowLength = 4096;
    const std::vector<float> row = benchNoise(rowLength);
    const float* rows[1] = {row.data()};
    std::vector<float> out(256);
    float* outs[1] = {out.data()};
    double start = 100.0;
    for (auto _ : state)
    {
        r.resampleRun(rows, 1, rowLength, start, outs, 0, 256, 0.9871);
        // A run covers about 252 input samples (255 steps of 0.9871). The start peaks at 3136, so
        // the last read lies near 3388, far enough from both ends of the 4096-sample row to avoid
        // wrapping.
        start = start > 3000.0 ? 100.0 : start + 253.0;
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * 256);
}
BENCHMARK(BM_ResamplerRun);

// The same through the wrapping single read.
void BM_ResamplerInterpolate(benchmark::State& state)
{
    zeq::ChorusFlangerResampler r(1024);
    r.setup(8);
    const int rowLength = 4096;
    const std::vector<float> row = benchNoise(rowLength);
    const float* rows[1] = {row.data()};
    float out = 0;
    float* outs[1] = {&out};
    double position = 0.5;
    for (auto _ : state)
    {
        r.interpolate(rows, 1, rowLength, position, outs, 0);
        position = position > 4000.0 ? 0.5 : position + 0.9871;
        benchmark::DoNotOptimize(out);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ResamplerInterpolate);

// Per input sample of the whole-buffer converter, 44100 to 48000 Hz (one second).
void BM_ResampleBuffer(benchmark::State& state)
{
    const std::vector<float> in = benchNoise(44100);
    std::vector<float> out;
    for (auto _ : state)
    {
        zeq::resampleBuffer(44100, 48000, 44100, in.data(), out);
        benchmark::DoNotOptimize(out.data());
    }
    // Counts input samples, not the roughly 48000 that come out.
    state.SetItemsProcessed(state.iterations() * 44100);
}
BENCHMARK(BM_ResampleBuffer)->Unit(benchmark::kMillisecond);

} // namespace
