/*
 * Compares what concurrent streams play with a reference rendered from the same frames held in
 * memory. The pool's streaming references bring the engine up and two preloads are filled; each
 * thread then builds its own streams over those shared preloads. Mismatches and compared frames
 * are counted in atomics and judged once the threads have joined. The order of teardown matters,
 * as the engine goes with the last streaming reference.
 */
#include "SampleFiles.h"
#include "StreamingSupport.h"
#include "engine/samples/SamplePool.h"
#include "engine/samples/SamplePreload.h"
#include "engine/samples/SampleStream.h"
#include "engine/samples/StreamingEngine.h"
#include "utils/render/ScratchArena.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

using namespace zeq;
using namespace samplefiles;
using namespace streamingtest;

// Four threads make, play and end streams of two shared samples while the streaming thread serves
// them; the engine goes with the pool's last streaming reference. Each thread plays a bounded
// number of notes, whatever the machine's speed.
TEST(StreamingConcurrent, FourThreadsPlayStreamsOfSharedSamplesWhileTheThreadServesThem)
{
    TempFolder folder;
    const std::string wav = folder.file("shared.wav");
    const std::string flac = folder.file("shared.flac");
    ASSERT_TRUE(writeSoundFile(wav, {SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 40000}));
    FlacFile f;
    f.frames = 40000;
    ASSERT_TRUE(writeFlacFile(flac, f));
    const MemoryFrames memory[2] = {memoryFramesOf(wav), memoryFramesOf(flac)};
    const PlaybackOptions options[2] = {
        []
        {
            PlaybackOptions o(0, 40000);
            o.hasLoop = true;
            o.loop = SampleLoop(SampleLoop::forward, 3000, 21000);
            return o;
        }(),
        []
        {
            PlaybackOptions o(0, 40000);
            o.hasLoop = true;
            o.loop = SampleLoop(SampleLoop::alternating, 5000, 17000);
            return o;
        }(),
    };

    ASSERT_EQ(StreamingEngine::instance(), nullptr);
    SampleRef* refs[2] = {acquireSample(Path(wav.c_str()), sampleStreaming),
                          acquireSample(Path(flac.c_str()), sampleStreaming)};
    ASSERT_NE(StreamingEngine::instance(), nullptr);
    std::shared_ptr<StreamedSample> samples[2] = {refs[0]->getStreamedSample(), refs[1]->getStreamedSample()};
    ASSERT_NE(samples[0], nullptr);
    ASSERT_NE(samples[1], nullptr);
    // Set before the preloads are made, so that preloads and streams work with the same 512-frame
    // blocks.
    for (auto& s : samples)
        s->setBlockLength(512);
    auto heads = std::make_unique<std::unique_ptr<SamplePreload>[]>(2);
    for (int i = 0; i < 2; ++i)
    {
        heads[i] = std::make_unique<SamplePreload>(samples[i]);
        heads[i]->load(options[i], true);
        ASSERT_TRUE(heads[i]->waitUntilLoaded());
    }

    std::atomic<int> mismatches{0};
    std::atomic<uint64_t> compared{0};
    std::vector<std::thread> voices;
    for (int t = 0; t < 4; ++t)
        voices.emplace_back(
            [&, t]
            {
                ScratchArena arena(1 << 20);
                std::vector<std::vector<float>> out(2, std::vector<float>(256));
                float* pointers[2] = {out[0].data(), out[1].data()};
                for (int note = 0; note < 16; ++note)
                {
                    const int which = (t + note) % 2;
                    // Notes 3, 7, 11 and 15 do not wait; they only add load, as the loop skips the
                    // comparison for them.
                    const bool waits = note % 4 != 3;
                    ScopedArenaMark mark(arena);
                    auto* stream = ::new (arena.allocate(sizeof(SampleStream))) SampleStream(
                        &arena, samples[which], &options[which], heads[which]->getRequests(), true, true);
                    ReferencePlayer reference(memory[which], options[which], 1);
                    // Thread 3, the fastest, plays 16 * 256 = 4096 frames at speed 1.411, about
                    // 5780 frames of the sample, and so crosses eleven block borders. The
                    // reference runs on its own copies of position and speed.
                    double position = 0.5 * t, speed = 1.0 + 0.137 * t;
                    double refPosition = position, refSpeed = speed;
                    for (int chunk = 0; chunk < 16; ++chunk)
                    {
                        const uint32_t got = stream->readFrames(pointers, position, 256, speed, waits, 1);
                        if (!waits)
                            continue;
                        std::vector<std::vector<float>> expected(2);
                        reference.render(expected, got, refPosition, refSpeed);
                        for (uint32_t c = 0; c < 2; ++c)
                            for (uint32_t k = 0; k < got; ++k)
                                if (std::fabs(out[c][k] - expected[c][k]) > 2e-5f)
                                    ++mismatches;
                        // Full chunks add up to 4 threads * 12 waiting notes * 16 chunks * 256 =
                        // 196608 frames; the check for more than 0 keeps the test from passing
                        // with nothing compared.
                        compared += got;
                        if (got < 256)
                            ++mismatches; // a stream that waits never runs dry here
                    }
                    // A stream made by placement new is destroyed by hand, and before the mark
                    // gives its arena memory back.
                    stream->~SampleStream();
                }
            });
    for (auto& v : voices)
        v.join();
    EXPECT_EQ(mismatches.load(), 0);
    EXPECT_GT(compared.load(), 0u);

    // Preloads and sample pointers go first, because the second release below ends the engine and
    // they must not outlive it.
    heads.reset();
    samples[0].reset();
    samples[1].reset();
    releaseSample(refs[0], sampleStreaming);
    EXPECT_NE(StreamingEngine::instance(), nullptr);
    releaseSample(refs[1], sampleStreaming);
    EXPECT_EQ(StreamingEngine::instance(), nullptr);
}
