/*
 * Measures the colour kernel whole, with groups of its stages switched off, and its speaker
 * convolution by itself. A Rig owns the fields, state, arena and buffers of one kernel instance,
 * so two setups can run in turn without touching each other's history. Setting up a rig or
 * convolver, with its generated texture or response, happens before the timed loops. The
 * comparisons alternate their two sides inside one loop, so that a change in machine load falls on
 * both.
 */
#include "engine/samples/MemorySample.h"
#include "engine/savrin/SavrinKernel.h"
#include "utils/vector/DenormalGuard.h"

#include "bench/engine/TapeProductRigs.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

using namespace zeq;

namespace
{

constexpr float rate = zeqbench::rigRate;
constexpr std::uint32_t block = zeqbench::rigBlock;
constexpr std::uint32_t frames = zeqbench::rigFrames;


// The benchmark argument is cast straight to this type, so the order here must agree with the
// range 0 to 4 at the registration below.
enum class Setup
{
    Defaults, // texture and speaker on
    NoTexture,
    NoSpeaker,
    NoTape, // record stage, transport and playback head off
    NothingButMix,
};

const char* setupName(Setup s)
{
    switch (s)
    {
    case Setup::NoTexture:
        return "texture off";
    case Setup::NoSpeaker:
        return "speaker off";
    case Setup::NoTape:
        return "tape stages off";
    case Setup::NothingButMix:
        return "every stage off";
    // Leaves the switch for the shared return, which also covers a value outside the enumerators.
    case Setup::Defaults:
        break;
    }
    return "defaults";
}

// Everything one kernel instance needs from block to block. State carries over from one second to
// the next, so later passes continue the signal path and do not start from silence.
struct Rig
{
    explicit Rig(Setup setup)
    {
        state.prepareChannels(rate, block, 2);
        // NothingButMix appears in all three conditions of this constructor, which is how it adds
        // up the other setups.
        if (setup != Setup::NoTexture && setup != Setup::NothingButMix)
        {
            fields.texture = zeqbench::SavrinRig::makeTexture();
            state.textureFilter.prepare(2, rate);
        }
        // The response does not come from this path: it is generated and handed to the convolver
        // directly.
        fields.speakerPath = Path("bench");
        state.speakerConvolver.setFormat(rate, 2);
        const std::vector<float> h = zeqbench::SavrinRig::makeResponse();
        state.speakerConvolver.setImpulseResponse(h.data(), static_cast<std::uint32_t>(h.size()), 44100.0f,
                                                  true);
        // The convolver has its response by now even when the speaker is off, so the setups differ
        // in the switch and not in what is loaded.
        if (setup == Setup::NoSpeaker || setup == Setup::NothingButMix)
            state.setApplySpeaker(false);
        if (setup == Setup::NoTape || setup == Setup::NothingButMix)
        {
            state.setApplyRecordHead(false);
            state.setApplyTransport(false);
            state.setApplyPlayheadFilter(false);
        }
    }

    // One second in blocks.
    void second()
    {
        // The kernel gets one set of channel pointers and works in place on left and right.
        zeqbench::renderSecond(left, right, [&](std::uint32_t n, float* const* channels)
                               { runSavrinKernel(fields, rate, arena, state, n, channels, 2); });
        benchmark::DoNotOptimize(left.data());
        benchmark::ClobberMemory();
    }

