#include "engine/samples/MemorySample.h"
#include "engine/savrin/SavrinKernel.h"
#include "utils/vector/DenormalGuard.h"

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

constexpr float rate = 48000.0f;
constexpr std::uint32_t block = 512;
constexpr std::uint32_t frames = 48000;

std::uint32_t nextState(std::uint32_t& state)
{
    state = state * 1664525u + 1013904223u;
    return state;
}

// One second of reproducible stereo noise at about -10 dBFS.
const std::vector<float>& noiseInput()
{
    static const std::vector<float> input = []
    {
        std::vector<float> v(2 * frames);
        std::uint32_t state = 12345;
        for (float& x : v)
            x = 0.6f * (static_cast<float>(nextState(state) >> 8) / 16777216.0f - 0.5f);
        return v;
    }();
    return input;
}

// Three seconds of stereo 16-bit hiss at 44.1 kHz, looped like a loaded texture.
std::unique_ptr<MemorySample> makeTexture()
{
    const std::uint32_t length = 3 * 44100;
    SampleInfo info(0, 2, length, 16, 44100.0f);
    info.playback.loop = SampleLoop(SampleLoop::forward, 0, length);
    info.playback.hasLoop = true;
    short* buffer = allocateFrameBuffer<short>(2, length);
    std::uint32_t state = 777;
    for (std::uint32_t i = 0; i < 2 * length; ++i)
        buffer[2 + i] = static_cast<short>(static_cast<std::int32_t>(nextState(state) >> 20) - 2048);
    return std::make_unique<MemorySampleImpl<short>>(info, buffer);
}

// A speaker-sized response: about 0.18 s of decaying noise at 44.1 kHz.
std::vector<float> makeResponse()
{
    std::vector<float> h(7938);
    std::uint32_t state = 99;
    for (std::size_t i = 0; i < h.size(); ++i)
        h[i] = std::exp(-static_cast<float>(i) / 1300.0f) *
               (static_cast<float>(nextState(state) >> 8) / 16777216.0f - 0.5f);
    h[0] = 1.0f;
    return h;
}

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
    case Setup::Defaults:
        break;
    }
    return "defaults";
}

struct Rig
{
    explicit Rig(Setup setup)
    {
        state.prepareChannels(rate, block, 2);
        if (setup != Setup::NoTexture && setup != Setup::NothingButMix)
        {
            fields.texture = makeTexture();
            state.textureFilter.prepare(2, rate);
        }
        fields.speakerPath = Path("bench");
        state.speakerConvolver.setFormat(rate, 2);
        const std::vector<float> h = makeResponse();
        state.speakerConvolver.setImpulseResponse(h.data(), static_cast<std::uint32_t>(h.size()), 44100.0f,
                                                  true);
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
        const std::vector<float>& input = noiseInput();
        for (std::uint32_t done = 0; done < frames; done += block)
        {
            const std::uint32_t n = std::min(block, frames - done);
            std::copy_n(input.begin() + done, n, left.begin());
            std::copy_n(input.begin() + frames + done, n, right.begin());
            runSavrinKernel(fields, rate, arena, state, n, channels, 2);
        }
        benchmark::DoNotOptimize(left.data());
        benchmark::ClobberMemory();
    }

    SavrinKernelFields fields;
    SavrinStateData state;
    ScratchArena arena{1 << 20};
    std::vector<float> left = std::vector<float>(block);
    std::vector<float> right = std::vector<float>(block);
    float* channels[2] = {left.data(), right.data()};
};

// One second of stereo at 48 kHz in 512-frame blocks through the colour kernel.
void BM_SavrinOneSecondStereo(benchmark::State& bench)
{
    const auto setup = static_cast<Setup>(bench.range(0));
    Rig rig(setup);
    DenormalGuard guard;
    for (auto _ : bench)
        rig.second();
    bench.SetLabel(setupName(setup));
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
        const auto b = Clock::now();
        off.second();
        const auto c = Clock::now();
        withSpeaker += std::chrono::duration<double>(b - a).count();
        without += std::chrono::duration<double>(c - b).count();
    }
    bench.counters["speaker_share"] = withSpeaker > 0.0 ? (withSpeaker - without) / withSpeaker : 0.0;
    bench.counters["ms_per_second_defaults"] =
        1000.0 * withSpeaker / static_cast<double>(std::max<std::int64_t>(1, bench.iterations()));
}

// The speaker's convolution alone, stereo in 512-frame blocks: the plan of normal mode at 48 kHz
// (uniform 2048-frame partitions) against the one it replaces (256 doubling to 2048), in turn.
// Counters: ns per stereo frame of each and the speedup.
void BM_SavrinSpeakerPlans(benchmark::State& bench)
{
    const std::vector<float> h = makeResponse();
    ImpulseResponseConvolver now;
    ImpulseResponseConvolver before;
    for (ImpulseResponseConvolver* c : {&now, &before})
        c->setFormat(rate, 2);
    now.setLatency(SavrinChannel::speakerLatencyFor(rate, false));
    before.setLatency(SavrinChannel::speakerLatency);
    for (ImpulseResponseConvolver* c : {&now, &before})
        c->setImpulseResponse(h.data(), static_cast<std::uint32_t>(h.size()), 44100.0f, true);
    const std::vector<float>& input = noiseInput();
    std::vector<float> left(block), right(block), outLeft(block), outRight(block);
    const float* in[2] = {left.data(), right.data()};
    float* out[2] = {outLeft.data(), outRight.data()};
    DenormalGuard guard;
    using Clock = std::chrono::steady_clock;
    double nowSeconds = 0.0, beforeSeconds = 0.0;
    for (auto _ : bench)
        for (std::uint32_t done = 0; done + block <= frames; done += block)
        {
            std::copy_n(input.begin() + done, block, left.begin());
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
    const double stereoFrames = double(frames / block * block) * double(bench.iterations());
    bench.counters["ns_per_frame"] = 1e9 * nowSeconds / stereoFrames;
    bench.counters["before_ns_per_frame"] = 1e9 * beforeSeconds / stereoFrames;
    bench.counters["speedup"] = nowSeconds > 0.0 ? beforeSeconds / nowSeconds : 0.0;
}

} // namespace

BENCHMARK(BM_SavrinOneSecondStereo)->DenseRange(0, 4)->ArgName("setup")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SavrinSpeakerShare)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SavrinSpeakerPlans)->Unit(benchmark::kMillisecond);
