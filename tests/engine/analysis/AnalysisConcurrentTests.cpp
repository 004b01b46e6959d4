// The audio thread renders while the message thread starts and stops recordings (and now and
// then gives the engine a new bus under the tree's lock) and the writer thread writes files;
// and while a display reads the level histogram that the audio thread folds and resizes.

#include "SamplingTestSupport.h"

#include "engine/analysis/DynamicAnalyzer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <string>
#include <thread>

using namespace zeq;
using namespace zeq::test;

namespace
{

// Renders blocks on its own thread until told to stop; the bus keeps the audio it was given.
struct AudioThread
{
    explicit AudioThread(PlanarRig& r) : rig(r)
    {
        thread = std::thread(
            [this]
            {
                while (!stop.load())
                {
                    rig.engine.render(rig.context, rig.blockSize);
                    rig.context.endBlock(rig.blockSize);
                    blocks.fetch_add(1);
                    std::this_thread::yield();
                }
            });
    }
    ~AudioThread() { finish(); }
    void finish()
    {
        stop.store(true);
        if (thread.joinable())
            thread.join();
    }
    // Waits until the audio thread has rendered n more blocks.
    bool waitBlocks(int n)
    {
        const int target = blocks.load() + n;
        return eventually([&] { return blocks.load() >= target; });
    }

    PlanarRig& rig;
    std::atomic<bool> stop{false};
    std::atomic<int> blocks{0};
    std::thread thread;
};

} // namespace

TEST(SamplingUnitConcurrent, RecordingsStartAndStopWhileTheAudioThreadRendersAndTheWriterWrites)
{
    TemporaryFolder folder;
    std::vector<float> left(64), right(64);
    float* otherPointers[] = {left.data(), right.data()};
    Bus other(2, 64, otherPointers); // outlives the engine that uses it
    other.setChannelPointers(otherPointers);
    SamplingRig rig(2, 64, 8000.0f);
    for (std::size_t i = 0; i < 64; ++i)
    {
        rig.samples[0][i] = left[i] = 0.5f * float(std::sin(0.1 * double(i)));
        rig.samples[1][i] = right[i] = -left[i];
    }

    std::vector<std::string> paths;
    {
        AudioThread audio(rig);
        for (int i = 0; i < 24; ++i)
        {
            const std::string path = folder.file("take" + std::to_string(i) + ".wav");
            paths.push_back(path);
            ASSERT_TRUE(rig.unit->startRecording(Path(path.c_str())));
            ASSERT_TRUE(audio.waitBlocks(8));
            if (i % 4 == 3)
            {
                // Preparing-style changes happen under the tree's lock, which the render only tries.
                ScopedCriticalSection hold(rig.engine.getLock());
                rig.engine.setBus(0, (i / 4) % 2 == 0 ? &other : &rig.bus);
            }
            ASSERT_TRUE(audio.waitBlocks(8));
            // Overlapping recordings: each stops one round after it started.
            if (i > 0)
            {
                ASSERT_TRUE(rig.unit->stopRecording(Path(paths[std::size_t(i) - 1].c_str())));
            }
            (void)rig.unit->getActiveJobCount();
            (void)rig.unit->getDroppedFrameCount();
        }
        ASSERT_TRUE(rig.unit->stopRecording(Path(paths.back().c_str())));
        for (const std::string& path : paths)
            ASSERT_TRUE(rig.log.ended(path)) << path;
        audio.finish();
        ScopedCriticalSection hold(rig.engine.getLock());
        rig.engine.setBus(0, &rig.bus);
    }

    EXPECT_EQ(rig.unit->getActiveJobCount(), 0u);
    std::size_t recorded = 0;
    for (const std::string& path : paths)
    {
        SCOPED_TRACE(path);
        EXPECT_LE(rig.log.count(path, true), 1u);
        EXPECT_EQ(rig.log.count(path, false), 1u);
        const WavFile wav = readWav(path);
        ASSERT_TRUE(wav.opened);
        EXPECT_EQ(wav.channels, 2);
        EXPECT_EQ(wav.sampleRate, 8000);
        for (float x : wav.frames)
            ASSERT_LE(std::fabs(x), 0.5f);
        recorded += wav.frameCount();
    }
    EXPECT_GT(recorded, 0u);
    EXPECT_TRUE(rig.errors.got.empty());
}

TEST(DynamicAnalyzerConcurrent, TheHistogramIsReadWhileTheAudioThreadFoldsAndResizes)
{
    PlanarRig rig(1, 64, 8000.0f); // a fold every 800 samples
    auto* analyzer = new DynamicAnalyzer();
    rig.engine.addElement(analyzer);
    analyzer->setFloatParameter(DynamicAnalyzer::decayId(), 1.0f);
    for (std::size_t i = 0; i < 64; ++i)
        rig.samples[0][i] = float(i) / 64.0f;

    int reads = 0;
    {
        AudioThread audio(rig);
        std::vector<float> out;
        for (int round = 0; round < 400; ++round)
        {
            const float range = round % 3 == 0 ? 48.0f : round % 3 == 1 ? 144.0f : 96.5f;
            analyzer->changeFloatParameter(DynamicAnalyzer::rangeDecibelsId(), range, true);
            for (int k = 0; k < 20; ++k)
            {
                analyzer->getHistogram(out);
                // The prepared 100 bins, the default 96, then the ranges set here.
                const std::size_t n = out.size();
                ASSERT_TRUE(n == 100 || n == 96 || n == 48 || n == 144 || n == 97) << n;
                for (float share : out)
                    ASSERT_TRUE(share >= 0.0f && share <= 1.0f) << share;
                ++reads;
            }
            // Every round overlaps rendering: 400 blocks make some 30 folds and 400 range changes.
            ASSERT_TRUE(audio.waitBlocks(1));
        }
    }
    EXPECT_EQ(reads, 8000);
}
