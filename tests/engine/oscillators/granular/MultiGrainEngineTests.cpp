// The multi-grain engine: grain reading, windows, resampled mixing and the streams' schedule.

#include "engine/oscillators/granular/MultiGrainEngine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <vector>

using zeq::MultiGrainEngine;

namespace
{

// An engine on the C heap with one source.
struct Rig
{
    explicit Rig(int channels = 1, int streams = 1, int longestGrain = 2000, int longestPeriod = 2000,
                 int block = 64)
        : block(block)
    {
        engine.init(nullptr, nullptr, channels, streams);
        engine.setLimits(longestGrain, longestPeriod, 16.0, 48000.0, block);
        // The engine works through these addresses: setSource() fills source, which tests then
        // pass to readGrain(). Both members must stay in place while the engine is in use.
        engine.setSources(&count, &source);
        for (int i = 0; i < streams; ++i)
        {
            // Grains start at the read position instead of being centred on it, and the region is
            // wide enough to keep boundary handling out of tests that set no region.
            engine.setCentered(i, false);
            engine.setRegion(i, 0.0, 1.0e9);
        }
    }
    ~Rig() { engine.release(); }

    void setData(std::vector<float> values, int sourceChannels)
    {
        // The rig takes ownership first, since the engine gets a raw pointer to the samples.
        // Frames are values divided by channels: 800 stereo values make 400 frames.
        data = std::move(values);
        engine.setSource(0, data.data(), nullptr, static_cast<int>(data.size()) / sourceChannels, sourceChannels, 0,
                         48000.0);
    }

    // Renders frames in blocks of the rig's size; returns channel c's samples.
    std::vector<std::vector<float>> render(int frames)
    {
        // The 7s remain in any frame the engine fails to write, so silence asserted in a test
        // means zeros that were really written.
        std::vector<std::vector<float>> out(static_cast<std::size_t>(engine.channels),
                                            std::vector<float>(static_cast<std::size_t>(frames), 7.0f));
        for (int at = 0; at < frames; at += block)
        {
            float* rows[MultiGrainEngine::maxChannels] = {};
            for (int c = 0; c < engine.channels; ++c)
                rows[c] = out[static_cast<std::size_t>(c)].data() + at;
            engine.render(rows, std::min(block, frames - at));
        }
        return out;
    }

    MultiGrainEngine engine;
    int count = 1;
    MultiGrainEngine::Source source;
    std::vector<float> data;
    int block;
};

std::vector<float> ramp(int frames)
{
    // Source frame n holds n + 1, so a value names its frame and frame 0 cannot be mistaken for
    // silence.
    std::vector<float> v(static_cast<std::size_t>(frames));
    std::iota(v.begin(), v.end(), 1.0f);
    return v;
}

double energy(const std::vector<float>& x, std::size_t begin, std::size_t end)
{
    double e = 0.0;
    // A range past the buffer is cut at its end. A result of exactly 0 means that each sample in
    // the range is zero.
    for (std::size_t i = begin; i < std::min(end, x.size()); ++i)
        e += static_cast<double>(x[i]) * x[i];
    return e;
}

} // namespace

// ----- grains ------------------------------------------------------------------------------------

TEST(MultiGrainGrains, AGrainBeforeTheSampleStartsWithSilence)
{
    Rig rig;
    rig.setData(ramp(500), 1);
    // The span covers source frames -10 to 39. The first ten buffer frames lie before the sample,
    // and buffer frame 49 is source frame 39, whose value is 40.
    rig.engine.readGrain(rig.source, -10.0, 50.0, false);
    ASSERT_EQ(rig.engine.grainFrames, 50);
    EXPECT_DOUBLE_EQ(rig.engine.grainFraction, 0.0);
    for (int k = 0; k < 10; ++k)
        EXPECT_EQ(rig.engine.grainFrame(k)[0], 0.0f) << k;
    EXPECT_EQ(rig.engine.grainFrame(10)[0], 1.0f); // source frame 0
    EXPECT_EQ(rig.engine.grainFrame(49)[0], 40.0f);
    // Frames just outside the grain must read as silence too, because the four-point interpolation
    // reaches past its ends.
    for (int k = 50; k < 53; ++k)
        EXPECT_EQ(rig.engine.grainFrame(k)[0], 0.0f);
    EXPECT_EQ(rig.engine.grainFrame(-1)[0], 0.0f);
}

