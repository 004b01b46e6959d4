/*
 * Mixes short, constant-valued buses through mixBusInto and compares single output samples with
 * gains worked out by hand. A test builds source and destination buses, puts the destination in a
 * known state, sets gain, pan and layout correction on a BusMix, and lends the fixture's arena for
 * the call. The silent flag steers the result as much as the samples do: a silent source adds
 * nothing, a silent destination is overwritten, and a sounding one is added to.
 */
#include "ContainerTestSupport.h"

#include "engine/containers/BusMixer.h"
#include "utils/render/ScratchArena.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace zeq;
using namespace zeq::test;

namespace
{

// One over the square root of two. Mono enters both stereo sides with this gain, which keeps the
// power: 0.7071 squared, taken twice, is 1. The way back to mono uses the same gain on both sides.
constexpr float root2 = 0.70710677f;

struct MixerTest : ::testing::Test
{
    // GoogleTest builds a new fixture object for each test, so a test starts with an unused arena.
    // The cases looped over inside one test share it.
    ScratchArena arena{4096};
};

} // namespace

TEST_F(MixerTest, MonoIntoStereoAndBack)
{
    TestBus mono(1, 8);
    TestBus stereo(2, 8);
    mono.fill(1.0f);
    stereo.silence(8);
    mixBusInto(BusMix{}, mono.bus, stereo.bus, 8, arena);
    EXPECT_FALSE(stereo.bus.isSilent());
    for (int c = 0; c < 2; ++c)
        EXPECT_FLOAT_EQ(stereo.data[c][3], root2);

    TestBus back(1, 8);
    back.silence(8);
    // Eight values fit the storage the vectors already have, so the channel pointers held by the
    // bus keep leading to these samples.
    stereo.data[0].assign(8, 0.25f);
    stereo.data[1].assign(8, 0.5f);
    mixBusInto(BusMix{}, stereo.bus, back.bus, 8, arena);
    // (0.25 + 0.5) * 0.7071 gives about 0.5303.
    EXPECT_FLOAT_EQ(back.data[0][5], 0.75f * root2);
}

// The conversion's correction first, then the pan law.
TEST_F(MixerTest, MonoPanLawComposesWithTheCorrection)
{
    struct Case
    {
        // The pan position; left and right are the expected gains for a source of 1.0, with the
        // correction already multiplied in.
        float pan;
        float left;
        float right;
    };
    // The side gains are root2 * (1 - s) / 2 and root2 * (1 + s) / 2, where s is the sine of pan
    // times a quarter turn. For pan 0.5, s is 0.7071, which gives about 0.1036 on the left and
    // 0.6036 on the right.
    const Case cases[] = {
        {0.0f, root2 * 0.5f, root2 * 0.5f},
        {1.0f, 0.0f, root2},
        {-1.0f, root2, 0.0f},
        {0.5f, root2 * (1.0f - std::sin(0.25f * 3.14159265f)) * 0.5f, root2 * (1.0f + std::sin(0.25f * 3.14159265f)) * 0.5f},
        {3.0f, 0.0f, root2}, // held to the right end
    };
    for (const Case& c : cases)
    {
        TestBus mono(1, 4);
        TestBus stereo(2, 4);
        mono.fill(2.0f);
        stereo.silence(4);
        BusMix mix;
        mix.panOn = true;
        mix.pan = MixValue::constant(c.pan);
        mixBusInto(mix, mono.bus, stereo.bus, 4, arena);
        EXPECT_NEAR(stereo.data[0][0], 2.0f * c.left, 1e-6f) << c.pan;
        EXPECT_NEAR(stereo.data[1][0], 2.0f * c.right, 1e-6f) << c.pan;
    }
}

TEST_F(MixerTest, StereoBalance)
{
    struct Case
    {
        float pan;
        float left;
        float right;
    };
    // On a stereo source, pan only turns down the side it moves away from and never folds one side
    // into the other. Pan 0.5 leaves the right at 1 and brings the left to 1 - 0.5, so the left
    // target ends at 0.125 + 0.5 = 0.625.
    const Case cases[] = {{0.0f, 1.0f, 1.0f}, {1.0f, 0.0f, 1.0f}, {-1.0f, 1.0f, 0.0f}, {0.5f, 0.5f, 1.0f}, {-0.5f, 1.0f, 0.5f}};
    for (const Case& c : cases)
    {
        TestBus source(2, 4);
        TestBus target(2, 4);
        source.fill(1.0f);
        target.fill(0.125f); // sounding: the mix adds
        BusMix mix;
        mix.panOn = true;
        mix.pan = MixValue::constant(c.pan);
        mixBusInto(mix, source.bus, target.bus, 4, arena);
        EXPECT_NEAR(target.data[0][2], 0.125f + c.left, 1e-6f) << c.pan;
        EXPECT_NEAR(target.data[1][2], 0.125f + c.right, 1e-6f) << c.pan;
    }
}

TEST_F(MixerTest, PerFrameGainAndPan)
{
    TestBus mono(1, 4);
    TestBus stereo(2, 4);
    mono.fill(1.0f);
    stereo.silence(4);
    // One gain and one pan per mixed frame, so a mix that held its first value for the block would
    // fail from frame 1 on.
    const float gains[] = {0.0f, 0.5f, 1.0f, 2.0f};
    const float pans[] = {-1.0f, 0.0f, 1.0f, 0.0f};
    BusMix mix;
    mix.gainOn = true;
    mix.gain = MixValue::frames(gains);
    mix.panOn = true;
    mix.pan = MixValue::frames(pans);
    mixBusInto(mix, mono.bus, stereo.bus, 4, arena);
    // Frame 1 is centred at gain 0.5, giving 0.5 * 0.7071 * 0.5, about 0.1768, on both sides.
    // Frame 2 is hard right at gain 1, so the left is 0 and the right 0.7071. Frame 0 has gain 0,
    // which silences it whatever its pan.
    const float left[] = {0.0f, 0.5f * root2 * 0.5f, 0.0f, 2.0f * root2 * 0.5f};
    const float right[] = {0.0f, 0.5f * root2 * 0.5f, root2, 2.0f * root2 * 0.5f};
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_NEAR(stereo.data[0][i], left[i], 1e-6f) << i;
        EXPECT_NEAR(stereo.data[1][i], right[i], 1e-6f) << i;
    }
    // The arena's memory is given back.
    EXPECT_EQ(arena.getUsedInCurrentBlock(), 0u);
}

