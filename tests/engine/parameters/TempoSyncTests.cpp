/*
 * Checks the table of 30 tempo-synced note lengths, measured in beats and ordered from 128 down to
 * 1/24, and the functions built on it. Names and indices convert both ways, and index 30, one past
 * the end, stands for a name that was not found. A length snaps down to the longest note that is
 * not above it, with a small allowance. Times and rates are first turned into beats using the
 * tempo.
 */
#include "engine/parameters/TempoSync.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace zeq;

namespace
{

struct Note
{
    const char* name;
    // A quarter note is one beat. A dotted note lasts 1.5 times its plain length and a triplet two
    // thirds: 1/4 gives 1.5 and 2/3.
    double beats;
};

// Written out independently of the engine's table.
const Note kExpected[30] = {{"32x", 128},
                            {"16x", 64},
                            {"8x", 32},
                            {"7x", 28},
                            {"6x", 24},
                            {"5x", 20},
                            {"4x", 16},
                            {"3x", 12},
                            {"2x", 8},
                            {"1/1 dot", 6},
                            {"1/1", 4},
                            {"1/2 dot", 3},
                            {"1/1 tri", 8.0 / 3},
                            {"1/2", 2},
                            {"1/4 dot", 1.5},
                            {"1/2 tri", 4.0 / 3},
                            {"1/4", 1},
                            {"1/8 dot", 0.75},
                            {"1/4 tri", 2.0 / 3},
                            {"1/8", 0.5},
                            {"1/16 dot", 0.375},
                            {"1/8 tri", 1.0 / 3},
                            {"1/16", 0.25},
                            {"1/32 dot", 0.1875},
                            {"1/16 tri", 1.0 / 6},
                            {"1/32", 0.125},
                            {"1/64 dot", 0.09375},
                            {"1/32 tri", 1.0 / 12},
                            {"1/64", 0.0625},
                            {"1/64 tri", 1.0 / 24}};

} // namespace

TEST(TempoSync, TableValuesAndNames)
{
    for (int i = 0; i < 30; ++i)
    {
        // Exact equality works because the expected double is rounded to float once, here.
        EXPECT_EQ(syncNoteMultiplier(i), static_cast<float>(kExpected[i].beats)) << i;
        EXPECT_EQ(tempoSyncValueName(i), String(kExpected[i].name)) << i;
        bool found = false;
        EXPECT_EQ(tempoSyncIndexFromName(String(kExpected[i].name), &found), i);
        EXPECT_TRUE(found);
        int index = -1;
        EXPECT_TRUE(syncIndexFromName(String(kExpected[i].name), index));
        EXPECT_EQ(index, i);
    }
}

// An index outside the table yields 0 beats and a name that is empty but not null. Name lookup is
// exact, so spaces and a different case fail.
TEST(TempoSync, OutsideTheTable)
{
    for (int i : {-1, 30, 31, 1000})
    {
        EXPECT_EQ(syncNoteMultiplier(i), 0.0f);
        EXPECT_TRUE(tempoSyncValueName(i).isEmpty());
        EXPECT_FALSE(tempoSyncValueName(i).isNull());
    }
    for (const char* text : {"1/3", "1/4 ", " 1/4", "1/4 DOT", "", "32X"})
    {
        // Starts as true, and index below as 0, so that the checks fail unless a failed lookup
        // really writes both.
        bool found = true;
        EXPECT_EQ(tempoSyncIndexFromName(String(text), &found), 30) << text;
        EXPECT_FALSE(found);
        int index = 0;
        EXPECT_FALSE(syncIndexFromName(String(text), index));
        EXPECT_EQ(index, 30);
    }
}

TEST(TempoSync, ThresholdsSnapDown)
{
    // Each value snaps to itself; a hair below (within 0.0001) still does; further below falls
    // to the next shorter value.
    for (int i = 0; i < 29; ++i)
    {
        const float v = syncNoteMultiplier(i);
        EXPECT_EQ(beatsToSyncIndex(v), i);
        EXPECT_EQ(beatsToSyncIndex(v - 0.00005f), i) << i;
        EXPECT_EQ(beatsToSyncIndex(v - 0.0002f), i + 1) << i;
        // The threshold is the value less 0.0001 in single precision.
        const float t = v - 0.0001f;
        EXPECT_EQ(beatsToSyncIndex(t), i);
        // The next float below the threshold already belongs to the shorter note, so the threshold
        // itself is inclusive.
        EXPECT_EQ(beatsToSyncIndex(std::nextafter(t, -1.0f)), i + 1);
    }
    EXPECT_EQ(syncNoteMultiplier(12) - 0.0001f, 2.6665668f);
    EXPECT_EQ(syncNoteMultiplier(27) - 0.0001f, 0.083233334f);
}

// Lengths beyond either end take the first or last note. NaN also ends at 29, the shortest. For
// 1/64, or 0.0625 beats, the limit is near 0.0624, so 0.0623 falls through to 29.
TEST(TempoSync, IndexEdgeCases)
{
    EXPECT_EQ(beatsToSyncIndex(1000.0f), 0);
    EXPECT_EQ(beatsToSyncIndex(128.0f), 0);
    EXPECT_EQ(beatsToSyncIndex(0.0f), 29);
    EXPECT_EQ(beatsToSyncIndex(-5.0f), 29);
    EXPECT_EQ(beatsToSyncIndex(NAN), 29);
    EXPECT_EQ(beatsToSyncIndex(0.0623f), 29);
    EXPECT_EQ(beatsToSyncIndex(0.0624f), 28);
    EXPECT_EQ(beatsToSyncIndex(2.7f), 12);
}

TEST(TempoSync, SnappingTimesAndRates)
{
    struct Case
    {
        float seconds, tempo, beats;
    };
    // Beats are seconds * tempo / 60. At 120, 0.49 s is 0.98 beats, too far below 1, and drops to
    // 0.75; 0.3333 s is 0.6666 beats, close enough to count as 2/3.
    const Case times[] = {{0.5f, 120, 1.0f},      {0.49f, 120, 0.75f},       {0.3333f, 120, 2.0f / 3.0f},
                          {2.0f, 120, 4.0f},      {0.0f, 120, 1.0f / 24.0f}, {-1.0f, 120, 1.0f / 24.0f},
                          {1000.0f, 120, 128.0f}, {1.0f, 60, 1.0f}};
    for (const auto& c : times)
        EXPECT_FLOAT_EQ(snapBeatsToSyncValue(c.seconds, c.tempo), c.beats)
            << c.seconds << " s at " << c.tempo;

    // A rate is inverted into a period first: 2 Hz lasts 0.5 s, or 1 beat at 120, and 0.5 Hz lasts
    // 4 beats. High rates therefore end at the shortest note and low ones at the longest.
    EXPECT_FLOAT_EQ(snapRateToSyncValue(2.0f, 120.0f), 1.0f);
    EXPECT_FLOAT_EQ(snapRateToSyncValue(1000.0f, 120.0f), 1.0f / 24.0f);
    EXPECT_FLOAT_EQ(snapRateToSyncValue(0.5f, 120.0f), 4.0f);
    EXPECT_FLOAT_EQ(snapRateToSyncValue(0.001f, 120.0f), 128.0f);
}