TEST(MultiGrainGrains, AReversedGrainBeginsAtTheEndOfItsSpan)
{
    Rig rig;
    rig.setData(ramp(500), 1);
    // The span from 100.25 to 150.25 is read downwards, so the buffer starts with source frame 149
    // and ends with 100. The fraction of 0.25 is the part of the span's end beyond 150.
    rig.engine.readGrain(rig.source, 100.25, 50.0, true);
    ASSERT_EQ(rig.engine.grainFrames, 50);
    EXPECT_DOUBLE_EQ(rig.engine.grainFraction, 0.25);
    EXPECT_DOUBLE_EQ(rig.engine.grainLength, 50.0);
    EXPECT_EQ(rig.engine.grainFrame(0)[0], 150.0f); // source frame 149
    EXPECT_EQ(rig.engine.grainFrame(49)[0], 101.0f); // source frame 100
}

TEST(MultiGrainGrains, AForwardGrainWithAFractionalStart)
{
    Rig rig;
    rig.setData(ramp(500), 1);
    // The first whole frame after 20.75 is 21, and the fraction is the distance up to it: 21 -
    // 20.75 = 0.25.
    rig.engine.readGrain(rig.source, 20.75, 10.0, false);
    EXPECT_EQ(rig.engine.grainFrames, 10); // frames 21 .. 30
    EXPECT_DOUBLE_EQ(rig.engine.grainFraction, 0.25);
    EXPECT_EQ(rig.engine.grainFrame(0)[0], 22.0f);
}

TEST(MultiGrainGrains, AttackAndReleaseAreShrunkInProportion)
{
    // 0.3 d + 0.8 d = 1.1 d: shrunk to 3/11 and 8/11 of the grain, 300 and 800 of 1100 frames.
    for (bool tables : {false, true})
    {
        Rig rig(1, 1, 4000, 4000);
        rig.setData(std::vector<float>(3000, 1.0f), 1);
        std::vector<float> rising(1 << 16);
        for (std::size_t k = 0; k < rising.size(); ++k)
            rising[k] = static_cast<float>(k) / 65536.0f;
        // The table holds the same straight ramp that is used without one, so both passes must
        // meet the same numbers.
        if (tables)
            rig.engine.setWindowTables(0, rising.data(), rising.data(), 16);
        rig.engine.setDuration(0, 1100.0, 0.0);
        rig.engine.setAttack(0, 0.0, 0.3);
        rig.engine.setRelease(0, 0.0, 0.8);
        rig.engine.eventTime = 0.0;
        MultiGrainEngine::Stream& s = rig.engine.streams[0];
        EXPECT_DOUBLE_EQ(rig.engine.startGrain(s, 0.0, 0.0), 1100.0);
        ASSERT_EQ(rig.engine.grainFrames, 1100);
        const auto at = [&](int k) { return rig.engine.grainFrame(k)[0]; };
        EXPECT_NEAR(at(0), 0.0f, 1e-4f);
        EXPECT_NEAR(at(150), 0.5f, 1e-4f) << tables;
        EXPECT_NEAR(at(299), 299.0f / 300.0f, 1e-4f) << tables;
        EXPECT_NEAR(at(300), 1.0f, 2e-3f) << tables;
        // The release covers the last 800 frames: frame 700 is at (1100 - 700) / 800 = 0.5 and
        // frame 1099 at 1 / 800.
        EXPECT_NEAR(at(700), 0.5f, 1e-4f) << tables;
        EXPECT_NEAR(at(1099), 1.0f / 800.0f, 1e-4f) << tables;
        EXPECT_EQ(s.grainCount, 1);
    }
}

