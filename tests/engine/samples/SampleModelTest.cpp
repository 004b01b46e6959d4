/*
 * Checks how a sample's description, its loop and its playback range keep their numbers consistent
 * when frames, tempo data or crossfade settings change. Expected values are worked out from small
 * round figures, so a changed rule shows up as a wrong frame or gain. The larger tests are tables:
 * a row is turned into a PlaybackOptions, the method under test runs on it, and the row's name is
 * printed with a mismatch. The block tests go from a single step between blocks to the whole walk
 * of a voice.
 */
#include "engine/samples/PlaybackOptions.h"
#include "engine/samples/SampleInfo.h"
#include "engine/samples/SampleLoop.h"
#include "engine/samples/ZozuDozData.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <vector>

using namespace zeq;

TEST(SampleInfo, DefaultsAndPlayEnd)
{
    // The arguments are format, channels, frames, word size and rate. The play range is derived
    // from them: it covers 0 to 1000, with the end one past the last frame.
    const SampleInfo info(sampleFormatWav, 2, 1000, 16, 44100.0f);
    EXPECT_EQ(info.rootKey, 60);
    EXPECT_EQ(info.lowKey, 0);
    EXPECT_EQ(info.highKey, 127);
    EXPECT_EQ(info.lowVelocity, 0);
    EXPECT_EQ(info.highVelocity, 127);
    EXPECT_EQ(info.gain, 1.0f);
    EXPECT_EQ(info.tempo, 0.0f);
    EXPECT_EQ(info.playback.playRelease, 1u);
    EXPECT_TRUE(info.interleaved);
    EXPECT_FALSE(info.playback.hasLoop);
    EXPECT_EQ(info.playback.start, 0u);
    EXPECT_EQ(info.playback.end, 1000u);
    EXPECT_TRUE(info.path.isNull());
    EXPECT_FALSE(info.isFlac());
    EXPECT_TRUE(SampleInfo(sampleFormatFlac, 1, 1, 16, 1.0f).isFlac());
}

TEST(SampleInfo, MeterAndTempo)
{
    // 176400 frames at 44100 Hz last 4 seconds. With 2 bars of 4 beats that is 8 beats in 4
    // seconds, hence the 120 beats per minute below.
    SampleInfo info(sampleFormatWav, 1, 176400, 16, 44100.0f);
    info.setMeter(0, 0, 4, 4);
    EXPECT_EQ(info.tempo, 0.0f);
    info.setMeter(2, 0, 4, 4);
    EXPECT_FLOAT_EQ(info.tempo, 120.0f);
    uint32_t bars, beats, perBar, unit;
    info.getMeter(bars, beats, perBar, unit);
    EXPECT_EQ(bars, 2u);
    EXPECT_EQ(beats, 0u);
    EXPECT_EQ(perBar, 4u);
    EXPECT_EQ(unit, 4u);
    EXPECT_TRUE(info.hasMeter());

    // 2 bars and 1 beat would be a valid length of 9 beats, so it is the zero beat unit alone that
    // makes hasMeter false.
    info.setMeter(2, 1, 4, 0);
    EXPECT_FALSE(info.hasMeter()); // no beat unit
    info.setMeter(0, 0, 4, 4);
    EXPECT_FALSE(info.hasMeter()); // no beats

    SampleInfo empty(sampleFormatWav, 1, 0, 16, 44100.0f);
    empty.setMeter(1, 0, 4, 4);
    EXPECT_EQ(empty.tempo, 0.0f); // no frames, no tempo
}

