#include "engine/samples/InterpolationKernels.h"

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

namespace
{

constexpr uint32_t second = 44100;
constexpr uint32_t block = 512;

// One second of stereo output read from interleaved 16-bit or float frames at a given speed
// (x 100), in voice-sized blocks; the kernel is the scalar loop (0) or the vector one (1).
template <typename T> void BM_LinearStereoSecond(benchmark::State& state)
{
    const double speed = state.range(0) / 100.0;
    const bool vector = state.range(1) != 0;
    const uint32_t frames = (uint32_t)(second * speed) + block * 2 + 8;
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> d(-1.0f, 1.0f);
    std::vector<T> source((size_t)(frames + 3) * 2);
    for (T& v : source)
        v = sizeof(T) == 2 ? (T)(d(rng) * 30000.0f) : (T)d(rng);
    std::vector<float> left(block), right(block);
    float* outputs[2] = {left.data(), right.data()};
    const T* data = source.data() + 2;
    for (auto _ : state)
    {
        double position = 0.5; // off the whole-frame copy path
        for (uint32_t done = 0; done < second; done += block)
        {
            const uint32_t n = std::min(block, second - done);
            position = vector ? zeq::interpolation::linearVector(data, 2, position, speed, n, outputs)
                              : zeq::interpolation::linearScalar(data, 2, position, speed, n, outputs);
            benchmark::DoNotOptimize(left.data());
            benchmark::DoNotOptimize(right.data());
        }
    }
    state.SetItemsProcessed(state.iterations() * second);
}

void speedsAndKernels(benchmark::internal::Benchmark* b)
{
    for (int speed : {50, 100, 137})
        for (int kernel : {0, 1})
            b->Args({speed, kernel});
    b->ArgNames({"speed%", "vector"});
}

BENCHMARK_TEMPLATE(BM_LinearStereoSecond, float)->Apply(speedsAndKernels);
BENCHMARK_TEMPLATE(BM_LinearStereoSecond, short)->Apply(speedsAndKernels);

} // namespace
