/*
 * Times the oscillator bank and the resonator bank at a chosen SIMD level over a range of sizes.
 * Each benchmark first checks the level against what the machine supports, then holds it in a
 * scope while it builds its bank and runs the timed loop. The banks are filled from fixed formulas
 * or a fixed seed, so runs of the same size at different levels do the same work. Results are
 * counted as items, one per partial or resonator per frame, so sizes can be compared directly.
 */
#include "engine/dsp/banks/OscillatorBank.h"
#include "engine/dsp/banks/ResonatorBank.h"
#include "utils/simd/SimdLevel.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

namespace
{

// range(0): SIMD level (0 generic, 1 SSE, 2 AVX); the bank picks its kernels when it is built.
bool selectLevel(benchmark::State& state, zeq::SimdLevel& level)
{
    level = static_cast<zeq::SimdLevel>(state.range(0));
    // Relies on the levels being ordered by value. The caller must return on false, before it
    // builds a bank.
    if (static_cast<int>(level) > static_cast<int>(zeq::supportedSimdLevel()))
    {
        state.SkipWithError("level not supported here");
        return false;
    }
    state.SetLabel(zeq::simdLevelName(level));
    return true;
}

// Per partial-frame cost of the oscillator bank, 256-frame blocks (range(1): partials;
// range(2): 1 for a glide over the whole block).
void BM_OscillatorBank(benchmark::State& state)
{
    zeq::SimdLevel level;
    if (!selectLevel(state, level))
        return;
    // Has to come before the bank is made and last through the loop.
    const zeq::ScopedSimdLevel scope(level);
    auto bank = std::make_unique<zeq::OscillatorBank>();
    const auto partials = static_cast<std::uint32_t>(state.range(1));
    const bool glide = state.range(2) != 0;
    bank->setPartialCount(partials);
    for (std::uint32_t k = 0; k < partials; ++k)
        bank->setPartial(k, 0.001 + 0.0017 * k, 1.0 / (k + 1), 0.1 * k);
    const std::uint32_t frames = 256;
    std::vector<float> out(frames);
    double amplitude = 0.5;
    for (auto _ : state)
    {
        if (glide)
        {
            bank->setGlideFrames(frames);
            // Flips between 0.5 and 1, so each block has a real change of amplitude to glide over.
            // The frequency target is the current one.
            amplitude = 1.5 - amplitude;
            for (std::uint32_t k = 0; k < partials; ++k)
                bank->glidePartial(k, amplitude / (k + 1), bank->frequency[k]);
        }
        bank->render(out.data(), frames);
        benchmark::DoNotOptimize(out.data());
    }
    // One block of 256 partials counts as 256 * 256 = 65536 items.
    state.SetItemsProcessed(state.iterations() * frames * partials);
}
BENCHMARK(BM_OscillatorBank)->ArgsProduct({{0, 1, 2}, {16, 64, 256}, {0, 1}});

// Per resonator-frame cost of the resonator bank, 256-frame blocks (range(1): resonators).
void BM_ResonatorBank(benchmark::State& state)
{
    zeq::SimdLevel level;
    if (!selectLevel(state, level))
        return;
    const zeq::ScopedSimdLevel scope(level);
    auto bank = std::make_unique<zeq::ResonatorBank>();
    const auto count = static_cast<std::uint32_t>(state.range(1));
    // The fixed seed gives the same resonators and noise at every level.
    std::mt19937 rng(1);
    std::uniform_real_distribution<double> w(0.001, 3.0);
    for (std::uint32_t k = 0; k < count; ++k)
        bank->setResonator(k, zeq::BiquadCoeffs::makeModeResonator(w(rng), 0.001, 0.9995, 0.3));
    bank->setCount(count);
    const std::uint32_t frames = 256;
    std::vector<float> buffer(frames);
    std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
    std::vector<float> input(frames);
    for (float& x : input)
        x = noise(rng);
    for (auto _ : state)
    {
        // The bank works in place, so the buffer is refilled or the next block would be fed its
        // own output. The copy is inside the timed loop.
        std::copy(input.begin(), input.end(), buffer.begin());
        bank->process(buffer.data(), frames);
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetItemsProcessed(state.iterations() * frames * count);
}
BENCHMARK(BM_ResonatorBank)->ArgsProduct({{0, 1, 2}, {64, 512, 2048}});

} // namespace