TEST(SampleInfo, WholeSampleRate)
{
    // The fraction is cut off, not rounded: 44100.9 gives 44100.
    SampleInfo info(sampleFormatWav, 1, 1, 16, 44100.9f);
    EXPECT_EQ(info.wholeSampleRate(), 44100u);
    // Casting a negative, NaN or too large float to an unsigned integer is undefined in C++, so
    // such rates need a defined answer of their own: 0 for the first two, the largest 32-bit value
    // for 1e20.
    info.sampleRate = -5.0f;
    EXPECT_EQ(info.wholeSampleRate(), 0u);
    info.sampleRate = std::nanf("");
    EXPECT_EQ(info.wholeSampleRate(), 0u);
    info.sampleRate = 1e20f;
    EXPECT_EQ(info.wholeSampleRate(), 0xFFFFFFFFu);
}

TEST(SampleInfo, ZozuDozDataSetsMeterAndTempo)
{
    ZozuDozData data;
    data.regionStart = 0;
    data.regionEnd = 88200; // two seconds
    VarizoZedavor::LoopTiming timing;
    timing.bars = 1;
    timing.beatsPerBar = 4;
    timing.beatUnit = 4;
    std::vector<uint8_t> blob;
    // The blob comes from write, so the test covers the round trip. 1 bar of 4 beats over the two
    // seconds of the region gives 4 beats in 2 seconds, which is 120 per minute.
    data.write(timing, {}, blob);

    SampleInfo info(sampleFormatWav, 1, 88200, 16, 44100.0f);
    info.setZozuDozData(blob);
    EXPECT_EQ(info.zozuDozData, blob);
    EXPECT_FLOAT_EQ(info.tempo, 120.0f);
    EXPECT_EQ(info.bars, 1u);
    EXPECT_EQ(info.beatsPerBar, 4u);
    EXPECT_EQ(info.beatUnit, 4u);

    // A blob that does not read keeps meter and tempo.
    std::vector<uint8_t> broken(blob.begin(), blob.begin() + 20);
    // 99 differs from the 120 the blob gave, so a failed read that still touched the tempo would
    // show. The unreadable bytes are stored all the same; only the values derived from them are
    // left alone.
    info.tempo = 99.0f;
    info.setZozuDozData(broken);
    EXPECT_EQ(info.zozuDozData, broken);
    EXPECT_EQ(info.tempo, 99.0f);
    EXPECT_EQ(info.bars, 1u);
}

TEST(SampleLoop, DefaultsAndCrossfadeTables)
{
    const SampleLoop plain;
    EXPECT_EQ(plain.mode, 0u);
    EXPECT_FALSE(plain.crossFade);
    EXPECT_EQ(plain.crossFadeX, 0.5f);
    // Compared bit by bit, so a default that merely agrees to a few decimals fails.
    EXPECT_EQ(std::bit_cast<uint32_t>(plain.crossFadeY), 0x3F2AA64Cu);
    EXPECT_TRUE(plain.fadeIn.empty());

    // The arguments are mode, start, end, the curve point (X, Y) and the crossfade length in
    // frames. Giving a length builds both tables at once, so they are not dirty.
    const SampleLoop loop(0, 1000, 3000, 0.5f, SampleLoop::defaultCrossFadeY(), 100);
    ASSERT_EQ(loop.fadeIn.size(), 100u);
    ASSERT_EQ(loop.fadeOut.size(), 100u);
    EXPECT_TRUE(loop.crossFade);
    EXPECT_FALSE(loop.tablesDirty);
    EXPECT_EQ(loop.fadeIn[0], 0.0f);
    EXPECT_EQ(loop.fadeOut[0], 1.0f);
    // Halfway through, both gains are 0.6666 and not 0.5, so the two sides add up to more than 1
    // in the middle of the fade.
    EXPECT_NEAR(loop.fadeIn[50], 0.6666f, 1e-5);
    EXPECT_NEAR(loop.fadeOut[50], 0.6666f, 1e-5);
    // Both follow t^(ln Y / ln X).
    const float e = std::log(loop.crossFadeY) / std::log(0.5f);
    // Entry i stands for t = i / 100, and the fade-out reads the same curve at 1 - t: entry 73
    // holds the curve at 0.27. The last entry is t = 0.99, so the fade-in stops just short of 1.
    for (int i : {1, 17, 73, 99})
    {
        EXPECT_NEAR(loop.fadeIn[i], std::pow(i / 100.0f, e), 1e-6) << i;
        EXPECT_NEAR(loop.fadeOut[i], std::pow(1.0f - i / 100.0f, e), 1e-6) << i;
    }
    // The call hands out pointers into the loop's own vectors, not copies. They hold only as long
    // as the tables are not rebuilt.
    const float* in = nullptr;
    const float* out = nullptr;
    loop.getCrossFadeTables(in, out);
    EXPECT_EQ(in, loop.fadeIn.data());
    EXPECT_EQ(out, loop.fadeOut.data());
}

