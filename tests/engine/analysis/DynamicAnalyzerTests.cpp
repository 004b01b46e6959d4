/*
 * Tests the level histogram first on its own and then inside a DynamicAnalyzer that an engine
 * renders. Samples are counted into bins by level; when a window is full, the next sample folds
 * the counts into the shares that read() returns, weighted by the decay, and counting starts again
 * from one per bin. Expected values follow from that: totals include the bin count, and a test
 * that wants a fold feeds at least one sample more than a window. In the analyzer tests, settings
 * are made first and a block is fed before the histogram is looked at.
 */
#include "AnalysisTestRig.h"

#include "engine/analysis/DynamicAnalyzer.h"
#include "engine/analysis/LevelHistogram.h"
#include "utils/render/ScratchArena.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numeric>

using namespace zeq;
using namespace zeq::test;

namespace
{


// An engine with one analyzer on a mono bus.
struct AnalyzerRig : PlanarRig
{
    explicit AnalyzerRig(float rate = 48000.0f, std::uint32_t block = 512) : PlanarRig(1, block, rate)
    {
        analyzer = new DynamicAnalyzer();
        engine.addElement(analyzer);
    }
    // Looks into the live state, past getHistogram, for counts and positions that the element does
    // not hand out. The tests call it only after feeding a block.
    const LevelHistogram& histogram() const
    {
        return static_cast<DynamicAnalyzer::State*>(analyzer->getSharedState())->histogram;
    }
    // Frames beyond one block are split by run(), so a long feed renders many blocks.
    void feed(float value, std::size_t frames) { run(Planar(1, std::vector<float>(frames, value))); }

    DynamicAnalyzer* analyzer = nullptr;
};

} // namespace

TEST(LevelHistogram, AFreshHistogramHasAHundredEvenBins)
{
    LevelHistogram h;
    EXPECT_EQ(h.binCount(), 100u);
    EXPECT_EQ(h.getTotal(), 100u);
    EXPECT_EQ(h.getWindowLength(), 4096u);
    EXPECT_EQ(h.getPosition(), 0u);
    // Zero until prepare() sets ten seconds' worth of samples.
    EXPECT_EQ(h.getDecaySamples(), 0.0f);
    EXPECT_EQ(h.getMinDecibels(), -100.0f);
    EXPECT_EQ(h.getMaxDecibels(), 0.0f);
    std::vector<float> out;
    ASSERT_TRUE(h.read(out));
    ASSERT_EQ(out.size(), 100u);
    for (float share : out)
        EXPECT_FLOAT_EQ(share, 0.01f);
    for (std::uint32_t i = 0; i < 100; ++i)
        EXPECT_EQ(h.count(i), 1u);
}

TEST(LevelHistogram, SamplesLandInOneBinPerDecibel)
{
    struct Row
    {
        float sample;
        std::uint32_t bin;
    };
    // With 96 bins over 96 dB, the bin is the level plus 96, rounded down: 0.5 is -6.02 dB, 89.98,
    // bin 89. Full scale would give 96, one past the end, and is held at 95.
    const Row rows[] = {
        {0.5f, 89},      // -6.02 dB: -7 to -6
        {-0.5f, 89},     // the magnitude counts
        {1.0f, 95},      // 0 dBFS: the top bin
        {4.0f, 95},      // above full scale: still the top bin
        {0.001f, 36},    // -60 dB
        {1e-6f, 0},      // below the range
        {0.0f, 0},       // digital silence, -200 dB
        {std::numeric_limits<float>::quiet_NaN(), 0},
        {std::numeric_limits<float>::infinity(), 95},
    };
    LevelHistogram h;
    h.setRange(-96.0f, 0.0f);
    h.resize(96);
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.sample);
        EXPECT_EQ(h.binOf(row.sample), row.bin);
    }
}