TEST(MultiGrainGrains, AGrainTooShortForItsRatioIsNotMixed)
{
    Rig rig;
    rig.setData(std::vector<float>(100, 1.0f), 1);
    rig.engine.readGrain(rig.source, 10.0, 8.0, false);
    ASSERT_EQ(rig.engine.grainFrames, 8);
    // At ratio 16, 8 source frames fill only 8 / 16 = 0.5 output frames, so nothing is mixed and
    // the result is 0. Once a grain is mixed, the result is its output length, such as 24 / 16 =
    // 1.5.
    EXPECT_EQ(rig.engine.mixGrain(1.0, 0.0, 16.0), 0.0); // h = 0.5
    const auto out = rig.render(64);
    EXPECT_EQ(energy(out[0], 0, 64), 0.0);
    // Twice as long: h = 1 is still nothing; three times gives a grain.
    rig.engine.readGrain(rig.source, 10.0, 24.0, false);
    EXPECT_DOUBLE_EQ(rig.engine.mixGrain(1.0, 0.0, 16.0), 1.5);
}

TEST(MultiGrainGrains, StereoGrainsKeepTheirChannelsAndMonoGrainsReachTheFirstOnly)
{
    {
        Rig rig(2);
        std::vector<float> stereo;
        for (int i = 0; i < 400; ++i)
        {
            stereo.push_back(0.5f);
            stereo.push_back(-0.25f);
        }
        rig.setData(stereo, 2);
        rig.engine.setDuration(0, 200.0, 0.0);
        // The long period leaves a single grain in the 256 frames. Frame 100 is the middle of its
        // 200, where the default window peaks, so the sample's own level comes out there.
        rig.engine.setPeriod(0, 100000.0, 0.0);
        rig.engine.startStream(0, true);
        const auto out = rig.render(256);
        EXPECT_EQ(rig.engine.grainChannels, 2);
        EXPECT_NEAR(out[0][100], 0.5f, 1e-5f);
        EXPECT_NEAR(out[1][100], -0.25f, 1e-5f);
    }
    {
        Rig rig(2);
        rig.setData(std::vector<float>(400, 0.5f), 1);
        rig.engine.setDuration(0, 200.0, 0.0);
        rig.engine.setPeriod(0, 100000.0, 0.0);
        rig.engine.startStream(0, true);
        const auto out = rig.render(256);
        EXPECT_EQ(rig.engine.grainChannels, 1);
        EXPECT_NEAR(out[0][100], 0.5f, 1e-5f);
        EXPECT_EQ(energy(out[1], 0, 256), 0.0);
    }
}

TEST(MultiGrainGrains, ATinyGainKeepsTheTimingWithoutMixing)
{
    Rig rig;
    rig.setData(std::vector<float>(4000, 1.0f), 1);
    rig.engine.setDuration(0, 300.0, 0.0);
    rig.engine.setPeriod(0, 150.0, 0.0);
    rig.engine.setGain(0, 1e-7);
    rig.engine.eventTime = 0.0;
    MultiGrainEngine::Stream& s = rig.engine.streams[0];
    // The full length of 300 is still returned so that scheduling can go on, but grainCount counts
    // only mixed grains and stays 0.
    EXPECT_DOUBLE_EQ(rig.engine.startGrain(s, 0.0, 150.0), 300.0);
    EXPECT_EQ(s.grainCount, 0);

    rig.engine.startStream(0, true);
    const auto out = rig.render(640);
    EXPECT_EQ(energy(out[0], 0, 640), 0.0);
    // Grains at 0, 150, 300, 450, 600: the next one is due at 750.
    EXPECT_DOUBLE_EQ(rig.engine.streams[0].nextOnset, 750.0);
    EXPECT_EQ(rig.engine.streams[0].grainCount, 0);
}