TEST(SampleLoop, SettersRebuildOrMarkDirty)
{
    SampleLoop loop(0, 10, 100);
    // The second argument chooses between rebuilding now and only marking the tables dirty, which
    // lets several settings change before one rebuild.
    loop.setCrossFadeLength(8, false);
    EXPECT_TRUE(loop.tablesDirty);
    EXPECT_TRUE(loop.fadeIn.empty());
    loop.setCrossFadeLength(8, true);
    EXPECT_FALSE(loop.tablesDirty);
    EXPECT_EQ(loop.fadeIn.size(), 8u);
    const float before = loop.fadeIn[4];
    loop.setCrossFadeX(0.25f, false);
    EXPECT_TRUE(loop.tablesDirty);
    // The old gains stay readable while the tables are dirty; they just do not match the new X
    // yet.
    EXPECT_EQ(loop.fadeIn[4], before);
    // This rebuild takes in the X set before as well as the new Y. Entry 4 of 8 is t = 0.5, where
    // the curve through (0.25, 0.9) gives about 0.949.
    loop.setCrossFadeY(0.9f, true);
    EXPECT_FALSE(loop.tablesDirty);
    EXPECT_NE(loop.fadeIn[4], before);
    loop.buildCrossFadeTables();
    // Entry 2 of 8 is t = 0.25, which is X itself, so the gain must come out as Y, 0.9.
    EXPECT_NEAR(loop.fadeIn[2], std::pow(0.25f, std::log(0.9f) / std::log(0.25f)), 1e-6); // passes (X, Y)
}

TEST(SampleLoop, BrokenCurvesStayGains)
{
    // Curve points from a damaged file must still give gains between 0 and 1.
    for (float x : {0.0f, 1.0f, std::nanf(""), -3.0f})
        for (float y : {0.0f, 1.0f, std::nanf(""), 7.0f})
        {
            // The exponent ln Y / ln X breaks down here: X = 1 divides by zero, X = 0 has an
            // infinite logarithm, a negative X has none, and Y = 7 asks for gains above 1. A NaN
            // in a table fails the checks too, as it compares false with everything.
            SampleLoop loop(0, 100, 200, x, y, 16);
            for (uint32_t i = 0; i < 16; ++i)
            {
                EXPECT_GE(loop.fadeIn[i], 0.0f);
                EXPECT_LE(loop.fadeIn[i], 1.0f);
                EXPECT_GE(loop.fadeOut[i], 0.0f);
                EXPECT_LE(loop.fadeOut[i], 1.0f);
            }
        }
}

TEST(SampleLoop, EffectiveCrossfadeLength)
{
    SampleLoop loop(0, 50, 300);
    // The field is set directly, without building tables, because the effective length depends
    // only on the stored numbers. It is the smallest of the wanted length, the frames before the
    // loop start and the loop's own length: here 100, 50 and 250.
    loop.crossFadeLength = 100;
    EXPECT_EQ(loop.effectiveCrossFadeLength(), 50u); // never before frame 0
    loop.start = 250;
    EXPECT_EQ(loop.effectiveCrossFadeLength(), 50u); // never beyond the loop
    loop.start = 150;
    EXPECT_EQ(loop.effectiveCrossFadeLength(), 100u);
}