TEST(LevelHistogram, WindowsFoldWithTheDecayOfTheirRateAndDecayTime)
{
    struct Row
    {
        float rate;
        float decaySeconds; // 0: no memory
        std::uint32_t window;
        double decay; // weight an old distribution keeps per window
    };
    // A window is a tenth of a second, and a share falls to a tenth over the decay time. At 48000
    // Hz and 10 s, the window is 4800 samples, a hundredth of the decay, which leaves 10^(-0.01)
    // per window.
    const Row rows[] = {
        {48000.0f, 10.0f, 4800, std::pow(10.0, -0.01)},
        {44100.0f, 1.0f, 4410, std::pow(10.0, -0.1)},
        {8000.0f, 1000.0f, 800, std::pow(10.0, -0.0001)},
        {8000.0f, 0.0f, 800, 0.0},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.rate);
        LevelHistogram h;
        h.prepare(row.rate);
        EXPECT_EQ(h.getWindowLength(), row.window);
        EXPECT_EQ(h.getDecaySamples(), row.rate * 10.0f);
        // Has to follow prepare(), which puts the decay back to ten seconds.
        h.setDecaySamples(row.rate * row.decaySeconds);
        h.setRange(-96.0f, 0.0f);
        h.resize(96);

        // One full window in bin 89, then one more sample to fold it.
        const std::vector<float> window(row.window, 0.5f);
        h.accumulate(window.data(), row.window);
        // The additional one is the count each bin starts with; the total holds 96 of them.
        EXPECT_EQ(h.count(89), 1u + row.window);
        EXPECT_EQ(h.getTotal(), 96u + row.window);
        const float one = 0.5f;
        h.accumulate(&one, 1);
        EXPECT_EQ(h.getPosition(), 1u);
        // After the fold: 96 starting counts and the one new sample.
        EXPECT_EQ(h.getTotal(), 97u);

        const float d = float(row.decay);
        const float total = float(96 + row.window);
        const float even = 0.01f; // the shares of the fresh 100 bins, kept by the resize
        const float expected89 = float(1 + row.window) / total * (1.0f - d) + d * even;
        const float expectedOther = 1.0f / total * (1.0f - d) + d * even;
        std::vector<float> out;
        ASSERT_TRUE(h.read(out));
        ASSERT_EQ(out.size(), 96u);
        EXPECT_FLOAT_EQ(out[89], expected89);
        EXPECT_FLOAT_EQ(out[0], expectedOther);
        EXPECT_FLOAT_EQ(out[95], expectedOther);
    }
}

TEST(LevelHistogram, ANewBinCountKeepsTheOverlappingShares)
{
    LevelHistogram h;
    h.setRange(-96.0f, 0.0f);
    h.resize(96);
    h.setDecaySamples(0.0f);
    // One sample more than the 4096 of an unprepared window, so exactly one fold happens. With no
    // decay, the shares are then those of this window alone.
    const std::vector<float> window(4097, 0.5f);
    h.accumulate(window.data(), 4097);
    std::vector<float> before;
    ASSERT_TRUE(h.read(before));

    h.resize(48);
    std::vector<float> shrunk;
    ASSERT_TRUE(h.read(shrunk));
    ASSERT_EQ(shrunk.size(), 48u);
    // The shares that remain are copied as they are and not scaled up to a sum of 1, although bin
    // 89, which held nearly everything, is gone.
    EXPECT_TRUE(std::equal(shrunk.begin(), shrunk.end(), before.begin()));
    EXPECT_EQ(h.getTotal(), 48u);
    EXPECT_EQ(h.getPosition(), 0u);

    h.resize(LevelHistogram::maxBins);
    std::vector<float> grown;
    ASSERT_TRUE(h.read(grown));
    ASSERT_EQ(grown.size(), 144u);
    EXPECT_TRUE(std::equal(shrunk.begin(), shrunk.end(), grown.begin()));
    // Bin 100 lies beyond the 48 old ones, so it starts with an even share of the new count.
    EXPECT_FLOAT_EQ(grown[100], 1.0f / 144.0f);
    // Nothing larger than the storage, nothing empty.
    h.resize(1000);
    EXPECT_EQ(h.binCount(), LevelHistogram::maxBins);
    h.resize(0);
    EXPECT_EQ(h.binCount(), 1u);
}

TEST(LevelHistogram, AShorterWindowAfterANewRateStillFolds)
{
    LevelHistogram h;
    std::vector<float> samples(3000, 0.5f);
    h.accumulate(samples.data(), 3000); // position 3000 of a 4096 window
    h.prepare(10000.0f);                // a window of 1000
    EXPECT_EQ(h.getWindowLength(), 1000u);
    h.accumulate(samples.data(), 10);
    // The 3000 samples counted before, already past the end of the new window, must no longer show
    // in the position.
    EXPECT_EQ(h.getPosition(), 10u);
    // A rate too low for a window still moves on, one sample at a time.
    h.prepare(0.0f);
    EXPECT_EQ(h.getWindowLength(), 1u);
    h.accumulate(samples.data(), 5);
    // With a window of one, each further sample finds it full and folds, so the position stays at
    // 1.
    EXPECT_EQ(h.getPosition(), 1u);
}