TEST(MultiGrainGrains, AnUnpitchedGrainWithAFractionalStartIsNotLate)
{
    // An impulse at buffer frame 20 of a grain whose frame 0 falls half a frame into the block:
    // read at k + 0.5, it lands between output frames 20 and 21, like at every other ratio.
    for (double ratio : {1.0, 1.0 + 1e-6})
    {
        Rig rig;
        std::vector<float> impulse(200, 0.0f);
        impulse[20] = 1.0f;
        rig.setData(impulse, 1);
        rig.engine.readGrain(rig.source, 0.0, 100.0, false);
        // With grain frame 0 at 0.5 in the block, output 20 reads frame 19.5 and output 21 reads
        // 20.5. Both are half a frame from the impulse and get the same weight, 0.5625. Output 23
        // reads 22.5, beyond the reach of four points.
        rig.engine.mixGrain(1.0, 0.5, ratio);
        const auto out = rig.render(64);
        const auto top = std::max_element(out[0].begin(), out[0].end()) - out[0].begin();
        EXPECT_TRUE(top == 20 || top == 21) << ratio << " " << top;
        EXPECT_NEAR(out[0][20], out[0][21], 1e-3f) << ratio;
        EXPECT_NEAR(out[0][20], 0.5625f, 1e-3f) << ratio;
        EXPECT_LT(std::fabs(out[0][23]), 0.1f) << ratio;
    }
}

TEST(MultiGrainGrains, TheInterpolationRowsSumToOne)
{
    Rig rig; // builds the table
    const float(*rows)[4] = MultiGrainEngine::interpolationTable();
    // Row r holds the four weights for a position r / 1024 of the way between two frames. If a row
    // did not sum to 1, a constant sample would change level with the read position. Half way, 2 *
    // 0.5625 - 2 * 0.0625 = 1.
    for (int r : {0, 1, 256, 512, 1023, 1024})
        EXPECT_NEAR(rows[r][0] + rows[r][1] + rows[r][2] + rows[r][3], 1.0f, 1e-6f) << r;
    EXPECT_NEAR(rows[512][1], 0.5625f, 1e-6f);
    EXPECT_NEAR(rows[512][0], -0.0625f, 1e-6f);
}

// ----- streams ---------------------------------------------------------------------------------

TEST(MultiGrainStreams, AStreamStartedTwiceFiresOnce)
{
    Rig rig;
    rig.setData(std::vector<float>(4000, 1.0f), 1);
    rig.engine.setDuration(0, 100.0, 0.0);
    // The period is far longer than the 128 frames rendered, so a second grain could come only
    // from a restarted schedule. The rig's longest period of 2000 does not shorten it, as the next
    // onset of 10000 shows.
    rig.engine.setPeriod(0, 10000.0, 0.0);
    rig.engine.startStream(0, true);
    rig.engine.startStream(0, true);
    rig.render(64);
    EXPECT_EQ(rig.engine.streams[0].grainCount, 1);
    // Started again while running: it keeps its schedule.
    rig.engine.startStream(0, true);
    rig.render(64);
    EXPECT_EQ(rig.engine.streams[0].grainCount, 1);
    EXPECT_DOUBLE_EQ(rig.engine.streams[0].nextOnset, 10000.0);
}

struct BoundaryCase
{
    int loopMode;
    double pos;
    double increment;
    double expected;
    double expectedIncrement;
};

class MultiGrainBoundary : public ::testing::TestWithParam<BoundaryCase>
{
};

TEST_P(MultiGrainBoundary, KeepsThePositionInTheRegion)
{
    const BoundaryCase c = GetParam();
    MultiGrainEngine::Stream s;
    s.regionStart = 100.0;
    s.regionEnd = 200.0;
    s.loopMode = c.loopMode;
    s.increment = c.increment;
    double pos = c.pos;
    // Both arguments are changed: the position is brought back into the region, and the stream's
    // increment is zeroed at a stop or negated by a turn.
    MultiGrainEngine::applyBoundary(s, pos);
    EXPECT_DOUBLE_EQ(pos, c.expected);
    EXPECT_DOUBLE_EQ(s.increment, c.expectedIncrement);
    // The sign is -1 only when the increment changed direction. A stop gives a product of 0 and so
    // leaves the sign at 1.
    EXPECT_DOUBLE_EQ(s.directionSign, c.increment * c.expectedIncrement < 0.0 ? -1.0 : 1.0);
}