    SavrinKernelFields fields;
    SavrinStateData state;
    ScratchArena arena{1 << 20};
    std::vector<float> left = std::vector<float>(block);
    std::vector<float> right = std::vector<float>(block);
};

// One second of stereo at 48 kHz in 512-frame blocks through the colour kernel.
void BM_SavrinOneSecondStereo(benchmark::State& bench)
{
    const auto setup = static_cast<Setup>(bench.range(0));
    Rig rig(setup);
    // Created after the rig, just ahead of the loop, so it covers the timed seconds.
    DenormalGuard guard;
    for (auto _ : bench)
        rig.second();
    bench.SetLabel(setupName(setup));
    // Counts each channel's samples separately, hence the factor of 2.
    bench.SetItemsProcessed(static_cast<std::int64_t>(bench.iterations()) * frames * 2);
}

// The speaker stage's share of a block at the defaults: the same second with the stage on and
// off, timed in turn.
void BM_SavrinSpeakerShare(benchmark::State& bench)
{
    Rig on(Setup::Defaults);
    Rig off(Setup::NoSpeaker);
    DenormalGuard guard;
    double withSpeaker = 0.0, without = 0.0;
    using Clock = std::chrono::steady_clock;
    for (auto _ : bench)
    {
        const auto a = Clock::now();
        on.second();
        // This one reading ends the first interval and begins the second, so no time falls between
        // them.
        const auto b = Clock::now();
        off.second();
        const auto c = Clock::now();
        withSpeaker += std::chrono::duration<double>(b - a).count();
        without += std::chrono::duration<double>(c - b).count();
    }
    // With 10 ms for the full kernel and 7 ms without the speaker the share is 0.3. Timing noise
    // can push it slightly below zero when the stage costs little.
    bench.counters["speaker_share"] = withSpeaker > 0.0 ? (withSpeaker - without) / withSpeaker : 0.0;
    // The sum is in seconds over all iterations: 0.5 s over 100 iterations gives 5 ms. The floor
    // of 1 keeps the divisor from being zero.
    bench.counters["ms_per_second_defaults"] =
        1000.0 * withSpeaker / static_cast<double>(std::max<std::int64_t>(1, bench.iterations()));
}

// The speaker's convolution alone, stereo in 512-frame blocks: the plan of normal mode at 48 kHz
// (uniform 2048-frame partitions) against the one it replaces (256 doubling to 2048), in turn.
// Counters: ns per stereo frame of each and the speedup.
void BM_SavrinSpeakerPlans(benchmark::State& bench)
{
    const std::vector<float> h = zeqbench::SavrinRig::makeResponse();
    ImpulseResponseConvolver now;
    ImpulseResponseConvolver before;
    for (ImpulseResponseConvolver* c : {&now, &before})
        c->setFormat(rate, 2);
    // The latency is the only setting in which the two convolvers differ; format, response and
    // input are the same. It is set before the response is handed over.
    now.setLatency(SavrinChannel::speakerLatencyFor(rate, false));
    before.setLatency(SavrinChannel::speakerLatency);
    for (ImpulseResponseConvolver* c : {&now, &before})
        c->setImpulseResponse(h.data(), static_cast<std::uint32_t>(h.size()), 44100.0f, true);
    const std::vector<float>& input = zeqbench::rigNoise();
    std::vector<float> left(block), right(block), outLeft(block), outRight(block);
    // Input and output are separate buffers, so the second convolver reads the same block as the
    // first and not its result.
    const float* in[2] = {left.data(), right.data()};
    float* out[2] = {outLeft.data(), outRight.data()};
    DenormalGuard guard;
    using Clock = std::chrono::steady_clock;
    double nowSeconds = 0.0, beforeSeconds = 0.0;
    // A remainder shorter than a block is left out: 48000 frames give 93 blocks, or 47616 frames.
    for (auto _ : bench)
        for (std::uint32_t done = 0; done + block <= frames; done += block)
        {
            std::copy_n(input.begin() + done, block, left.begin());
            // The noise holds the whole left channel first and then the right, so the right one
            // starts at an offset of frames. Both copies come before the first clock reading and
            // are not timed.
            std::copy_n(input.begin() + frames + done, block, right.begin());
            const auto a = Clock::now();
            now.process(out, in, block);
            const auto b = Clock::now();
            before.process(out, in, block);
            const auto c = Clock::now();
            nowSeconds += std::chrono::duration<double>(b - a).count();
            beforeSeconds += std::chrono::duration<double>(c - b).count();
            benchmark::DoNotOptimize(outLeft.data());
        }
    // The integer division comes first on purpose: it rounds down to the frames the loop really
    // processed.
    const double stereoFrames = double(frames / block * block) * double(bench.iterations());
    bench.counters["ns_per_frame"] = 1e9 * nowSeconds / stereoFrames;
    bench.counters["before_ns_per_frame"] = 1e9 * beforeSeconds / stereoFrames;
    // Above 1 the present plan is the faster one: 6 ms before against 4 ms now gives 1.5.
    bench.counters["speedup"] = nowSeconds > 0.0 ? beforeSeconds / nowSeconds : 0.0;
}

} // namespace

// One run for each Setup value; a new enumerator needs a wider range here and a name in setupName.
BENCHMARK(BM_SavrinOneSecondStereo)->DenseRange(0, 4)->ArgName("setup")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SavrinSpeakerShare)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SavrinSpeakerPlans)->Unit(benchmark::kMillisecond);
