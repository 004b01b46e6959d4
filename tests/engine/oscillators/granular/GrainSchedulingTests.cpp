/*
 * Drives GrainEngine directly on buffers the tests own and checks when grains start, how long they
 * sound and where the read position goes. Rig sizes the buffers, prepares the engine on them and
 * renders block by block. Attached sources hold a constant 1, so the output shows the grain
 * envelope itself: the regular scheduler is judged by rising edges in the output, the
 * pitch-synchronous one by its next-onset field or by counting sounding frames. wrapPosition,
 * limitInterval and findMark are also called on their own with single values.
 */
#include "engine/oscillators/granular/GrainEngine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{

using zeq::GrainEngine;

// The engine is prepared on raw pointers into grain and ring, so neither vector may be resized
// once the constructor has run.
struct Rig
{
    // maxGrain, the 16.0, block and extra go both to the size functions and to prepare; if the two
    // disagreed, the buffers would not fit what the engine is told it has.
    Rig(int maxGrain, int block, double rate, int extra = 0)
        : grain(GrainEngine::grainStorageFloats(maxGrain, 1)),
          ring(static_cast<std::size_t>(GrainEngine::ringFramesFor(maxGrain, 16.0, block, extra))),
          blockSize(block)
    {
        engine.prepare(grain.data(), ring.data(), maxGrain, 1, 1, 16.0, extra, block, rate);
    }

    // Renders frames frames in blocks through the scheduler.
    std::vector<float> run(int frames, bool pitchSynchronous = false)
    {
        std::vector<float> out;
        std::vector<float> block(blockSize);
        for (int done = 0; done < frames; done += blockSize)
        {
            // The last block may be short: 1000 frames in blocks of 64 end with one of 40. Only
            // those n frames are appended, as the rest of block still holds the previous one.
            const int n = std::min(blockSize, frames - done);
            float* p = block.data();
            if (pitchSynchronous)
                engine.renderPitchSynchronous(&p, n);
            else
                engine.render(&p, n);
            out.insert(out.end(), block.begin(), block.begin() + n);
        }
        return out;
    }

    std::vector<float> grain;
    std::vector<float> ring;
    int blockSize;
    GrainEngine engine;
};

// Frames where the signal turns from silence to sound.
std::vector<int> onsetsOf(const std::vector<float>& x)
{
    std::vector<int> at;
    // An onset needs a zero frame before it, so grains that touch or overlap count as one: 0 1 1 0
    // 1 gives 1 and 4. Sound in frame 0 counts as an onset.
    for (std::size_t i = 0; i < x.size(); ++i)
        if (x[i] != 0.0f && (i == 0 || x[i - 1] == 0.0f))
            at.push_back(static_cast<int>(i));
    return at;
}

// Short square grains of a constant source: each onset shows as a rising edge.
void squareGrains(GrainEngine& e, const std::vector<float>& ones)
{
    e.setSource(0, ones.data(), static_cast<int>(ones.size()), 1);
    // Four frames without attack or release: the first frame is already at full level, and any
    // period above 4 leaves the silent gap onsetsOf needs.
    e.setGrainSize(4.0);
    e.setAttack(0.0);
    e.setRelease(0.0);
    e.setRegionStart(0.0);
    e.setRegionEnd(static_cast<double>(ones.size()));
    e.setLoopMode(1);
    e.setSpeed(1.0);
}

TEST(GrainScheduling, RegularOnsetsFollowThePeriodAcrossBlocks)
{
    Rig rig(64, 64, 48000.0);
    const std::vector<float> ones(5000, 1.0f);
    squareGrains(rig.engine, ones);
    rig.engine.setPeriod(100.0);
    const std::vector<float> out = rig.run(1000);
    const std::vector<int> expected{0, 100, 200, 300, 400, 500, 600, 700, 800, 900};
    EXPECT_EQ(onsetsOf(out), expected);
    // The onset at 1000 is the first frame past the rendered ones, so it is scheduled but has not
    // sounded.
    EXPECT_DOUBLE_EQ(rig.engine.getNextOnset(), 1000.0);
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(out[100 + k], 1.0f);
    EXPECT_EQ(out[104], 0.0f);
}