// Mode 0 stops at the end it passed, mode 1 wraps and mode 2 reflects. Overshoots of several
// widths must work too. In mode 1, 1015 is 915 past the start; nine widths of 100 leave 15, so
// 115. In mode 2, 515 is 415 past the start; two round trips of 200 leave 15, so it ends at 115,
// moving forward again.
INSTANTIATE_TEST_SUITE_P(
    LoopModes, MultiGrainBoundary,
    ::testing::Values(BoundaryCase{0, 215.0, 1.0, 200.0, 0.0}, BoundaryCase{0, 90.0, -1.0, 100.0, 0.0},
                      BoundaryCase{1, 215.0, 1.0, 115.0, 1.0}, BoundaryCase{1, 90.0, -1.0, 190.0, -1.0},
                      BoundaryCase{1, 100.0, -1.0, 100.0, -1.0}, BoundaryCase{1, 1015.0, 1.0, 115.0, 1.0},
                      BoundaryCase{2, 215.0, 1.0, 185.0, -1.0}, BoundaryCase{2, 90.0, -1.0, 110.0, 1.0},
                      BoundaryCase{2, 150.0, 1.0, 150.0, 1.0}, BoundaryCase{2, 515.0, 1.0, 115.0, 1.0}));

TEST(MultiGrainStreams, TheSchedulerStepsThePositionThroughTheRegion)
{
    // Grains every 25 frames at one frame per frame, region 100..200, from 190: one step of 25.
    Rig rig;
    rig.setData(std::vector<float>(400, 1.0f), 1);
    rig.engine.setRegion(0, 100.0, 200.0);
    rig.engine.setLoopMode(0, 1);
    rig.engine.setPeriod(0, 25.0, 0.0);
    rig.engine.setDuration(0, 10.0, 0.0);
    rig.engine.setSpeed(0, 1.0);
    rig.engine.setPosition(0, 190.0);
    rig.engine.startStream(0, true);
    rig.block = 20;
    // Only the grain at 0 falls in these 20 frames. Firing it already moves the position to where
    // the next grain will read: 190 + 25 = 215, wrapped to 115.
    rig.render(20);
    EXPECT_DOUBLE_EQ(rig.engine.getPosition(0), 115.0);
}

TEST(MultiGrainStreams, ARegionOfNoLengthDoesNotHang)
{
    for (int mode : {0, 1, 2})
        for (double speed : {1.0, -3.0, 1.0e6})
        {
            Rig rig;
            rig.setData(std::vector<float>(400, 1.0f), 1);
            // With a width of 0 there is no length to wrap by or reflect into. Each mode must
            // settle on 100 while the schedule carries on: one grain every 20 frames makes 13 in
            // 256, well over 5.
            rig.engine.setRegion(0, 100.0, 100.0);
            rig.engine.setLoopMode(0, mode);
            rig.engine.setPeriod(0, 20.0, 0.0);
            rig.engine.setDuration(0, 10.0, 0.0);
            rig.engine.setSpeed(0, speed);
            rig.engine.setPosition(0, 150.0);
            rig.engine.startStream(0, true);
            rig.render(256);
            EXPECT_DOUBLE_EQ(rig.engine.getPosition(0), 100.0) << mode << " " << speed;
            EXPECT_GT(rig.engine.streams[0].grainCount, 5);
        }
}