TEST_F(MixerTest, SilentSourceAndPairsWithoutMatrix)
{
    TestBus source(2, 4);
    TestBus target(2, 4);
    source.fill(1.0f);
    // silence() raises the flag but leaves the ones in the buffers, so a mix that ignored the flag
    // would be heard in the target.
    source.silence(4);
    target.silence(4);
    mixBusInto(BusMix{}, source.bus, target.bus, 4, arena);
    EXPECT_TRUE(target.bus.isSilent());

    // Ambisonic into stereo has no matrix: nothing happens.
    TestBus ambisonic(14, 4);
    ambisonic.fill(1.0f);
    mixBusInto(BusMix{}, ambisonic.bus, target.bus, 4, arena);
    EXPECT_TRUE(target.bus.isSilent());

    // Equal layouts go channel by channel, even without a matrix.
    TestBus other(14, 4);
    other.silence(4);
    mixBusInto(BusMix{}, ambisonic.bus, other.bus, 4, arena);
    EXPECT_FALSE(other.bus.isSilent());
    EXPECT_FLOAT_EQ(other.data[3][1], 1.0f);
}

// A silent destination is written over its whole length, not added to.
TEST_F(MixerTest, SilentDestinationIsWritten)
{
    TestBus source(1, 8);
    TestBus target(6, 8);
    source.fill(1.0f);
    target.fill(9.0f); // stale
    // The bus is 8 frames long while only 4 are mixed. Frames 4 to 7, and the five channels mono
    // does not reach, must therefore turn from 9 to 0.
    target.silence(8);
    mixBusInto(BusMix{}, source.bus, target.bus, 4, arena);
    EXPECT_FALSE(target.bus.isSilent());
    for (int c = 0; c < 6; ++c)
        for (int i = 0; i < 8; ++i)
            EXPECT_EQ(target.data[c][i], c == 2 && i < 4 ? 1.0f : 0.0f) << c << "/" << i;
}

TEST_F(MixerTest, SurroundFoldDownIntoStereoIgnoresNothingItRoutes)
{
    TestBus source(6, 2);
    TestBus target(2, 2);
    // Powers of two make a sum show which channels went into it. The left expects 1 + 16 and the
    // right 2 + 32, so a stray 4 or 8 from C or LFE would be noticed.
    for (int c = 0; c < 6; ++c)
        source.data[c].assign(2, float(1 << c)); // L 1, R 2, C 4, LFE 8, Ls 16, Rs 32
    target.silence(2);
    BusMix mix;
    mix.gainOn = true;
    mix.gain = MixValue::constant(2.0f);
    mixBusInto(mix, source.bus, target.bus, 2, arena);
    EXPECT_FLOAT_EQ(target.data[0][0], (1.0f + 16.0f) * 0.57735026f * 2.0f);
    EXPECT_FLOAT_EQ(target.data[1][0], (2.0f + 32.0f) * 0.57735026f * 2.0f);
}

// Without the layout correction the pan law alone sets the level: a centred mono source reaches
// each side of a stereo bus at half its level, and at its full level unplaced.
TEST_F(MixerTest, WithoutTheCorrectionThePanLawAloneSetsTheLevel)
{
    struct Case
    {
        bool panOn;
        float pan;
        float left;
        float right;
    };
    // The same curve as with the correction, but without the root2 factor: pan 0.5 gives about
    // 0.1464 and 0.8536, doubled by the gain below. In the last case the pan value is still set,
    // but panOn is false and both sides get the full level.
    const Case cases[] = {
        {true, 0.0f, 0.5f, 0.5f},
        {true, 1.0f, 0.0f, 1.0f},
        {true, -1.0f, 1.0f, 0.0f},
        {true, 0.5f, (1.0f - std::sin(0.25f * 3.14159265f)) * 0.5f,
         (1.0f + std::sin(0.25f * 3.14159265f)) * 0.5f},
        {false, 0.0f, 1.0f, 1.0f},
    };
    for (const Case& c : cases)
    {
        TestBus mono(1, 8);
        TestBus stereo(2, 8);
        mono.fill(1.0f);
        stereo.silence(8);
        BusMix mix;
        mix.panOn = c.panOn;
        mix.pan = MixValue::constant(c.pan);
        mix.gainOn = true;
        mix.gain = MixValue::constant(2.0f);
        mix.layoutCorrection = false;
        mixBusInto(mix, mono.bus, stereo.bus, 8, arena);
        EXPECT_NEAR(stereo.data[0][4], 2.0f * c.left, 1e-6f) << c.pan;
        EXPECT_NEAR(stereo.data[1][4], 2.0f * c.right, 1e-6f) << c.pan;
    }
    // Equal layouts never had a correction: the option changes nothing there.
    TestBus a(2, 8), b(2, 8);
    a.fill(1.0f);
    b.silence(8);
    BusMix plain;
    plain.layoutCorrection = false;
    mixBusInto(plain, a.bus, b.bus, 8, arena);
    EXPECT_FLOAT_EQ(b.data[1][2], 1.0f);
}
