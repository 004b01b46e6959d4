#include "bench/engine/ImpulseBenchFiles.h"
#include "engine/dsp/fft/ConvolutionEngine.h"
#include "engine/dsp/fft/ImpulseResponsePreparation.h"
#include "engine/effects/reverb/Convolver.h"
#include "utils/files/VFSHolder.h"
#include "utils/vector/AlignedVector.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

// The convolver element against the bare convolution engine it runs, on the same stereo impulse
// of two seconds, both rendering one second of stereo at 48 kHz in blocks of 256 frames.
// Counters: elementCpuPercent and engineCpuPercent (process CPU time, worker threads included,
// as a share of one core per second of audio) and ratio (element over engine; the element's own
// work is the copy into its wet buffers and the dry/wet mix).

namespace
{

constexpr std::uint32_t rate = zeqbench::StereoElementRig::rate;
constexpr std::uint32_t block = zeqbench::StereoElementRig::block;
constexpr std::uint32_t impulseSeconds = 2;

void BM_ConvolverAgainstBareEngine(benchmark::State& state)
{
    VFSHolder::instance()->mountDrives();
    const std::vector<float> left = zeqbench::decayingNoise(impulseSeconds * rate, 10);
    const std::vector<float> right = zeqbench::decayingNoise(impulseSeconds * rate, 11);
    const zeqbench::StereoResponseFile file("convolver-bench", left, right, static_cast<int>(rate));
    if (file.path.empty())
    {
        state.SkipWithError("cannot write the impulse file");
        return;
    }

    // The element, on a stereo bus.
    zeq::Convolver element;
    zeqbench::StereoElementRig rig(element);
    element.setSamplePath(zeq::String(file.path.c_str()));
    if (element.getTailLength() == 0)
    {
        state.SkipWithError("the impulse did not load");
        return;
    }

    // The bare engine, built as the element builds its own.
    const float* sources[] = {left.data(), right.data()};
    std::vector<std::vector<float>> prepared;
    zeq::prepareImpulseResponse(2, static_cast<std::int32_t>(rate), static_cast<std::int32_t>(left.size()),
                                sources, prepared, rate, {}, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, false, true, false, false);
    const float* responses[] = {prepared[0].data(), prepared[1].data()};
    const int segment = std::clamp(static_cast<int>(std::floor(std::log2(double(block)))), 11, 12);
    auto engine = zeq::ConvolutionEngine::createNew(2, static_cast<std::uint32_t>(prepared[0].size()), responses, 8, 15,
                                                    segment, 0, true, false);
    std::array<zeq::AlignedVector<float>, 2> bare{zeq::AlignedVector<float>(block), zeq::AlignedVector<float>(block)};
    std::array<float*, 2> barePointers{bare[0].data(), bare[1].data()};

    const std::vector<float> inputLeft = zeqbench::decayingNoise(rate, 3);
    const std::vector<float> inputRight = zeqbench::decayingNoise(rate, 4);
    const std::uint32_t blocks = rate / block;

    auto elementSecond = [&]
    {
        rig.second(inputLeft, inputRight);
    };
    auto engineSecond = [&]
    {
        for (std::uint32_t b = 0; b < blocks; ++b)
        {
            std::copy_n(inputLeft.begin() + b * block, block, bare[0].begin());
            std::copy_n(inputRight.begin() + b * block, block, bare[1].begin());
            engine->process(barePointers.data(), barePointers.data(), block);
            benchmark::DoNotOptimize(bare[0].data());
            benchmark::DoNotOptimize(bare[1].data());
        }
    };

    // Two seconds first, so that every segment has run.
    for (int warm = 0; warm < 2; ++warm)
    {
        elementSecond();
        engineSecond();
    }
    double elementCpu = 0.0;
    double engineCpu = 0.0;
    for (auto _ : state)
    {
        double start = zeqbench::processCpuSeconds();
        elementSecond();
        elementCpu += zeqbench::processCpuSeconds() - start;
        start = zeqbench::processCpuSeconds();
        engineSecond();
        engineCpu += zeqbench::processCpuSeconds() - start;
    }
    const double seconds = double(state.iterations());
    state.counters["elementCpuPercent"] = benchmark::Counter(100.0 * elementCpu / seconds);
    state.counters["engineCpuPercent"] = benchmark::Counter(100.0 * engineCpu / seconds);
    state.counters["ratio"] = benchmark::Counter(engineCpu > 0.0 ? elementCpu / engineCpu : 0.0);
}

} // namespace

BENCHMARK(BM_ConvolverAgainstBareEngine)->Unit(benchmark::kMillisecond)->MinTime(3.0);
