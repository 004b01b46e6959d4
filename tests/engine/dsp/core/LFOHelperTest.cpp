/*
 * Checks a table oscillator driven by a 32-bit phase and the six wave tables it reads. One cycle
 * is the full range of the phase, so overflow is the wrap; the top 8 bits pick one of 256 points
 * and the rest blend towards the next, which is why each table has a 257th.
 */
#include "engine/dsp/core/LFOHelper.h"

#include <gtest/gtest.h>

#include <cmath>

namespace zeq
{
namespace
{

TEST(LFOHelper, DefaultsAndOneSecond)
{
    LFOHelper lfo;
    // 2^32 / 44100 is 97391.55, cut to 97391; a second of steps therefore ends 24196 short of a
    // full cycle.
    EXPECT_EQ(lfo.increment, 97391u);
    EXPECT_EQ(lfo.getTable(), waveTables[0]);
    for (int i = 0; i < 44100; ++i)
        lfo.next();
    EXPECT_EQ(lfo.phase, 4294967296ull - 24196u);
    lfo.setSampleRate(48000.0f);
    EXPECT_EQ(lfo.increment, 89478u);
}

TEST(LFOHelper, NegativeFrequencyRunsBackwards)
{
    LFOHelper lfo;
    lfo.setFrequency(-1.0f);
    // The negative step wraps to a large unsigned number, and adding it moves the phase back.
    EXPECT_EQ(lfo.increment, static_cast<std::uint32_t>(-97391));
    lfo.setSampleRate(0.0f);
    EXPECT_EQ(lfo.increment, 0u);
}

TEST(WaveTables, KeyPhases)
{
    LFOHelper lfo;
    auto read = [&](int table, std::uint32_t phase)
    {
        lfo.table = waveTables[table];
        return lfo.valueAt(phase);
    };
    // Phase 0xFF800000 lies halfway between point 255 and the guard, so these reads depend on the
    // guard: the triangle gives half of -1/64.
    EXPECT_FLOAT_EQ(read(1, 0xFF800000u), -1.0f);
    EXPECT_FLOAT_EQ(read(2, 0xFF800000u), -1.0f / 128.0f);
    EXPECT_FLOAT_EQ(read(3, 0xFF800000u), 1.0f);
    EXPECT_EQ(read(2, 0x40000000u), 1.0f);
    EXPECT_EQ(read(2, 0xC0000000u), -1.0f);
    EXPECT_NEAR(read(0, 0x40000000u), 1.0f, 1e-6f);
    EXPECT_NEAR(read(0, 0x20000000u), std::sqrt(0.5f), 1e-6f);
    EXPECT_FLOAT_EQ(read(4, 0u), 1.0f);
    EXPECT_FLOAT_EQ(waveTables[4][255], -1.0f);
}

TEST(WaveTables, ShapesAndGuards)
{
    for (int i = 0; i < 256; ++i)
    {
        EXPECT_NEAR(waveTables[0][i], std::sin(2 * M_PI * i / 256), 1e-6) << i;
        EXPECT_EQ(waveTables[1][i], i < 128 ? 1.0f : -1.0f);
        double tri = i < 64    ? i / 64.0
                     : i < 128 ? (128 - i) / 64.0
                     : i < 192 ? -(i - 128) / 64.0
                               : (i - 256) / 64.0;
        EXPECT_FLOAT_EQ(waveTables[2][i], static_cast<float>(tri)) << i;
        EXPECT_NEAR(waveTables[3][i], 2.0 * i / 255 - 1, 1e-6);
        EXPECT_NEAR(waveTables[4][i], 1 - 2.0 * i / 255, 1e-6);
        double soft = 0;
        for (int k = 1; k <= 17; k += 2)
            soft += std::sin(2 * M_PI * k * i / 256) / k;
        EXPECT_NEAR(waveTables[5][i], 0.8 * soft, 2e-6) << i;
    }
    // The sine and triangle guards continue into the first point, while the others repeat point
    // 255 so that the last step does not slide across the jump.
    EXPECT_NEAR(waveTables[0][256], 0.0f, 1e-6f);
    EXPECT_EQ(waveTables[1][256], -1.0f);
    EXPECT_EQ(waveTables[2][256], 0.0f);
    EXPECT_EQ(waveTables[3][256], waveTables[3][255]);
    EXPECT_EQ(waveTables[4][256], waveTables[4][255]);
    EXPECT_EQ(waveTables[5][256], waveTables[5][255]);
}

TEST(LFOHelper, CustomTableAndSkip)
{
    float custom[257];
    for (int i = 0; i < 257; ++i)
        custom[i] = static_cast<float>(i);
    LFOHelper lfo;
    lfo.setCustomTable(custom);
    EXPECT_EQ(lfo.waveform, 6);
    lfo.phaseOffset = 0x01800000u; // 1.5 points
    // Exactly 1.5 shows that next() reads before it advances the phase.
    EXPECT_FLOAT_EQ(lfo.next(), 1.5f);
    LFOHelper other;
    for (int i = 0; i < 100; ++i)
        other.next();
    lfo.phase = 0;
    // The phases agree although only one oscillator has an offset, so the offset is applied when
    // reading and not stored in the phase.
    lfo.skip(100);
    EXPECT_EQ(lfo.phase, other.phase);
}

} // namespace
} // namespace zeq
