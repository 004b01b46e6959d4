/*
 * Times the tape machine's code at three scales: a whole machine running blocks of a sine, four
 * copies of a single stage run side by side at a chosen SIMD level, and the dropout gains alone.
 * Objects are prepared ahead of the timed loop and keep their state from one iteration to the
 * next, while the audio input is restored on each pass because processing happens in place. The
 * dropout benchmark also checks that its two methods agree exactly. The registrations at the end
 * supply the integer argument that each function reads as a sample rate, a SIMD level or a depth
 * switch.
 */
#include "engine/tape/TapeMachine.h"
#include "engine/tape/TapeStageLanes.h"
#include "utils/simd/SimdLevel.h"
#include "utils/vector/DenormalGuard.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <vector>

namespace
{

using zeq::NoiseReductionType;
using zeq::ScopedSimdLevel;
using zeq::SimdLevel;

template <NoiseReductionType Type> void tapeMachinePerSample(benchmark::State& state)
{
    const double rate = static_cast<double>(state.range(0));
    constexpr std::uint32_t blockSize = 256;
    zeq::FlangerTapeMachine machine;
    machine.prepare(rate);
    machine.wowDepth = 0.002;
    machine.flutterDepth = 0.001;
    machine.driftDepth = 0.001;
    machine.dropoutDepth = 0.2;
    machine.readHeads[0].setDelay(0.06);
    machine.readHeads[1].setDelay(0.25);
    machine.feedbackHead = 1;
    // The type is passed both as the machine's settings and as processBlock's template arguments;
    // taking all of them from Type keeps them in agreement.
    machine.setNoiseReductionEncoder(static_cast<int>(Type));
    machine.setNoiseReductionDecoder(static_cast<int>(Type));
    const double levels[2] = {1.0, 1.0};
    const float offsets[1] = {0.0f};
    std::vector<float> input(blockSize);
    // Dividing by rate keeps the tone at 440 Hz for either argument: the block holds about 2.35
    // cycles at 48000 and 0.59 at 192000.
    for (std::uint32_t n = 0; n < blockSize; ++n)
        input[n] = static_cast<float>(0.3 * std::sin(2.0 * 3.141592653589793 * 440.0 * n / rate));
    std::vector<float> buffer(blockSize);
    std::vector<float> display(blockSize);
    for (auto _ : state)
    {
        // Without this copy each pass would process the previous pass's output. The sizes match,
        // so the assignment reuses the storage and does not allocate.
        buffer = input;
        machine.processBlock<Type, Type>(buffer.data(), blockSize, levels, display.data(), offsets, 1);
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * blockSize);
}

// Four stages side by side (a stereo flanger's machines), 512-sample blocks of noise about
// -10 dBFS, at the settings the flanger starts with. Argument: SIMD level (0 scalar, the stages'
// own process per sample; 1 baseline; 2 AVX2).
constexpr std::size_t stages = 4;
constexpr std::uint32_t stageBlock = 512;

// The fixed seed gives every SIMD level the same input, and it runs on from lane to lane, so the
// four lanes carry different noise.
std::vector<std::vector<double>> stageInput()
{
    std::vector<std::vector<double>> v(stages, std::vector<double>(stageBlock));
    std::uint32_t seed = 99;
    for (auto& lane : v)
        for (double& x : lane)
        {
            seed = seed * 1664525u + 1013904223u;
            // The top 24 bits are scaled to [0, 1), centred and scaled to [-0.3, 0.3), a peak of
            // about -10.5 dBFS. The first step takes the seed from 99 to 1178692198, which gives
            // about -0.1353. The low bits are dropped because they repeat with short periods in a
            // generator that wraps at a power of two.
            x = 0.6 * (static_cast<double>(seed >> 8) / 16777216.0 - 0.5);
        }
    return v;
}

template <typename Stage, typename Prepare, typename Lanes>
void runStages(benchmark::State& state, Prepare&& prepare, Lanes&& lanes)
{
    const auto level = static_cast<SimdLevel>(state.range(0));
    ScopedSimdLevel scope(level);
    // The level in force can differ from the one asked for; going on would report one level's time
    // under another's label.
    if (scope.level() != level)
    {
        state.SkipWithError("level not supported here");
        return;
    }
    // Sized in full before any address is taken, since growing the vector later would invalidate
    // pointers.
    std::vector<Stage> objects(stages);
    Stage* pointers[stages];
    for (std::size_t i = 0; i < stages; ++i)
    {
        prepare(objects[i]);
        pointers[i] = &objects[i];
    }
    const auto input = stageInput();
    auto work = input;
    double* buffers[stages];
    for (std::size_t i = 0; i < stages; ++i)
        buffers[i] = work[i].data();
    zeq::DenormalGuard guard;
    for (auto _ : state)
    {
        // Copies into the existing storage, so the addresses held in buffers stay valid.
        for (std::size_t i = 0; i < stages; ++i)
            std::copy(input[i].begin(), input[i].end(), work[i].begin());
        // At the scalar level the stages run one after another through their own process; at the
        // other levels a single call takes all four.
        if (level == SimdLevel::Scalar)
        {
            for (std::size_t i = 0; i < stages; ++i)
                for (double& x : work[i])
                    x = objects[i].process(x);
        }
        else
            lanes(pointers, buffers);
        benchmark::DoNotOptimize(work[0].data());
        benchmark::ClobberMemory();
    }
    state.SetLabel(zeq::simdLevelName(level));
    // The rate flag multiplies 4 * 512 = 2048 samples by the iterations and divides by the time,
    // and the invert flag turns that into seconds per sample of one machine. An iteration of 20.48
    // us therefore reads as 10 ns.
    state.counters["per_machine_sample"] =
        benchmark::Counter(static_cast<double>(stages * stageBlock),
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_TapeRecordStage(benchmark::State& state)
{
    runStages<zeq::TapeRecordStage>(
        state,
        [](zeq::TapeRecordStage& s)
        {
            s.prepare(48000.0);
            s.setNoiseGain(0.0001);
        },
        [](zeq::TapeRecordStage** p, double** b) { zeq::processRecordStageLanes(p, b, stages, stageBlock); });
}

void BM_TapePlaybackHead(benchmark::State& state)
{
    // This stage is set up by its sample rate alone, which is why runStages takes the preparation
    // as a callable.
    runStages<zeq::TapePlaybackHead>(
        state, [](zeq::TapePlaybackHead& h) { h.setSampleRate(48000.0); },
        [](zeq::TapePlaybackHead** p, double** b) { zeq::processPlaybackHeadLanes(p, b, stages, stageBlock); });
}

} // namespace

namespace
{

// The dropout gains of one lane, as the lane runner takes them per sub-block of 64 into rows of
// four: dropoutGains by runs against nextDropoutGain sample by sample (the form it replaces), two
// machines at the same schedule, in turn. Counters: ns per sample of each, speedup, identical.
void BM_TapeDropoutGains(benchmark::State& state)
{
    // The argument is a switch, not the depth itself: 0 means no depth and 1 means 0.5.
    const double depth = state.range(0) == 0 ? 0.0 : 0.5;
    zeq::FlangerTapeMachine runs;
    runs.prepare(48000.0);
    runs.dropoutRate = 20.0;
    runs.dropoutDepth = depth;
    runs.restartDropouts();
    // Copied after the restart, so both machines begin from the same dropout schedule and their
    // gains can be compared one by one.
    zeq::FlangerTapeMachine plain = runs;
    constexpr std::uint32_t sub = 64;
    // Rows of four with only the first column in use: sample s is at index s * 4, matching the
    // stride of 4 passed to dropoutGains.
    std::vector<double> now(sub * 4), before(sub * 4);
    using Clock = std::chrono::steady_clock;
    double nowSeconds = 0.0, beforeSeconds = 0.0;
    bool identical = true;
    std::uint64_t counter = 0;
    for (auto _ : state)
    {
        // The counter runs on across sub-blocks and iterations, so both machines see one unbroken
        // sequence of positions, 16 * 64 = 1024 per iteration.
        for (int k = 0; k < 16; ++k, counter += sub)
        {
            const auto a = Clock::now();
            runs.dropoutGains(counter, sub, now.data(), 4);
            const auto b = Clock::now();
            for (std::uint32_t s = 0; s < sub; ++s)
                before[s * 4] = plain.nextDropoutGain(counter + s);
            const auto c = Clock::now();
            nowSeconds += std::chrono::duration<double>(b - a).count();
            beforeSeconds += std::chrono::duration<double>(c - b).count();
            // Compared outside both timed spans and with exact equality; a single mismatch leaves
            // identical false for the rest of the run.
            for (std::uint32_t s = 0; s < sub; ++s)
                identical = identical && now[s * 4] == before[s * 4];
        }
        benchmark::DoNotOptimize(now.data());
        benchmark::DoNotOptimize(before.data());
    }
    const double samples = 16.0 * sub * double(state.iterations());
    // For example, 0.001024 s summed over 1000 iterations, 1024000 samples, is 1 ns per sample.
    state.counters["ns_per_sample"] = 1e9 * nowSeconds / samples;
    state.counters["before_ns_per_sample"] = 1e9 * beforeSeconds / samples;
    state.counters["speedup"] = nowSeconds > 0.0 ? beforeSeconds / nowSeconds : 0.0;
    state.counters["identical"] = identical ? 1.0 : 0.0;
}

} // namespace

BENCHMARK(BM_TapeDropoutGains)->ArgName("depth")->DenseRange(0, 1);
BENCHMARK(tapeMachinePerSample<NoiseReductionType::None>)->Arg(48000)->Arg(192000);
BENCHMARK(tapeMachinePerSample<NoiseReductionType::BasicPreEmphasis>)->Arg(48000)->Arg(192000);
BENCHMARK(tapeMachinePerSample<NoiseReductionType::TypeA>)->Arg(48000)->Arg(192000);
BENCHMARK(tapeMachinePerSample<NoiseReductionType::TypeB>)->Arg(48000)->Arg(192000);
// The arguments 0 to 2 are cast straight to SimdLevel; runStages skips a level it cannot get.
BENCHMARK(BM_TapeRecordStage)->ArgName("level")->DenseRange(0, 2);
BENCHMARK(BM_TapePlaybackHead)->ArgName("level")->DenseRange(0, 2);