TEST(GrainScheduling, RelativeOnsetJitterStaysWithinItsShareOfThePeriod)
{
    Rig rig(64, 64, 48000.0);
    const std::vector<float> ones(5000, 1.0f);
    squareGrains(rig.engine, ones);
    rig.engine.setPeriod(100.0);
    rig.engine.setOnsetJitterRelative(0.5);
    // A fixed seed keeps the drawn intervals the same from run to run.
    GrainEngine::seedRandom(4321);
    const std::vector<int> at = onsetsOf(rig.run(30000));
    // 30000 frames at a mean period of 100 give about 300 onsets. The shortest interval, 50, is
    // far longer than a 4-frame grain, so none merge.
    ASSERT_GT(at.size(), 200u);
    int lowest = 1000, highest = 0, changes = 0;
    for (std::size_t i = 1; i < at.size(); ++i)
    {
        const int g = at[i] - at[i - 1];
        lowest = std::min(lowest, g);
        highest = std::max(highest, g);
        if (i > 1 && g != at[i - 1] - at[i - 2])
            ++changes;
    }
    // Onsets fall on whole frames, so an interval may look one frame longer or shorter.
    EXPECT_GE(lowest, 49);
    EXPECT_LE(highest, 151);
    // The bounds above would also hold with no jitter at all; these checks need the intervals to
    // spread over most of 50 to 150 and to keep changing from one to the next.
    EXPECT_LT(lowest, 70);
    EXPECT_GT(highest, 130);
    EXPECT_GT(changes, static_cast<int>(at.size()) / 2);
}

TEST(GrainScheduling, IntervalsAreHeldToTwoFramesAndTwoSeconds)
{
    // At a rate of 1000 the two-second ceiling is 2000 frames.
    Rig rig(64, 64, 1000.0);
    EXPECT_EQ(rig.engine.limitInterval(0.5), 2.0);
    EXPECT_EQ(rig.engine.limitInterval(-7.0), 2.0);
    EXPECT_EQ(rig.engine.limitInterval(50.0), 50.0);
    EXPECT_EQ(rig.engine.limitInterval(GrainEngine::noOnset), 2000.0);
    // A grain rate of 0 schedules the next grain two seconds later.
    const std::vector<float> ones(5000, 1.0f);
    squareGrains(rig.engine, ones);
    rig.engine.setGrainRate(0.0);
    const std::vector<int> at = onsetsOf(rig.run(4500));
    EXPECT_EQ(at, (std::vector<int>{0, 2000, 4000}));
}