namespace
{
// A play range and a loop as plain numbers, used for the state before and after an edit. Both ends
// are exclusive.
struct Positions
{
    uint32_t start, end;
    bool hasLoop;
    uint32_t loopStart, loopEnd;
};

// Mode 0 counts as a played loop: the shift table relies on that, since a loop that is not played
// keeps its positions.
PlaybackOptions optionsOf(const Positions& p, uint32_t mode = 0)
{
    PlaybackOptions o(p.start, p.end);
    o.hasLoop = p.hasLoop;
    o.loop = SampleLoop(mode, p.loopStart, p.loopEnd);
    return o;
}

struct ShiftCase
{
    const char* name;
    Positions before;
    uint32_t position, count;
    bool inserted;
    // The sample's length after the edit, 1000 plus or minus count in these rows.
    uint32_t newLength;
    Positions after;
};
} // namespace

TEST(PlaybackOptions, ShiftPositionsTable)
{
    // An insertion moves a start only if it lies before it, but moves an end also if it lies right
    // at it, so frames added at either edge become part of the range. A removal pulls a point
    // inside the gap to the gap's start: taking 150..250 out of a loop 200..600 gives 150..500. A
    // gap around both loop points drops the loop and leaves its numbers, while a gap of exactly
    // the loop keeps it with no frames.
    const ShiftCase cases[] = {
        // insertions into 0..1000 with a loop 200..600
        {"insert at the loop start grows the loop",
         {0, 1000, true, 200, 600},
         200,
         10,
         true,
         1010,
         {0, 1010, true, 200, 610}},
        {"insert before the loop moves it",
         {0, 1000, true, 200, 600},
         100,
         10,
         true,
         1010,
         {0, 1010, true, 210, 610}},
        {"insert at the loop end grows the loop",
         {0, 1000, true, 200, 600},
         600,
         10,
         true,
         1010,
         {0, 1010, true, 200, 610}},
        {"insert after the loop", {0, 1000, true, 200, 600}, 700, 10, true, 1010, {0, 1010, true, 200, 600}},
        {"insert at the end moves the end",
         {0, 1000, false, 0, 0},
         1000,
         10,
         true,
         1010,
         {0, 1010, false, 0, 0}},
        {"insert after the end", {0, 900, false, 0, 0}, 950, 10, true, 1010, {0, 900, false, 0, 0}},
        {"insert before the start", {100, 900, false, 0, 0}, 50, 10, true, 1010, {110, 910, false, 0, 0}},
        {"insert at the start", {100, 900, false, 0, 0}, 100, 10, true, 1010, {100, 910, false, 0, 0}},
        // removals
        {"remove around both range ends",
         {100, 900, false, 0, 0},
         50,
         900,
         false,
         100,
         {0, 100, false, 0, 0}},
        {"remove around the start", {100, 900, false, 0, 0}, 50, 100, false, 900, {50, 800, false, 0, 0}},
        {"remove around the end", {100, 900, false, 0, 0}, 800, 150, false, 850, {100, 800, false, 0, 0}},
        {"remove before the start", {100, 900, false, 0, 0}, 10, 50, false, 950, {50, 850, false, 0, 0}},
        {"remove inside the range", {100, 900, false, 0, 0}, 300, 50, false, 950, {100, 850, false, 0, 0}},
        {"remove after the range", {100, 900, false, 0, 0}, 900, 50, false, 950, {100, 900, false, 0, 0}},
        {"remove around both loop points",
         {0, 1000, true, 200, 600},
         150,
         500,
         false,
         500,
         {0, 500, false, 200, 600}},
        {"remove exactly the loop",
         {0, 1000, true, 200, 600},
         200,
         400,
         false,
         600,
         {0, 600, true, 200, 200}},
        {"remove around the loop start",
         {0, 1000, true, 200, 600},
         150,
         100,
         false,
         900,
         {0, 900, true, 150, 500}},
        {"remove around the loop end",
         {0, 1000, true, 200, 600},
         500,
         200,
         false,
         800,
         {0, 800, true, 200, 500}},
        {"remove before the loop", {0, 1000, true, 200, 600}, 50, 100, false, 900, {0, 900, true, 100, 500}},
        {"remove inside the loop", {0, 1000, true, 200, 600}, 300, 100, false, 900, {0, 900, true, 200, 500}},
    };
    for (const ShiftCase& c : cases)
    {
        PlaybackOptions o = optionsOf(c.before);
        o.shiftPositions(c.position, c.count, c.inserted, c.newLength);
        EXPECT_EQ(o.start, c.after.start) << c.name;
        EXPECT_EQ(o.end, c.after.end) << c.name;
        EXPECT_EQ(o.hasLoop, c.after.hasLoop) << c.name;
        EXPECT_EQ(o.loop.start, c.after.loopStart) << c.name;
        EXPECT_EQ(o.loop.end, c.after.loopEnd) << c.name;
    }
}

