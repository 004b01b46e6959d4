// 64 memory voices of one stereo 16-bit sample for one second at 48 kHz, looping: seven
// semitones up in each interpolation mode, and at the sample's own speed with the nearest frame
// (a plain copy), the reference the other figures are read against ("Best" should stay within
// four times its cost).
#include "engine/oscillators/sample/SamplePlayer.h"
#include "engine/samples/MemorySample.h"
#include "engine/samples/SampleRef.h"
#include "utils/render/RenderContext.h"
#include "utils/render/ScratchArena.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

namespace
{

using namespace zeq;

constexpr unsigned voiceCount = 64;
constexpr unsigned blockFrames = 256;
constexpr unsigned secondFrames = 48000;
constexpr std::uint32_t sampleFrames = 96000;

// Builds a two-second sine at 48 kHz, with the second channel shifted in phase so that the
// channels differ.
SampleRef* makeStereoSample()
{
    SampleInfo info(0, 2, sampleFrames, 16, 48000.0f);
    short* buffer = allocateFrameBuffer<short>(2, sampleFrames);
    for (std::uint32_t f = 0; f < sampleFrames; ++f)
        for (std::uint32_t c = 0; c < 2; ++c)
            buffer[(static_cast<std::size_t>(f) + 1) * 2 + c] =
                static_cast<short>(12000.0 * std::sin(0.0131 * f + 1.7 * c));
    return new SampleRef(new MemorySampleImpl<short>(info, buffer));
}

// One player serves all the voices, and what differs per voice lives in its SamplePlayerState. The
// player is set up, prepared and given its sample before the states are cloned from it.
void playVoices(benchmark::State& run, int mode, float note)
{
    SamplePlayer player;
    player.followsSample = false;
    player.playbackOptions.hasLoop = true;
    player.playbackOptions.loop = SampleLoop(SampleLoop::forward, 1000, 90000);
    player.setInterpolationMode(mode);
    player.prepareTree(48000.0f, static_cast<int>(blockFrames));
    player.setSampleRef(makeStereoSample());

    RenderContext context;
    context.setSampleRate(48000.0f);
    // Must outlive the voices, whose states are cloned with it.
    ScratchArena arena(1 << 20);
    std::vector<SamplePlayerState*> voices;
    for (unsigned v = 0; v < voiceCount; ++v)
        voices.push_back(static_cast<SamplePlayerState*>(player.cloneState(arena)));
    std::vector<float> left(blockFrames), right(blockFrames);
    float* outputs[2] = {left.data(), right.data()};

    for (auto _ : run)
    {
        for (SamplePlayerState* voice : voices)
        {
            // Each pass starts the voices anew: the finished flag and the note are set first, then
            // triggerState works on that state.
            voice->finished = 0;
            voice->noteNumber = note;
            player.triggerState(*voice, context);
        }
        // Only whole blocks are rendered. As 256 does not divide 48000, the loop runs 188 times
        // and gives 48128 frames per voice.
        for (unsigned done = 0; done < secondFrames; done += blockFrames)
            for (SamplePlayerState* voice : voices)
                benchmark::DoNotOptimize(player.render(context, *voice, blockFrames, outputs));
        benchmark::ClobberMemory();
    }
    // The library multiplies this by the iterations and divides by the time: a pass of 8 ms gives
    // 64 / 0.008 = 8000, the number of voices one core could play in real time.
    run.counters["voice-seconds"] =
        benchmark::Counter(voiceCount, benchmark::Counter::kIsIterationInvariantRate);
    // The states are destroyed by hand, without delete, while the arena is still in scope.
    for (SamplePlayerState* voice : voices)
        voice->~SamplePlayerState();
}

void BM_SamplePlayerUnitSpeedLoFi(benchmark::State& run)
{
    playVoices(run, 0, 60.0f);
}
void BM_SamplePlayerFifthUpLoFi(benchmark::State& run)
{
    // Seven semitones are a speed of 2^(7/12), about 1.498, so a second of output reads roughly
    // 72,000 source frames.
    playVoices(run, 0, 67.0f);
}
void BM_SamplePlayerFifthUpStandard(benchmark::State& run)
{
    playVoices(run, 1, 67.0f);
}
void BM_SamplePlayerFifthUpBest(benchmark::State& run)
{
    playVoices(run, 2, 67.0f);
}

} // namespace

BENCHMARK(BM_SamplePlayerUnitSpeedLoFi)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SamplePlayerFifthUpLoFi)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SamplePlayerFifthUpStandard)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SamplePlayerFifthUpBest)->Unit(benchmark::kMillisecond);