TEST(GrainScheduling, WrapPositionInTheThreeLoopModes)
{
    struct Case
    {
        // a is the position before wrapping, in a region from 0 to 1000. Reflection mirrors it at
        // the edge it passed: 1005 becomes 2 * 1000 - 1005 = 995, and speed and direction both
        // change sign.
        int mode;
        double a, speed;
        double expected, expectedSpeed, expectedDirection;
    };
    const Case cases[] = {
        {0, 1005.0, 1.0, 1000.0, 1.0, 1.0},   // pinned at the end
        {0, -5.0, -1.0, 0.0, -1.0, 1.0},      // pinned at the start
        {1, 1010.0, 1.0, 10.0, 1.0, 1.0},     // forward loop
        {1, 3010.0, 1.0, 10.0, 1.0, 1.0},     // several turns at once
        {1, -10.0, -1.0, 990.0, -1.0, 1.0},   // backward through the start
        {2, 1005.0, 1.0, 995.0, -1.0, -1.0},  // reflected at the end
        {2, -5.0, -1.0, 5.0, 1.0, -1.0},      // reflected at the start
        {1, 500.0, 1.0, 500.0, 1.0, 1.0},     // inside: untouched
        {2, 1000.0, -1.0, 1000.0, -1.0, 1.0}, // moving back from the end: untouched
        {7, 1200.0, 1.0, 1200.0, 1.0, 1.0},   // unknown mode: untouched
    };
    for (const Case& c : cases)
    {
        // wrapPosition changes speed and direction in place, so each case starts from fresh
        // copies.
        double s = c.speed, d = 1.0;
        EXPECT_DOUBLE_EQ(GrainEngine::wrapPosition(c.a, 0.0, 1000.0, c.mode, s, d), c.expected) << c.mode << " " << c.a;
        EXPECT_EQ(s, c.expectedSpeed) << c.mode << " " << c.a;
        EXPECT_EQ(d, c.expectedDirection) << c.mode << " " << c.a;
    }
    // An empty or inverted region has nothing to wrap into: the result is the region start and the
    // speed becomes 0, which stops the reading.
    double s = 1.0, d = 1.0;
    EXPECT_EQ(GrainEngine::wrapPosition(50.0, 300.0, 300.0, 1, s, d), 300.0);
    EXPECT_EQ(s, 0.0);
    // The call before left s at 0; without this reset the next speed check would pass even if the
    // call did nothing.
    s = 1.0;
    EXPECT_EQ(GrainEngine::wrapPosition(50.0, 400.0, 300.0, 2, s, d), 400.0);
    EXPECT_EQ(s, 0.0);
}

TEST(GrainScheduling, ReadPositionMovesAndWrapsThroughRenders)
{
    struct Case
    {
        int mode;
        double start;
        int frames;
        double expected, expectedSpeed;
    };
    // Start plus frames passes the end at 1000 in each case: 990 + 20 = 1010 loops to 10, 995 + 10
    // = 1005 reflects to 995 with the speed reversed, and 990 + 64 = 1054 is pinned at 1000 with
    // the speed kept. No source is attached, so the position moves without one.
    for (const Case& c : {Case{1, 990.0, 20, 10.0, 1.0}, Case{2, 995.0, 10, 995.0, -1.0},
                          Case{0, 990.0, 64, 1000.0, 1.0}})
    {
        Rig rig(64, 64, 48000.0);
        GrainEngine& e = rig.engine;
        e.setRegionStart(0.0);
        e.setRegionEnd(1000.0);
        e.setLoopMode(c.mode);
        e.setPosition(c.start);
        e.setSpeed(1.0);
        std::vector<float> out(c.frames);
        float* p = out.data();
        e.render(&p, c.frames);
        EXPECT_DOUBLE_EQ(e.getPosition(), c.expected) << c.mode;
        EXPECT_EQ(e.getSpeed(), c.expectedSpeed) << c.mode;
        EXPECT_EQ(e.getTime(), c.frames);
    }
}

// Marks every spacing frames at the engine's rate, all voiced or all unvoiced.
struct Marked
{
    Marked(int count, double spacing, double rate, float voiced) : voicing(count, voiced)
    {
        // Marks are in seconds: a spacing of 100 frames at rate 10000 puts them 0.01 apart, with
        // one voicing value for each mark.
        for (int i = 0; i < count; ++i)
            marks.push_back(i * spacing / rate);
    }
    std::vector<double> marks;
    std::vector<float> voicing;
};

// Data and marks are handed over as pointers, so both must outlive the rendering.
void attachMarks(GrainEngine& e, const std::vector<float>& data, const Marked& m)
{
    e.setSource(0, data.data(), static_cast<int>(data.size()), 1);
    e.setMarks(0, m.marks.data(), 1, static_cast<int>(m.marks.size()));
    e.setVoicing(0, m.voicing.data(), 1);
    e.setRegionStart(0.0);
    e.setRegionEnd(static_cast<double>(data.size()));
    e.setOffsetRelative(1.0);
    e.setGrainSizeRelative(1.0);
}