TEST(PlaybackOptions, StoredButUnplayedLoopStays)
{
    // The edits below would move a played loop to 210..610 and then drop it. With notPlayed, both
    // the positions and hasLoop survive.
    PlaybackOptions o = optionsOf({0, 1000, true, 200, 600}, SampleLoop::notPlayed);
    o.shiftPositions(100, 10, true, 1010);
    EXPECT_EQ(o.loop.start, 200u);
    EXPECT_EQ(o.loop.end, 600u);
    o.shiftPositions(150, 500, false, 510);
    EXPECT_TRUE(o.hasLoop);
    EXPECT_EQ(o.loop.start, 200u);
}

TEST(PlaybackOptions, AlternatingCrossfadeShrinksToTheFramesAfterTheLoop)
{
    PlaybackOptions o = optionsOf({0, 1000, true, 200, 600}, SampleLoop::alternating);
    o.loop.crossFade = true;
    o.loop.setCrossFadeLength(150, true);
    // Removing 700..1000 leaves 100 frames after the loop end.
    o.shiftPositions(700, 300, false, 700);
    // The stored length itself is cut, and the tables are rebuilt to match, so their size never
    // disagrees with it.
    EXPECT_EQ(o.loop.crossFadeLength, 100u);
    EXPECT_EQ(o.loop.fadeIn.size(), 100u);

    // The same edit in forward mode: the frames after the loop end do not limit its crossfade, so
    // all 150 stay.
    PlaybackOptions forward = optionsOf({0, 1000, true, 200, 600}, SampleLoop::forward);
    forward.loop.crossFade = true;
    forward.loop.setCrossFadeLength(150, true);
    forward.shiftPositions(700, 300, false, 700);
    EXPECT_EQ(forward.loop.crossFadeLength, 150u);
}

TEST(PlaybackOptions, ClampTo)
{
    PlaybackOptions o = optionsOf({100, 900, true, 200, 800});
    // The loop still starts inside the 500 frames, so only its end is pulled in.
    o.clampTo(500);
    EXPECT_EQ(o.end, 500u);
    EXPECT_EQ(o.start, 100u);
    EXPECT_TRUE(o.hasLoop);
    EXPECT_EQ(o.loop.end, 500u);
    // Now the loop start, 200, lies past the new length and nothing of the loop is left, so it is
    // dropped. The play range only loses its end.
    o.clampTo(150);
    EXPECT_FALSE(o.hasLoop);
    EXPECT_EQ(o.start, 100u);
    EXPECT_EQ(o.end, 150u);
}

