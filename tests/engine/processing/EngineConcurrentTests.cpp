// The audio thread renders while one message thread flips the transport switches (posting into
// the engine's ring) and another holds the tree's lock now and then, so the audio thread's busy
// branch posts into the same ring.

#include "EngineTestRig.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace zeq;
using namespace zeq::test;

TEST(EngineConcurrent, TwoWritersFeedTheRingWhileTheAudioThreadRenders)
{
    EngineRig rig(48000.0f, 64);
    RecordingElement& recorder = rig.addRecorder();
    rig.engine.addElement(new GainElement(0.5f));

    std::atomic<bool> stop{false};
    std::atomic<int> audioBlocks{0};
    std::atomic<int> transportRounds{0};
    std::atomic<int> editorHolds{0};

    std::thread transport(
        [&]
        {
            int i = 0;
            while (!stop.load())
            {
                rig.engine.setBoolParameter(Engine::playingId(), (i & 1) == 0);
                rig.engine.setBoolParameter(Engine::recordingId(), (i & 2) == 0);
                rig.engine.setPosition(double(i % 16));
                ++i;
                transportRounds.fetch_add(1);
                std::this_thread::yield();
            }
        });
    std::thread editor(
        [&]
        {
            while (!stop.load())
            {
                ScopedCriticalSection hold(rig.engine.getLock());
                for (int k = 0; k < 200; ++k)
                    std::this_thread::yield();
                editorHolds.fetch_add(1);
            }
        });

    std::thread audio(
        [&]
        {
            // At least 3000 blocks, and on until both writers have had their turns.
            for (int b = 0; b < 3000 || transportRounds.load() < 2000 || editorHolds.load() < 200; ++b)
            {
                rig.block({EngineRig::cc(1, 1, b & 127), EngineRig::cc(30, 7, 64)});
                EXPECT_LE(rig.engine.getPendingEventCount(), Engine::ringCapacity);
                audioBlocks.fetch_add(1);
            }
        });
    audio.join();
    stop.store(true);
    transport.join();
    editor.join();

    // Whatever waits is delivered by the next block, in posting order, at time 0.
    const std::uint32_t waiting = rig.engine.getPendingEventCount();
    EXPECT_LE(waiting, Engine::ringCapacity);
    const std::size_t before = recorder.blocks.size();
    rig.block();
    EXPECT_EQ(rig.engine.getPendingEventCount(), 0u);
    EXPECT_EQ(recorder.blocks.size(), before + 1);
    EXPECT_GE(recorder.blocks.back().size(), std::size_t(waiting));
    for (const auto& block : recorder.blocks)
        for (const SeenEvent& e : block)
            ASSERT_TRUE(e.type == ControllerEvent || (e.type >= StartEvent && e.type <= LocateEvent))
                << e.type;
    EXPECT_GE(audioBlocks.load(), 3000);
    EXPECT_GE(transportRounds.load(), 2000);
    EXPECT_GE(editorHolds.load(), 200);
}

// Tempo-synced editors read the engine's tempo and meter on the message thread while the render
// follows a host whose tempo and meter keep changing.
TEST(EngineConcurrent, TempoAndMeterReadWhileTheRenderFollowsTheHost)
{
    EngineRig rig(48000.0f, 64);
    std::atomic<bool> stop{false};
    std::thread editor(
        [&]
        {
            while (!stop.load())
            {
                const double t = rig.engine.getTempo();
                EXPECT_TRUE(t == 90.0 || t == 140.0 || t == 120.0) << t;
                EXPECT_GE(rig.engine.getMeterNumerator(), 3);
                EXPECT_TRUE(rig.engine.isSyncedToHostTempo());
            }
        });
    for (int b = 0; b < 4000; ++b)
    {
        rig.hostTempo = (b & 1) ? 90.0f : 140.0f;
        rig.hostNumerator = (b & 2) ? 3 : 7;
        rig.block();
    }
    stop = true;
    editor.join();
    EXPECT_EQ(rig.engine.getTempo(), 90.0); // the last block is odd
    EXPECT_EQ(rig.engine.getMeterNumerator(), 3);
}
