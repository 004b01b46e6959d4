/*
 * Checks how a wavetable frame becomes a stack of band-limited levels and how finished tables are
 * shared and given back. The MipMap tests add a frame, then the guards, and then examine sizes,
 * spectra or interpolated reads. The factory tests follow a table from acquire through the release
 * of its last handle into a return queue of 16 places, which runReturnPass empties. They share one
 * factory instance, so the tests that count queued tables empty the queue first.
 */
#include "WavetableTestSupport.h"

#include "engine/oscillators/wavetable/MipMap.h"
#include "engine/oscillators/wavetable/MipMapFactory.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

using namespace zeq;
using wavetabletest::Folder;

namespace
{

// The stored size is 16 times the frame length after rounding up to a power of two, with 2048 as
// the smallest length: 600 becomes 2048 and gives 32768, 3000 becomes 4096 and gives 65536.
struct LevelCase
{
    std::uint32_t length;
    std::uint32_t levels;
    std::uint32_t level0; // stored floats before guards
};

class MipMapLevels : public ::testing::TestWithParam<LevelCase>
{
};

TEST_P(MipMapLevels, FramesGetOneOversampledLevelPerOctaveWithGuards)
{
    const LevelCase c = GetParam();
    MipMap m;
    const std::vector<float> frame = wavetabletest::saw(c.length);
    ASSERT_TRUE(m.addFrame(frame.data(), c.length, false));
    m.addGuards();
    ASSERT_EQ(m.frameCount(), 1u);
    ASSERT_EQ(m.levelCount(), c.levels);
    // Each level halves the one before, and the 4 guard samples are added after the halving, so
    // they do not shrink with it.
    for (std::uint32_t j = 0; j < c.levels; ++j)
        EXPECT_EQ(m.levelSize(j, 0), (c.level0 >> j) + 4) << "level " << j;
    // Both table sizes end at 32 samples plus guards: 32768 >> 10 and 65536 >> 11.
    EXPECT_EQ(m.levelSize(c.levels - 1, 0), 36u);
    EXPECT_DOUBLE_EQ(m.baseIncrement(), 1.0 / (c.level0 / 16 - 4));
}

INSTANTIATE_TEST_SUITE_P(Lengths, MipMapLevels,
                         ::testing::Values(LevelCase{600, 11, 32768}, LevelCase{2048, 11, 32768},
                                           LevelCase{3000, 12, 65536}, LevelCase{4096, 12, 65536},
                                           LevelCase{1, 11, 32768}));

TEST(MipMap, BaseIncrementOfTheUsualLengths)
{
    MipMap m;
    const auto frame = wavetabletest::saw(2048);
    m.addFrame(frame.data(), 2048, false);
    m.addGuards();
    EXPECT_DOUBLE_EQ(m.baseIncrement(), 1.0 / 2044.0);
    EXPECT_NEAR(m.baseIncrement(), 0.00048924, 1e-8);
    const auto longer = wavetabletest::saw(4096);
    // Passing false replaces the first frame, so the increment must now follow the new length:
    // 65536 / 16 - 4 = 4092.
    m.addFrame(longer.data(), 4096, false);
    m.addGuards();
    EXPECT_DOUBLE_EQ(m.baseIncrement(), 1.0 / 4092.0);
}

TEST(MipMap, GuardsWrapTheTableAroundBothEnds)
{
    MipMap m;
    // The level is put in by hand, so the guards can be checked on four known samples without any
    // resampling.
    m.frames.push_back({MipMap::Level{1.0f, 2.0f, 3.0f, 4.0f}});
    m.addGuards();
    const std::vector<float> expected{4, 1, 2, 3, 4, 1, 2, 3};
    // One guard stands in front, a copy of the last sample, and three follow the end, copies of
    // the first three. The pointer from level starts at the front guard.
    EXPECT_EQ(std::vector<float>(m.level(0, 0), m.level(0, 0) + 8), expected);
}

TEST(MipMap, AnEmptyFrameIsRefusedAndChangesNothing)
{
    MipMap m;
    const auto frame = wavetabletest::saw(2048);
    m.addFrame(frame.data(), 2048, false);
    // The refused calls with false would replace the frame if accepted, so the old one must not be
    // dropped before the input is checked. In the last call the length exceeds what the buffer
    // holds and has to be refused before any sample is read.
    EXPECT_FALSE(m.addFrame(frame.data(), 0, false));
    EXPECT_FALSE(m.addFrame(nullptr, 16, true));
    EXPECT_FALSE(m.addFrame(frame.data(), maxWavetableFrame + 1, false));
    EXPECT_EQ(m.frameCount(), 1u);
}

TEST(MipMap, FramesAppendOrReplace)
{
    MipMap m;
    const auto frame = wavetabletest::saw(2048);
    m.addFrame(frame.data(), 2048, false);
    m.addFrame(frame.data(), 2048, true);
    EXPECT_EQ(m.frameCount(), 2u);
    m.addFrame(frame.data(), 2048, false);
    EXPECT_EQ(m.frameCount(), 1u);
}

// Level j keeps the harmonics 1 .. N / 2^(j + 1) - 1 at their amplitude in the frame (a ramp of N
// samples: 2 / (N sin(pi k / N))); the harmonic N / 2 is gone from every level.
TEST(MipMap, SawLevelsKeepTheirHarmonicsAndDropTheRest)
{
    MipMap m;
    const auto frame = wavetabletest::saw(2048);
    m.addFrame(frame.data(), 2048, false);
    m.addGuards();
    for (std::uint32_t j = 0; j < m.levelCount(); ++j)
    {
        const std::vector<double> a = wavetabletest::levelSpectrum(m, j, 0);
        // Level 0 keeps harmonics 1 to 1023 and level 1 keeps 1 to 511. At level 10 the limit is
        // 1, so nothing is kept and the first loop does not run.
        const std::uint32_t limit = 1024u >> j;
        double worstKept = 0.0, worstGone = 0.0;
        for (std::uint32_t k = 1; k < limit; ++k)
            worstKept = std::max(worstKept, std::fabs(a[k] - 2.0 / (2048.0 * std::sin(std::numbers::pi * k / 2048.0))));
        for (std::uint32_t k = limit; k < a.size(); ++k)
            worstGone = std::max(worstGone, a[k]);
        EXPECT_LT(worstKept, 2e-4) << "level " << j;
        EXPECT_LT(worstGone, 1e-5) << "level " << j;
        // The spectra of the smaller levels are too short to have an entry 1024.
        if (1024 < a.size())
            EXPECT_LT(a[1024], 1e-5) << "level " << j;
    }
}

TEST(MipMap, BuiltInSineHasTwelveLevelsAndASilentLastOne)
{
    MipMap m;
    ASSERT_TRUE(m.load(String("sine")));
    ASSERT_EQ(m.levelCount(), 12u);
    EXPECT_EQ(m.levelSize(0, 0), 65536u + 4);
    // With 65536 stored samples the frame length is 4096, and level 11 would keep harmonics up to
    // 4096 / 2^12 - 1 = 0. Even the fundamental is gone.
    const float* last = m.level(11, 0);
    for (std::uint32_t i = 0; i < m.levelSize(11, 0); ++i)
        EXPECT_NEAR(last[i], 0.0f, 1e-5f);
    // Level 0 holds one sine cycle of peak 1.
    float phases[2] = {0.25f, 0.75f};
    float out[2];
    m.readLinear(out, phases, 0, 0, 2);
    EXPECT_NEAR(out[0], 1.0f, 1e-4f);
    EXPECT_NEAR(out[1], -1.0f, 1e-4f);
}

TEST(MipMap, ReadsOutsideTheTableAreSilent)
{
    MipMap m;
    m.load(String("sine"));
    float phases[3] = {0.1f, 0.25f, 0.9f};
    // Filled with ones, so the silence has to be written and cannot be left over.
    float out[3] = {1, 1, 1};
    // Level 12 is one past the last of the 12 levels; the second read asks for frame 1 of a table
    // with one frame.
    m.readLinear(out, phases, 12, 0, 3);
    EXPECT_EQ(out[0] + out[1] + out[2], 0.0f);
    out[0] = out[1] = out[2] = 1;
    m.readLinear(out, phases, 0, 1, 3);
    EXPECT_EQ(out[0] + out[1] + out[2], 0.0f);
}

TEST(MipMap, CubicResamplingPassesThroughItsPoints)
{
    const std::vector<float> in{0.0f, 1.0f, 0.0f, -1.0f};
    // The input is treated as a cycle, so the point before the first is the last, -1. The value
    // halfway is (-1 x -1 + 9 x 0 + 9 x 1 - 1 x 0) / 16 = 0.625.
    const std::vector<float> out = resampleCubic(in, 8);
    ASSERT_EQ(out.size(), 8u);
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_FLOAT_EQ(out[2 * i], in[i]);
    // Halfway between 0 and 1 with -1 before and 0 after.
    EXPECT_FLOAT_EQ(out[1], 0.625f);
    std::vector<float> grow(600, 1.0f);
    resampleToPowerOfTwo(grow);
    EXPECT_EQ(grow.size(), 1024u);
    std::vector<float> same(512, 1.0f);
    resampleToPowerOfTwo(same);
    EXPECT_EQ(same.size(), 512u);
}

// ----- the factory ---------------------------------------------------------------------------------------

TEST(MipMapFactory, OneKeyGivesOneMipMapWhileItLivesAndABuildAfter)
{
    MipMapFactory& factory = MipMapFactory::instance();
    factory.runReturnPass();
    boost::shared_ptr<MipMap> a = factory.acquire(String("sine"));
    boost::shared_ptr<MipMap> b = factory.acquire(String("sine"));
    ASSERT_TRUE(a);
    EXPECT_EQ(a.get(), b.get());
    // A weak handle watches the table without keeping it alive. It expires with the last shared
    // handle, although the table itself still waits in the queue.
    boost::weak_ptr<MipMap> first = a;
    a.reset();
    b.reset();
    EXPECT_TRUE(first.expired());
    EXPECT_EQ(factory.pendingReturns(), 1u);
    EXPECT_EQ(factory.runReturnPass(), 1u);
    EXPECT_EQ(factory.pendingReturns(), 0u);
    boost::shared_ptr<MipMap> c = factory.acquire(String("sine"));
    ASSERT_TRUE(c);
    // The new handle is the sole owner: the factory keeps no counted reference, otherwise dropping
    // the last handle could not release a table.
    EXPECT_EQ(c.use_count(), 1);
    EXPECT_EQ(c->key, String("sine"));
}

TEST(MipMapFactory, AKeyThatMakesNoTableGivesNothingAndKeepsNoTrace)
{
    MipMapFactory& factory = MipMapFactory::instance();
    const std::size_t before = factory.registeredKeys();
    EXPECT_FALSE(factory.acquire(String("no such table")));
    EXPECT_FALSE(factory.acquire(String("/no/such/folder/sine.wav")));
    EXPECT_EQ(factory.registeredKeys(), before);
}

TEST(MipMapFactory, AFullReturnQueueKeepsAudioReleasesAliveUntilTheyRetry)
{
    Folder folder;
    MipMapFactory& factory = MipMapFactory::instance();
    factory.runReturnPass();
    std::vector<boost::shared_ptr<MipMap>> held;
    // Sixteen tables fill the queue, the seventeenth meets it full and the eighteenth is for the
    // shared handle. Different file names make different keys, so no two entries share a table.
    for (int i = 0; i < 18; ++i)
    {
        held.push_back(factory.acquire(String(folder.wav("t" + std::to_string(i) + ".wav", wavetabletest::saw(64)))));
        ASSERT_TRUE(held.back());
    }
    std::vector<boost::weak_ptr<MipMap>> watch(held.begin(), held.end());
    for (int i = 0; i < 16; ++i)
        EXPECT_TRUE(factory.releaseOnAudioThread(held[i]));
    EXPECT_EQ(factory.pendingReturns(), 16u);
    // The seventeenth is neither queued nor freed: its holder keeps it.
    EXPECT_FALSE(factory.releaseOnAudioThread(held[16]));
    ASSERT_TRUE(held[16]);
    EXPECT_FALSE(watch[16].expired());
    // A shared handle that is not the last goes at once.
    boost::shared_ptr<MipMap> extra = held[17];
    // Giving up a handle that is not the last needs no place in the queue, so it succeeds even
    // while the queue is full; held[17] still owns the table.
    EXPECT_TRUE(factory.releaseOnAudioThread(extra));
    EXPECT_FALSE(extra);
    EXPECT_EQ(factory.runReturnPass(), 16u);
    // The pass has made room, so the release refused above now succeeds.
    EXPECT_TRUE(factory.releaseOnAudioThread(held[16]));
    EXPECT_EQ(factory.pendingReturns(), 1u);
    // Off the audio path a release into a full queue disposes of the mip-map at once.
    EXPECT_EQ(factory.runReturnPass(), 1u);
    for (int i = 0; i < 16; ++i)
        held[i] = factory.acquire(String(folder.path("t" + std::to_string(i) + ".wav")));
    for (int i = 0; i < 16; ++i)
        held[i].reset();
    EXPECT_EQ(factory.pendingReturns(), 16u);
    // The queue is full again, but a plain reset cannot be refused as the audio release can, so
    // the count stays at 16.
    held[17].reset();
    EXPECT_EQ(factory.pendingReturns(), 16u);
    EXPECT_TRUE(watch[17].expired());
    // Leaves the shared factory with an empty queue for whichever test runs next.
    EXPECT_EQ(factory.runReturnPass(), 16u);
}

TEST(MipMapFactory, TablesTooSmallOrWithoutFramesAreRefused)
{
    Folder folder;
    // A level folder whose level 0 holds 8 samples would give a senseless base increment.
    const std::string tiny = folder.mkdir("Tiny");
    folder.wav("Tiny/Tiny_0.wav", wavetabletest::saw(8));
    MipMap direct;
    // Loading and being playable are separate answers: the folder loads, yet isPlayable turns it
    // down, and acquire then hands out nothing.
    EXPECT_TRUE(direct.load(String(tiny)));
    EXPECT_FALSE(direct.isPlayable());
    EXPECT_FALSE(MipMapFactory::instance().acquire(String(tiny)));
    // A table without frames.
    MipMap empty;
    EXPECT_FALSE(empty.isPlayable());
    EXPECT_EQ(empty.baseIncrement(), 0.0);
    EXPECT_EQ(empty.levelCount(), 0u);
}

} // namespace
