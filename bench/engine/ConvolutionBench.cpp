#include "engine/dsp/fft/ConvolutionEngine.h"
#include "engine/dsp/fft/ConvolutionSegment.h"
#include "engine/dsp/fft/FFTBank.h"
#include "utils/vector/AlignedVector.h"
#include "utils/vector/Vector.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>
#include <memory>
#include <random>
#include <vector>

// Two channels of zero-latency convolution against a plain uniformly partitioned convolution
// whose partitions are the host block (latency of one block), through the same transforms.
// One iteration is one second of audio at 48 kHz, so the CPU time per iteration (process CPU
// time: the worker's share included) is the CPU time per second of audio. Counters: cpuPercent
// (the same as a share of one core), worstBlockUs (the slowest single process call seen) beside
// blockUs (the real time one block lasts).
// Arguments: response seconds, host block.

namespace
{

constexpr std::uint32_t rate = 48000;
constexpr std::uint32_t channels = 2;

std::vector<float> decayingNoise(std::uint32_t n, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> d(-1.0f, 1.0f);
    std::vector<float> v(n);
    const double k = 6.9 / n; // -60 dB at the end
    for (std::uint32_t i = 0; i < n; ++i)
        v[i] = static_cast<float>(d(rng) * std::exp(-k * i));
    return v;
}

// Textbook uniformly partitioned overlap-add convolution, block size = partition size = N.
class PlainPartitionedConvolution
{
public:
    PlainPartitionedConvolution(const std::vector<std::vector<float>>& irs, std::uint32_t blockSize)
        : n(blockSize), fft(zeq::FFTBank::instance().state(zeq::FFTState_Float::orderForSize(2 * blockSize)))
    {
        const std::uint32_t length = static_cast<std::uint32_t>(irs[0].size());
        partitions = (length + n - 1) / n;
        spectrum = 2 * n + 2;
        work.assign(2 * n + 2, 0.0f);
        sum.assign(spectrum, 0.0f);
        for (const auto& ir : irs)
        {
            Channel c;
            c.filter.assign(std::size_t(partitions) * spectrum, 0.0f);
            c.history.assign(std::size_t(partitions) * spectrum, 0.0f);
            c.overlap.assign(n, 0.0f);
            for (std::uint32_t j = 0; j < partitions; ++j)
            {
                std::fill(work.begin(), work.end(), 0.0f);
                const std::uint32_t m = std::min(n, length - j * n);
                std::copy(ir.begin() + std::ptrdiff_t(j) * n, ir.begin() + std::ptrdiff_t(j) * n + m, work.begin());
                fft.forward(work.data(), c.filter.data() + std::size_t(j) * spectrum);
            }
            channelState.push_back(std::move(c));
        }
    }

    // Exactly N frames per call, in place.
    void process(float* const* buffers)
    {
        for (std::size_t ch = 0; ch < channelState.size(); ++ch)
        {
            Channel& c = channelState[ch];
            std::copy(buffers[ch], buffers[ch] + n, work.begin());
            std::fill(work.begin() + n, work.end(), 0.0f);
            fft.forward(work.data(), c.history.data() + std::size_t(current) * spectrum);
            std::fill(sum.begin(), sum.end(), 0.0f);
            for (std::uint32_t j = 0; j < partitions; ++j)
            {
                const float* __restrict x =
                    c.history.data() + std::size_t((current + partitions - j) % partitions) * spectrum;
                const float* __restrict h = c.filter.data() + std::size_t(j) * spectrum;
                float* __restrict y = sum.data();
                for (std::uint32_t k = 0; k < spectrum; k += 2)
                {
                    y[k] += x[k] * h[k] - x[k + 1] * h[k + 1];
                    y[k + 1] += x[k] * h[k + 1] + x[k + 1] * h[k];
                }
            }
            fft.inverse(sum.data(), work.data());
            for (std::uint32_t i = 0; i < n; ++i)
            {
                buffers[ch][i] = work[i] + c.overlap[i];
                c.overlap[i] = work[n + i];
            }
        }
        current = (current + 1) % partitions;
    }

private:
    struct Channel
    {
        zeq::AlignedVector<float> filter;
        zeq::AlignedVector<float> history;
        zeq::AlignedVector<float> overlap;
    };

    std::uint32_t n;
    std::uint32_t partitions = 0;
    std::uint32_t spectrum = 0;
    std::uint32_t current = 0;
    zeq::FFTState_Float fft;
    zeq::AlignedVector<float> work;
    zeq::AlignedVector<float> sum;
    std::vector<Channel> channelState;
};

struct Fixture
{
    std::vector<std::vector<float>> irs;
    std::vector<const float*> irPointers;
    std::vector<zeq::AlignedVector<float>> buffers;
    std::vector<float*> pointers;