// Every onset the pitch-synchronous scheduler sets, from its next-onset field block by block.
std::vector<double> markOnsets(Rig& rig, int blocks)
{
    // The field is compared once per block, so two onsets within one block would be recorded as
    // one. Callers use blocks of 10 frames against intervals of 50 or more.
    std::vector<double> at;
    std::vector<float> out(rig.blockSize);
    for (int b = 0; b < blocks; ++b)
    {
        const double before = rig.engine.getNextOnset();
        float* p = out.data();
        rig.engine.renderPitchSynchronous(&p, rig.blockSize);
        if (rig.engine.getNextOnset() != before)
            at.push_back(rig.engine.getNextOnset());
    }
    return at;
}

TEST(GrainScheduling, PitchSynchronousSpacingFollowsTheRelativePeriod)
{
    const double rate = 10000.0;
    const std::vector<float> ones(20000, 1.0f);
    const Marked marks(200, 100.0, rate, 1.0f);
    // A negative period is a multiple of the mark spacing. Transposing by 1200 cents, an octave
    // up, halves it: -0.5 on marks 100 frames apart gives an onset every 50 frames.
    for (double relative : {-1.0, -0.5})
    {
        Rig rig(400, 10, rate);
        attachMarks(rig.engine, ones, marks);
        rig.engine.setPeriodTranspose(relative == -1.0 ? 0.0 : 1200.0);
        rig.engine.setSpeed(1.0);
        rig.engine.setPosition(1000.0);
        ASSERT_EQ(rig.engine.getPeriod(), relative);
        const std::vector<double> at = markOnsets(rig, 200);
        ASSERT_GT(at.size(), 10u);
        for (std::size_t i = 1; i < at.size(); ++i)
            EXPECT_NEAR(at[i] - at[i - 1], -relative * 100.0, 1e-6) << relative << " " << i;
    }
}

TEST(GrainScheduling, VoicedAndUnvoicedGrainsDifferInReachGainAndTiming)
{
    const double rate = 10000.0;
    const std::vector<float> ones(20000, 1.0f);
    struct Case
    {
        float voicing;
        int shortest, longest; // frames that sound
        float lowestPeak, highestPeak;
    };
    for (const Case& c : {Case{1.0f, 98, 99, 0.98f, 1.0f}, Case{0.0f, 158, 240, 0.39f, 0.5f}})
    {
        const Marked marks(200, 100.0, rate, c.voicing);
        // Unvoiced grains are jittered at random, so one trial could miss a length outside the
        // limits.
        for (int trial = 0; trial < 8; ++trial)
        {
            Rig rig(800, 1, rate);
            attachMarks(rig.engine, ones, marks);
            rig.engine.setPeriodTranspose(0.0);
            rig.engine.setSpeed(0.0);
            rig.engine.setPosition(500.0);
            // One frame starts the grain anchored on the mark at 500. Its start lies before the
            // block, so it sounds from its first frame for its length less the part before the
            // mark: one period when voiced, two periods (moved by the jitter) at half gain when not.
            std::vector<float> out;
            float sample = 0.0f;
            float* p = &sample;
            rig.engine.renderPitchSynchronous(&p, 1);
            out.push_back(sample);
            // No new grain may start here: another one 100 frames on would push the voiced count
            // past 99. 400 frames outlast the longest grain allowed, 240.
            for (int k = 0; k < 400; ++k)
            {
                rig.engine.renderSilent(&p, 1);
                out.push_back(sample);
            }
            int length = 0;
            float peak = 0.0f;
            for (float v : out)
                if (v != 0.0f)
                {
                    ++length;
                    peak = std::max(peak, v);
                }
            EXPECT_GE(length, c.shortest) << c.voicing;
            EXPECT_LE(length, c.longest) << c.voicing;
            EXPECT_GE(peak, c.lowestPeak) << c.voicing;
            EXPECT_LE(peak, c.highestPeak + 1e-6f) << c.voicing;
        }
    }
    // Unvoiced onsets vary by up to a fifth of the interval.
    const Marked unvoiced(400, 100.0, rate, 0.0f);
    Rig rig(800, 10, rate);
    std::vector<float> longer(40000, 1.0f);
    attachMarks(rig.engine, longer, unvoiced);
    rig.engine.setPeriodTranspose(0.0);
    rig.engine.setSpeed(0.0);
    rig.engine.setPosition(5000.0);
    // 2000 blocks of 10 frames make 20000 frames, about 200 onsets at a mean interval of 100. A
    // fifth either way gives the limits 80 and 120; the checks at 90 and 110 show that the jitter
    // is really used.
    const std::vector<double> at = markOnsets(rig, 2000);
    ASSERT_GT(at.size(), 100u);
    double lowest = 1e9, highest = 0.0;
    for (std::size_t i = 1; i < at.size(); ++i)
    {
        lowest = std::min(lowest, at[i] - at[i - 1]);
        highest = std::max(highest, at[i] - at[i - 1]);
    }
    EXPECT_GE(lowest, 80.0);
    EXPECT_LE(highest, 120.0);
    EXPECT_LT(lowest, 90.0);
    EXPECT_GT(highest, 110.0);
}