TEST(MultiGrainStreams, DroppedStreamsStopFiringWhileTheirGrainsRingOut)
{
    Rig rig(1, 8, 4000, 4000);
    rig.setData(std::vector<float>(20000, 1.0f), 1);
    for (int i = 0; i < 8; ++i)
    {
        rig.engine.setDuration(i, 1000.0, 0.0);
        rig.engine.setPeriod(i, 500.0, 0.0);
        rig.engine.setTimeOffset(i, 60.0 * i);
        // Only the streams that are dropped make sound.
        rig.engine.setGain(i, i < 3 ? 1e-7 : 0.25);
        rig.engine.startStream(i, true);
    }
    rig.render(2048);
    std::vector<std::int64_t> before;
    for (int i = 0; i < 8; ++i)
        before.push_back(rig.engine.streams[i].grainCount);
    for (int i = 3; i < 8; ++i)
        EXPECT_GT(before[static_cast<std::size_t>(i)], 3) << i;
    rig.engine.setActiveStreams(3);
    const auto out = rig.render(4096);
    EXPECT_EQ(rig.engine.active, 3);
    for (int i = 3; i < 8; ++i)
        EXPECT_EQ(rig.engine.streams[i].grainCount, before[static_cast<std::size_t>(i)]) << i;
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(rig.engine.streams[i].grainCount, 0) << i; // their gain keeps them out of the mix
    EXPECT_GT(energy(out[0], 0, 64), 0.0);     // the last grains still sound
    // No dropped stream fires after frame 2048, an offset adds at most 420 and a grain lasts 1000.
    // All sound has therefore ended by 3468, which is 1420 frames into this second render.
    EXPECT_EQ(energy(out[0], 2048, 4096), 0.0); // and then end
}

TEST(MultiGrainStreams, FullJitterSpreadsIntervalsOverTwiceThePeriod)
{
    // Blocks of one frame let the loop below date each onset to the frame in which grainCount
    // rises.
    Rig rig(1, 1, 2000, 2000, 1);
    rig.setData(std::vector<float>(4000, 1.0f), 1);
    rig.engine.setDuration(0, 10.0, 0.0);
    rig.engine.setPeriod(0, 200.0, 0.0);
    rig.engine.setJitter(0, 0.0, 1.0);
    rig.engine.startStream(0, true);
    std::vector<double> onsets;
    float sample = 0.0f;
    float* rows[1] = {&sample};
    std::int64_t seen = 0;
    // At about 200 frames each, 1500 onsets take some 300000 frames; the limit of 400000 ends the
    // loop if grains stop coming.
    for (int t = 0; t < 400000 && onsets.size() < 1500; ++t)
    {
        rig.engine.render(rows, 1);
        if (rig.engine.streams[0].grainCount != seen)
        {
            seen = rig.engine.streams[0].grainCount;
            onsets.push_back(t);
        }
    }
    ASSERT_GE(onsets.size(), 1000u);
    double sum = 0.0, low = 1e9, high = 0.0;
    for (std::size_t i = 1; i < onsets.size(); ++i)
    {
        const double d = onsets[i] - onsets[i - 1];
        sum += d;
        low = std::min(low, d);
        high = std::max(high, d);
    }
    const double mean = sum / static_cast<double>(onsets.size() - 1);
    std::printf("jitter 1, period 200: mean %.1f, shortest %.0f, longest %.0f\n", mean, low, high);
    // Intervals spread evenly over 0 to 400 have a standard deviation of about 115. Over 1499 of
    // them the mean strays by only about 3, so 15 is a wide margin for a random test.
    EXPECT_NEAR(mean, 200.0, 15.0);
    EXPECT_GE(low, 1.0);
    EXPECT_LT(low, 20.0);
    EXPECT_LE(high, 400.0);
    EXPECT_GT(high, 380.0);
}