    Fixture(std::uint32_t seconds, std::uint32_t block)
    {
        for (std::uint32_t c = 0; c < channels; ++c)
            irs.push_back(decayingNoise(seconds * rate, 10 + c));
        for (auto& ir : irs)
            irPointers.push_back(ir.data());
        const std::vector<float> input = decayingNoise(block, 3);
        buffers.assign(channels, zeq::AlignedVector<float>(input.begin(), input.end()));
        for (auto& b : buffers)
            pointers.push_back(b.data());
    }
};

double processCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

template <class Process> void runSeconds(benchmark::State& state, std::uint32_t block, Process&& process)
{
    using Clock = std::chrono::steady_clock;
    const std::uint32_t blocks = rate / block;
    double worst = 0.0;
    // Two seconds first, so that every segment has run and the rings are full.
    for (std::uint32_t b = 0; b < 2 * blocks; ++b)
        process();
    const double cpuStart = processCpuSeconds();
    for (auto _ : state)
    {
        for (std::uint32_t b = 0; b < blocks; ++b)
        {
            const auto start = Clock::now();
            process();
            worst = std::max(worst, std::chrono::duration<double, std::micro>(Clock::now() - start).count());
        }
    }
    const double audioSeconds = double(state.iterations()) * blocks * block / rate;
    state.counters["cpuPercent"] = benchmark::Counter(100.0 * (processCpuSeconds() - cpuStart) / audioSeconds);
    state.counters["worstBlockUs"] = benchmark::Counter(worst);
    state.counters["blockUs"] = benchmark::Counter(1e6 * block / rate);
}

void BM_ConvolutionZeroLatency(benchmark::State& state)
{
    const auto seconds = static_cast<std::uint32_t>(state.range(0));
    const auto block = static_cast<std::uint32_t>(state.range(1));
    Fixture f(seconds, block);
    // The impulse-response convolver's plan: 256-tap head, 256 and 8192 blocks, no worker.
    auto engine = zeq::ConvolutionEngine::create(channels, seconds * rate, f.irPointers.data(), 8, 13, false, false);
    runSeconds(state, block, [&] { engine->process(f.pointers.data(), f.pointers.data(), block); });
}

void BM_ConvolutionZeroLatencyWorker(benchmark::State& state)
{
    const auto seconds = static_cast<std::uint32_t>(state.range(0));
    const auto block = static_cast<std::uint32_t>(state.range(1));
    Fixture f(seconds, block);
    // The reverbs' plan: 256-tap head, blocks growing to 4096, a 32768 worker block from 65536.
    auto engine = zeq::ConvolutionEngine::createNew(channels, seconds * rate, f.irPointers.data(), 8, 15, 12, 0,
                                                    true, false);
    runSeconds(state, block, [&] { engine->process(f.pointers.data(), f.pointers.data(), block); });
}

void BM_ConvolutionPlainPartitioned(benchmark::State& state)
{
    const auto seconds = static_cast<std::uint32_t>(state.range(0));
    const auto block = static_cast<std::uint32_t>(state.range(1));
    Fixture f(seconds, block);
    PlainPartitionedConvolution plain(f.irs, block);
    runSeconds(state, block, [&] { plain.process(f.pointers.data()); });
}

void convolutionArguments(benchmark::internal::Benchmark* b)
{
    for (int seconds : {1, 4})
        for (int block : {64, 512})
            b->Args({seconds, block});
    b->ArgNames({"irSeconds", "block"})->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
}

// Plans for a speaker-sized response (8640 samples, 0.18 s at 48 kHz) in 512-frame blocks.
// Arguments: latency L and the order G of the largest block. L = 0: the impulse-response
// convolver's zero-latency plan (256-tap head, 256 and 8192 blocks), or with G the zero-latency
// plan of a 64-tap head and blocks growing to 2^G. L > 0: the response L samples late (a prefix
// of L zeros, no head) in uniform blocks of L, or with G in blocks growing from L to 2^G.
// Counter nsPerFrame: CPU time per stereo frame.
void BM_SpeakerConvolutionPlans(benchmark::State& state)
{
    constexpr std::uint32_t block = 512;
    constexpr std::uint32_t length = 8640;
    const auto latency = static_cast<std::uint32_t>(state.range(0));
    const auto largestOrder = static_cast<int>(state.range(1));
    Fixture f(1, block);
    std::vector<std::vector<float>> responses;
    for (std::uint32_t c = 0; c < channels; ++c)
        responses.push_back(decayingNoise(length, 20 + c));
    int order = 0;
    while ((1u << order) < latency)
        ++order;
    for (auto& r : responses)
        r.insert(r.begin(), latency, 0.0f);
    std::vector<const float*> pointers;
    for (auto& r : responses)
        pointers.push_back(r.data());
    std::unique_ptr<zeq::ConvolutionEngine> engine;
    if (latency == 0)
        engine = largestOrder > 0 ? zeq::ConvolutionEngine::createNew(channels, length, pointers.data(), 6,
                                                                      largestOrder, largestOrder, 0, false, false)
                                  : zeq::ConvolutionEngine::create(channels, length, pointers.data(), 8, 13, false,
                                                                   false);
    else
    {
        const int largest = std::max(order, largestOrder);
        engine = zeq::ConvolutionEngine::createNew(channels, length + latency, pointers.data(), order, largest,
                                                   largest, latency, false, false);
    }
    runSeconds(state, block, [&] { engine->process(f.pointers.data(), f.pointers.data(), block); });
    // cpuPercent is 100 x CPU seconds per second of audio.
    state.counters["nsPerFrame"] = benchmark::Counter(state.counters["cpuPercent"].value * 1e7 / rate);
}

// The segments' multiply-add as it stood (written out per bin, left to the compiler), the
// reference level of BM_SegmentMultiplyAccumulate.
void multiplyAccumulateBefore(const float* a, const float* b, float* y, std::uint32_t floats)
{
    const float* __restrict x = a;
    const float* __restrict h = b;
    float* __restrict acc = y;
    std::uint32_t g = 0;
    for (; g + 16 <= floats; g += 16)
    {
        for (int k = 0; k < 4; ++k)
        {
            acc[g + k] += x[g + k] * h[g + k] - x[g + 4 + k] * h[g + 4 + k];
            acc[g + 4 + k] += x[g + k] * h[g + 4 + k] + x[g + 4 + k] * h[g + k];
            acc[g + 8 + k] += x[g + 8 + k] * h[g + 8 + k] - x[g + 12 + k] * h[g + 12 + k];
            acc[g + 12 + k] += x[g + 8 + k] * h[g + 12 + k] + x[g + 12 + k] * h[g + 8 + k];
        }
    }
    for (; g + 8 <= floats; g += 8)
    {
        for (int k = 0; k < 4; ++k)
        {
            acc[g + k] += x[g + k] * h[g + k] - x[g + 4 + k] * h[g + 4 + k];
            acc[g + 4 + k] += x[g + k] * h[g + 4 + k] + x[g + 4 + k] * h[g + k];
        }
    }
}

// One block's multiply-adds of a 2048-frame segment over 8 partitions (the spectra of a long
// speaker response), the current kernel against the one before, in turn. Counters: ns per
// partition of each, speedup, identical (1 when both left the same bits).
void BM_SegmentMultiplyAccumulate(benchmark::State& state)
{
    constexpr std::uint32_t floats = (2 * 2048 + 10) / 8 * 8;
    constexpr std::uint32_t parts = 8;
    const std::vector<float> x = decayingNoise(floats * parts, 31);
    const std::vector<float> h = decayingNoise(floats * parts, 32);
    zeq::AlignedVector<float> now(floats, 0.0f), before(floats, 0.0f);
    using Clock = std::chrono::steady_clock;
    double ownSeconds = 0.0, beforeSeconds = 0.0;
    for (auto _ : state)
    {
        const auto a = Clock::now();
        for (std::uint32_t p = 0; p < parts; ++p)
            zeq::ConvolutionSegment::multiplyAccumulate(x.data() + p * floats, h.data() + p * floats, now.data(),
                                                        floats);
        const auto b = Clock::now();
        for (std::uint32_t p = 0; p < parts; ++p)
            multiplyAccumulateBefore(x.data() + p * floats, h.data() + p * floats, before.data(), floats);
        const auto c = Clock::now();
        ownSeconds += std::chrono::duration<double>(b - a).count();
        beforeSeconds += std::chrono::duration<double>(c - b).count();
        benchmark::DoNotOptimize(now.data());
        benchmark::DoNotOptimize(before.data());
    }
    const double calls = double(parts) * double(state.iterations());
    state.counters["ns_per_partition"] = 1e9 * ownSeconds / calls;
    state.counters["before_ns_per_partition"] = 1e9 * beforeSeconds / calls;
    state.counters["speedup"] = ownSeconds > 0.0 ? beforeSeconds / ownSeconds : 0.0;
    state.counters["identical"] = std::equal(now.begin(), now.end(), before.begin()) ? 1.0 : 0.0;
}

BENCHMARK(BM_SegmentMultiplyAccumulate)->Iterations(20000);
BENCHMARK(BM_SpeakerConvolutionPlans)
    ->Args({0, 0})
    ->Args({0, 10})
    ->Args({256, 0})
    ->Args({512, 0})
    ->Args({1024, 0})
    ->Args({256, 10})
    ->Args({256, 11})
    ->Args({512, 10})
    ->ArgNames({"latency", "largestOrder"})
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();
BENCHMARK(BM_ConvolutionZeroLatency)->Apply(convolutionArguments);
BENCHMARK(BM_ConvolutionZeroLatencyWorker)->Apply(convolutionArguments);
BENCHMARK(BM_ConvolutionPlainPartitioned)->Apply(convolutionArguments);

} // namespace