// The block after a block in play order, with blocks of 100 frames.
TEST(PlaybackOptions, NextBlockPositionTable)
{
    struct Case
    {
        const char* name;
        bool hasLoop;
        // s and l are the loop start and the frame after its last one.
        uint32_t mode, s, l;
        uint32_t start, stop;
        // The first frame of the current block, as are the expected positions.
        uint64_t from;
        bool forward;
        bool expectNext;
        // When there is no next block, frame and direction must come back unchanged, so these rows
        // repeat from and forward.
        uint64_t expectFrame;
        bool expectForward;
    };
    // Loop points are rounded down to their blocks: a start of 250 means block 200, and an end of
    // 600 means block 500, which holds frame 599. An alternating loop does not repeat the block it
    // turns in, going from 600 to 500, unless the whole loop fits in one block; then the position
    // stays and only the direction flips.
    const Case cases[] = {
        {"forward", false, 0, 0, 0, 0, 450, 300, true, true, 400, true},
        {"forward to the stop", false, 0, 0, 0, 0, 450, 400, true, false, 400, true},
        {"backward", false, 0, 0, 0, 150, 450, 200, false, true, 100, false},
        {"backward to the start", false, 0, 0, 0, 150, 450, 100, false, false, 100, false},
        {"forward loop", true, SampleLoop::forward, 250, 620, 0, 1000, 500, true, true, 600, true},
        {"forward loop jumps to S", true, SampleLoop::forward, 250, 620, 0, 1000, 600, true, true, 200, true},
        {"forward loop backward", true, SampleLoop::forward, 250, 620, 0, 1000, 300, false, true, 200, false},
        {"forward loop backward jumps to L", true, SampleLoop::forward, 250, 620, 0, 1000, 200, false, true,
         600, false},
        {"the block of the frame before L", true, SampleLoop::forward, 250, 600, 0, 1000, 200, false, true,
         500, false},
        {"alternating turns at L", true, SampleLoop::alternating, 250, 620, 0, 1000, 600, true, true, 500,
         false},
        {"alternating turns at S", true, SampleLoop::alternating, 250, 620, 0, 1000, 200, false, true, 300,
         true},
        {"alternating inside one block", true, SampleLoop::alternating, 210, 280, 0, 1000, 200, true, true,
         200, false},
        {"alternating inside one block, back", true, SampleLoop::alternating, 210, 280, 0, 1000, 200, false,
         true, 200, true},
        {"forward loop inside one block", true, SampleLoop::forward, 210, 280, 0, 1000, 200, true, true, 200,
         true},
        {"a loop that is not played", true, SampleLoop::notPlayed, 250, 620, 0, 450, 400, true, false, 400,
         true},
        {"a loop of no frames", true, SampleLoop::forward, 620, 620, 0, 450, 400, true, false, 400, true},
    };
    for (const Case& c : cases)
    {
        PlaybackOptions o(c.start, c.stop);
        o.hasLoop = c.hasLoop;
        o.loop = SampleLoop(c.mode, c.s, c.l);
        uint64_t frame = c.from;
        bool forward = c.forward;
        EXPECT_EQ(o.nextBlockPosition(frame, 100, forward), c.expectNext) << c.name;
        EXPECT_EQ(frame, c.expectFrame) << c.name;
        EXPECT_EQ(forward, c.expectForward) << c.name;
    }
    PlaybackOptions o(0, 1000);
    uint64_t frame = 0;
    bool forward = true;
    // Blocks of 0 frames would never move on, so the answer is that there is no next one.
    EXPECT_FALSE(o.nextBlockPosition(frame, 0, forward));
}