TEST(MultiGrainStreams, PitchAndTimeOffsetAreClampedToTheLimits)
{
    Rig rig(1, 1, 2000, 3000);
    // 6000 cents would be a ratio of 2^5 = 32, above the rig's limit of 16, which is four octaves.
    // The variation is held to the same four octaves, 4800 cents, and the offset to the longest
    // period, here 3000.
    rig.engine.setPitchCents(0, 6000.0);
    EXPECT_NEAR(rig.engine.streams[0].grain.pitchRatio, 16.0, 1e-9);
    rig.engine.setPitchCents(0, -6000.0);
    EXPECT_NEAR(rig.engine.streams[0].grain.pitchRatio, 1.0 / 16.0, 1e-12);
    rig.engine.setPitchCents(0, 1200.0);
    EXPECT_NEAR(rig.engine.streams[0].grain.pitchRatio, 2.0, 1e-9);
    rig.engine.setPitchVariation(0, 9000.0);
    EXPECT_NEAR(rig.engine.streams[0].grain.pitchVariation, 4800.0, 1e-9);
    rig.engine.setTimeOffset(0, 1.0e9);
    EXPECT_DOUBLE_EQ(rig.engine.streams[0].grain.timeOffset, 3000.0);
    rig.engine.setTimeOffset(0, -5.0);
    EXPECT_DOUBLE_EQ(rig.engine.streams[0].grain.timeOffset, 0.0);
}

TEST(MultiGrainStreams, ALongLowGrainWithALargeOffsetIsNotHeardEarly)
{
    // 1000 frames four octaves down cover 16000 output frames, starting 5000 frames late.
    Rig rig(1, 1, 1000, 5000, 64);
    rig.setData(std::vector<float>(3000, 1.0f), 1);
    rig.engine.setDuration(0, 1000.0, 0.0);
    rig.engine.setPeriod(0, 960000.0, 0.0);
    rig.engine.setPitchCents(0, -4800.0);
    rig.engine.setTimeOffset(0, 5000.0);
    rig.engine.startStream(0, true);
    const auto out = rig.render(24000);
    EXPECT_EQ(energy(out[0], 0, 5000), 0.0);
    EXPECT_GT(energy(out[0], 5000, 21000), 1000.0);
    EXPECT_EQ(energy(out[0], 21100, 24000), 0.0);
    // Output 13000 is 8000 frames into the 16000-frame grain, the peak of its window. Output 20000
    // is 1000 frames before the end of the 8000-frame fall, so 1000 / 8000 = 0.125.
    EXPECT_NEAR(out[0][13000], 1.0f, 1e-3f);
    EXPECT_NEAR(out[0][20000], 0.125f, 2e-3f); // the tail is heard in full, not cut
}

TEST(MultiGrainStreams, TheOutputIsWrittenNotAdded)
{
    Rig rig;
    rig.setData(std::vector<float>(100, 1.0f), 1);
    // No stream has been started, yet render() must still overwrite the whole block with zeros.
    const auto out = rig.render(64); // the rig fills with 7 before rendering
    EXPECT_EQ(energy(out[0], 0, 64), 0.0);
}

TEST(MultiGrainStreams, TheSeedStaysInsideTheGeneratorsRange)
{
    // Valid seeds run from 1 to 0x7FFFFFFE. The neighbours on either side, 0 and 0x7FFFFFFF, both
    // become 1, while a value inside the range passes through unchanged.
    EXPECT_EQ(MultiGrainEngine::seedInRange(0), 1u);
    EXPECT_EQ(MultiGrainEngine::seedInRange(0x7FFFFFFFu), 1u);
    EXPECT_EQ(MultiGrainEngine::seedInRange(0xFFFFFFFFu), 1u);
    EXPECT_EQ(MultiGrainEngine::seedInRange(12345), 12345u);
    Rig rig;
    for (int i = 0; i < 1000; ++i)
    {
        const double u = MultiGrainEngine::randomSigned();
        ASSERT_GT(u, -1.0);
        ASSERT_LT(u, 1.0);
        const std::uint32_t s = MultiGrainEngine::randomSeed();
        ASSERT_GE(s, 1u);
        ASSERT_LT(s, 0x7FFFFFFFu);
    }
}