TEST(DynamicAnalyzer, RangeSetsTheBinsAndDecayTheMemory)
{
    struct Row
    {
        float range;
        std::uint32_t bins;
    };
    // The bin count is the range rounded up, 96.5 to 97, and capped at 144. The cap does not touch
    // the range: 500 still reaches down to -500 dB, with bins of about 3.5 dB.
    const Row rows[] = {{96.0f, 96}, {96.5f, 97}, {48.0f, 48}, {144.0f, 144}, {500.0f, 144}};
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.range);
        AnalyzerRig rig;
        rig.analyzer->setFloatParameter(DynamicAnalyzer::rangeDecibelsId(), row.range);
        rig.analyzer->setFloatParameter(DynamicAnalyzer::decayId(), 2.0f);
        rig.feed(0.25f, 512);
        EXPECT_EQ(rig.histogram().binCount(), row.bins);
        EXPECT_EQ(rig.histogram().getMinDecibels(), -row.range);
        EXPECT_EQ(rig.histogram().getMaxDecibels(), 0.0f);
        EXPECT_EQ(rig.histogram().getDecaySamples(), 48000.0f * 2.0f);
        std::vector<float> out;
        rig.analyzer->getHistogram(out);
        EXPECT_EQ(out.size(), row.bins);
    }
}

TEST(DynamicAnalyzer, AConstantHalfScaleSignalGathersInOneBin)
{
    AnalyzerRig rig(8000.0f, 400);
    rig.analyzer->setFloatParameter(DynamicAnalyzer::decayId(), 1.0f);
    // 40000 samples are 50 windows of 800, of which 49 are folded. Of the even start, 10^(-4.9),
    // about 0.00001, is left, well inside the tolerances below.
    rig.feed(0.5f, 8000 * 5);
    std::vector<float> out;
    rig.analyzer->getHistogram(out);
    ASSERT_EQ(out.size(), 96u);
    // Each window's share: (1 + 800) / (96 + 800) in bin 89, 1 / 896 elsewhere.
    for (std::size_t i = 0; i < out.size(); ++i)
        EXPECT_NEAR(out[i], i == 89 ? 801.0f / 896.0f : 1.0f / 896.0f, i == 89 ? 1e-3f : 1e-4f) << i;
    // The audio went through unchanged.
    EXPECT_EQ(rig.samples[0][0], 0.5f);
}

TEST(DynamicAnalyzer, SilentBlocksAreNotCountedButZerosAre)
{
    AnalyzerRig rig(48000.0f, 256);
    // Three blocks of 256 stay far below the window of 4800, so no fold resets the counts between
    // the comparisons.
    rig.feed(0.5f, 256);
    const std::uint32_t total = rig.histogram().getTotal();
    // The channel still holds 0.5 from the block before; only the silent flag tells the analyzer
    // not to count it.
    rig.silentBlock(256);
    EXPECT_EQ(rig.histogram().getTotal(), total);
    const std::uint32_t inBinZero = rig.histogram().count(0);
    rig.feed(0.0f, 256);
    EXPECT_EQ(rig.histogram().getTotal(), total + 256);
    EXPECT_EQ(rig.histogram().count(0), inBinZero + 256);
}

TEST(DynamicAnalyzer, AnUnpreparedElementLeavesTheCallersVector)
{
    DynamicAnalyzer analyzer;
    std::vector<float> out{1.0f, 2.0f, 3.0f};
    analyzer.getHistogram(out);
    EXPECT_EQ(out, (std::vector<float>{1.0f, 2.0f, 3.0f}));
}

TEST(DynamicAnalyzer, StatesPrepareResetAndCloneFresh)
{
    AnalyzerRig rig(48000.0f, 256);
    rig.feed(0.5f, 256);
    auto& state = *static_cast<DynamicAnalyzer::State*>(rig.analyzer->getSharedState());
    EXPECT_EQ(state.histogram.binCount(), 96u);
    EXPECT_GT(state.histogram.getPosition(), 0u);

    ScratchArena arena(4096);
    auto* clone = static_cast<DynamicAnalyzer::State*>(state.clone(arena));
    // The source has 96 bins by now, so the clone takes over the element but not the histogram.
    EXPECT_EQ(clone->histogram.binCount(), 100u);
    EXPECT_EQ(clone->histogram.getPosition(), 0u);
    EXPECT_EQ(clone->element, rig.analyzer);
    // The clone's memory belongs to the arena, so it is destroyed in place and not with delete,
    // before the arena goes.
    ElementState::destroyInArena(clone);

    state.reset();
    EXPECT_EQ(state.histogram.getPosition(), 0u);
    // reset() clears the counts to one per bin but keeps the 96 bins, unlike prepare() below.
    EXPECT_EQ(state.histogram.getTotal(), 96u);
    // Preparing goes back to 100 bins and a 100 ms window.
    state.prepare(44100.0f, 256);
    EXPECT_EQ(state.histogram.binCount(), 100u);
    EXPECT_EQ(state.histogram.getWindowLength(), 4410u);
}