// The blocks of what a sample voice reads, blocks of 100 frames over 1000: the frames it plays
// with the one before them and the two after them, which may lie in the blocks beside; in reverse
// from the frame after stop, the loop left alone.
TEST(PlaybackOptions, VoiceReadBlocksHoldTheFramesBesideThePlayedOnes)
{
    struct Case
    {
        const char* name;
        // Signed, so that -1 can stand beside the loop modes.
        int mode; // -1: no loop
        uint32_t s, l;
        uint32_t start, stop, direction;
        std::vector<uint64_t> blocks;
    };
    // A loop 300..600 reads block 600 for the frames after its end and goes back to block 200 for
    // frame 299. With the end at 699, the second frame after it is 700, which brings in one more
    // block. A stop of 0 plays to the end, and a loop that ends past the 1000 frames is treated as
    // not played.
    const Case cases[] = {
        {"one-shot from a block's start to one", -1, 0, 0, 300, 600, 0, {200, 300, 400, 500, 600}},
        {"one-shot inside blocks", -1, 0, 0, 350, 650, 0, {300, 400, 500, 600}},
        {"one-shot to the end", -1, 0, 0, 0, 0, 0, {0, 100, 200, 300, 400, 500, 600, 700, 800, 900}},
        {"reverse", -1, 0, 0, 300, 599, 1, {600, 500, 400, 300, 200}},
        {"reverse from the end", -1, 0, 0, 50, 1000, 1, {900, 800, 700, 600, 500, 400, 300, 200, 100, 0}},
        {"reverse over a loop",
         SampleLoop::forward,
         300,
         600,
         250,
         1000,
         1,
         {900, 800, 700, 600, 500, 400, 300, 200}},
        {"forward loop on block edges",
         SampleLoop::forward,
         300,
         600,
         0,
         1000,
         0,
         {0, 100, 200, 300, 400, 500, 600, 200, 300, 400, 500, 600, 200}},
        {"forward loop inside blocks",
         SampleLoop::forward,
         350,
         650,
         0,
         1000,
         0,
         {0, 100, 200, 300, 400, 500, 600, 300, 400, 500, 600, 300}},
        {"forward loop a frame before an edge",
         SampleLoop::forward,
         350,
         699,
         400,
         1000,
         0,
         {300, 400, 500, 600, 700, 300, 400}},
        {"forward loop to the end",
         SampleLoop::forward,
         700,
         1000,
         650,
         1000,
         0,
         {600, 700, 800, 900, 600, 700}},
        {"alternating loop on block edges",
         SampleLoop::alternating,
         300,
         600,
         250,
         1000,
         0,
         {200, 300, 400, 500, 600, 500, 400, 300, 200, 300, 400}},
        {"alternating loop inside blocks",
         SampleLoop::alternating,
         350,
         650,
         450,
         1000,
         0,
         {400, 500, 600, 500, 400, 300, 400}},
        {"a loop that is not played", SampleLoop::notPlayed, 300, 600, 700, 900, 0, {600, 700, 800, 900}},
        {"a loop beyond the sample", SampleLoop::forward, 300, 1200, 700, 900, 0, {600, 700, 800, 900}},
    };
    for (const Case& c : cases)
    {
        PlaybackOptions o(c.start, c.stop);
        o.playDirection = c.direction;
        o.hasLoop = c.mode >= 0;
        if (o.hasLoop)
            o.loop = SampleLoop((uint32_t)c.mode, c.s, c.l);
        const BlockWalk walk = o.voiceReadBlocks(1000);
        bool forward = !walk.reverse;
        uint64_t frame = walk.first(100);
        std::vector<uint64_t> blocks{frame};
        // Collects one block more than the row lists. A play that should end but goes on is
        // thereby caught, and an endless loop is cut off.
        while (blocks.size() < c.blocks.size() + 1 && walk.next(frame, 100, forward))
            blocks.push_back(frame);
        // Plays that end must match the row exactly. A played loop never ends, so its extra block
        // is dropped before comparing; had the walk stopped early, a real block would be dropped
        // and the row would fail.
        if (!o.loopIsPlayed() || c.direction != 0 || c.mode == SampleLoop::notPlayed || c.l > 1000)
            EXPECT_EQ(blocks, c.blocks) << c.name << ": play ends";
        else
            EXPECT_EQ(std::vector<uint64_t>(blocks.begin(), blocks.end() - 1), c.blocks) << c.name;
    }
}