TEST(GrainScheduling, FindMarkOnAndBetweenMarks)
{
    Rig rig(64, 64, 1000.0);
    std::vector<double> marks{0.0, 0.1, 0.2, 0.3, 0.4, 0.5, 0.6};
    GrainEngine::Source s;
    s.marks = marks.data();
    s.markCount = static_cast<int>(marks.size());
    struct Case
    {
        double t;
        int index;
        double fraction;
    };
    // The index stays within 1 and markCount - 2, here 5, so the mark found has a neighbour on
    // both sides. Times beyond that range give the nearest allowed mark with fraction 0: 0.05
    // gives 1 and 0.9 gives 5. Between marks the fraction is the share of the gap: 0.325 lies a
    // quarter of the way from 0.3 to 0.4.
    const Case cases[] = {{0.3, 3, 0.0},  {0.325, 3, 0.25}, {0.05, 1, 0.0}, {0.1, 1, 0.0},
                          {0.199, 1, 0.99}, {0.5, 5, 0.0},  {0.9, 5, 0.0},  {0.45, 4, 0.5},
                          {0.2, 2, 0.0},  {0.15, 1, 0.5}};
    // Once from a fresh search, once walking from the previous result.
    for (int pass = 0; pass < 2; ++pass)
        for (const Case& c : cases)
        {
            // Clearing the cache before each case forces the fresh search. The second pass keeps
            // it, so the walk has to go backwards as well, as from 0.9 to 0.45.
            if (pass == 0)
                s.cachedMark = -1;
            // No case expects -1, so a fraction that was never written fails the check.
            double f = -1.0;
            EXPECT_EQ(rig.engine.findMark(s, c.t, &f), c.index) << c.t;
            EXPECT_NEAR(f, c.fraction, 1e-9) << c.t;
            EXPECT_EQ(s.cachedMark, c.index);
        }
}

TEST(GrainScheduling, NoSourceOrTooFewMarksMakesNoGrainsButTimeRuns)
{
    Rig rig(64, 64, 1000.0);
    const std::vector<float> ones(1000, 1.0f);
    // With two marks, findMark's range of 1 to markCount - 2 is empty, so no grain can be
    // anchored.
    std::vector<double> two{0.0, 0.1};
    rig.engine.setSource(0, ones.data(), 1000, 1);
    rig.engine.setMarks(0, two.data(), 1, 2);
    rig.engine.setPeriodTranspose(0.0);
    const std::vector<float> out = rig.run(256, true);
    for (float v : out)
        EXPECT_EQ(v, 0.0f);
    EXPECT_EQ(rig.engine.getTime(), 256.0);
    EXPECT_EQ(rig.engine.getNextOnset(), GrainEngine::noOnset);
    rig.engine.setSource(0, nullptr, 0, 0);
    rig.engine.setPeriod(10.0);
    for (float v : rig.run(128))
        EXPECT_EQ(v, 0.0f);
}

} // namespace
