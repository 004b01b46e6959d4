/*
 * Tests the older rotary model from its tables up to its rendered sound. The image source lists
 * and cabinet measures are checked directly, without any audio. The other tests render noise
 * through a BenchRig and compare channels, or read speeds and directions out of the element's
 * state. That state is changed only by rendering, so after new values are applied a test renders
 * again before it looks at the result.
 */
#include "engine/effects/modulation/Rotary.h"

#include "support/effectbench/EffectBench.h"
#include "utils/render/ScratchArena.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

using namespace zeq;
using namespace zeqtest;

namespace
{

// The reference is into the element's own state, so it shows later renders too, but must not be
// used after the element is gone.
Rotary::State& stateOf(Rotary& e)
{
    return static_cast<Rotary::State&>(*e.getSharedState());
}

// Builds a new element each time, so two calls start from the same state and their outputs can be
// compared sample by sample. An empty value list keeps the values the element is constructed with.
Channels renderRotary(const BenchValues& values, unsigned width, const Channels& in)
{
    Rotary e;
    applyValues(e, values);
    BenchRig rig(e, 44100.0f, width, 512);
    return rig.render(in, {});
}

TEST(RotaryLegacy, ImageListsPerOrderAndMicrophone)
{
    // Indexed by order. The counts fit the triples with |a| + |b| + |c| up to the order, cut by
    // the rule of one microphone. Order 1 has seven such triples; microphone 0 drops (-1, 0, 0)
    // and (0, -1, 0), which leaves five.
    const std::size_t counts[4] = {1, 5, 16, 38};
    for (int o = 0; o < 4; ++o)
    {
        ASSERT_EQ(Rotary::imageSources(o, 0).size(), counts[o]) << o;
        ASSERT_EQ(Rotary::imageSources(o, 1).size(), counts[o]) << o;
        for (const ImageTriple& t : Rotary::imageSources(o, 0))
            EXPECT_GE(t.a + t.b, 0);
        // Microphone 1 cuts along the other diagonal, a <= b. Triples such as (0, 0, 0) pass both
        // rules and stand in both lists.
        for (const ImageTriple& t : Rotary::imageSources(o, 1))
            EXPECT_LE(t.a, t.b);
    }
    // a ascending, then b, then c: (0, 0, -1) is the first image of order 1 that microphone 0 keeps,
    // (-1, 0, 0) the first that microphone 1 keeps.
    const ImageTriple first0 = Rotary::imageSources(1, 0)[0];
    EXPECT_EQ(first0.a, 0);
    EXPECT_EQ(first0.b, 0);
    EXPECT_EQ(first0.c, -1);
    const ImageTriple first1 = Rotary::imageSources(1, 1)[0];
    EXPECT_EQ(first1.a, -1);
    EXPECT_EQ(first1.b, 0);
}

TEST(RotaryLegacy, CabinetTableRowByRow)
{
    struct Row
    {
        const char* name;
        double width, height, depth, rotorRadius;
    };
    // The order counts, because Model picks by index and the rows are compared by position. The
    // first radius is 0.8 times the half diagonal of width and depth; in the other rows it is half
    // the depth, as 0.5334 / 2 = 0.2667.
    const Row rows[] = {
        {"122", 0.7366, 1.0414, 0.5207, 0.8 * std::hypot(0.3683, 0.26035)},
        {"145", 0.7112, 0.8382, 0.5334, 0.2667},
        {"30", 0.66, 1.52, 0.506, 0.253},
        {"722", 0.7874, 1.0668, 0.5334, 0.2667},
        {"760", 0.7112, 1.0922, 0.5842, 0.2921},
        {"950", 0.9144, 1.7272, 0.5842, 0.2921},
        {"16", 0.5334, 0.7366, 0.3556, 0.1778},
    };
    const auto& c = rotaryCabinets();
    // Fatal, so that a table of another length is never indexed past the end of either list.
    ASSERT_EQ(c.size(), std::size(rows));
    for (std::size_t i = 0; i < c.size(); ++i)
    {
        EXPECT_STREQ(c[i].name, rows[i].name);
        EXPECT_EQ(c[i].width, rows[i].width) << rows[i].name;
        EXPECT_EQ(c[i].height, rows[i].height) << rows[i].name;
        EXPECT_EQ(c[i].depth, rows[i].depth) << rows[i].name;
        EXPECT_EQ(c[i].rotorRadius, rows[i].rotorRadius) << rows[i].name;
    }
    // The first rotor radius, computed at load: about 0.36082.
    EXPECT_NEAR(c[0].rotorRadius, 0.36082307, 1e-8);
}

TEST(RotaryLegacy, CabinetTableDiffersFromTheLargerModels)
{
    const auto& c = rotaryCabinets();
    EXPECT_STREQ(c[0].name, "122");
    EXPECT_DOUBLE_EQ(c[0].width, 0.7366);
    EXPECT_DOUBLE_EQ(c[0].height, 1.0414);
    EXPECT_DOUBLE_EQ(c[0].depth, 0.5207);
    EXPECT_NEAR(c[0].rotorRadius, 0.36082307, 1e-8);
    EXPECT_DOUBLE_EQ(c[1].rotorRadius, 0.2667);
    EXPECT_DOUBLE_EQ(c[6].height, 0.7366);
    EXPECT_DOUBLE_EQ(c[6].rotorRadius, 0.1778);
    EXPECT_NE(c[0].width, rotary2Cabinets()[0].width);
}

// At 0 degrees both microphones stand at one point: the drum and the box are heard alike. The
// horn is not: each microphone keeps its own half of the image sources.
TEST(RotaryLegacy, MicAngleZeroGivesEqualChannels)
{
    // The horn is silenced because its image lists differ between the microphones even at one
    // point. What is left must then match bit for bit.
    const Channels out = renderRotary({{"MicAngle", 0}, {"HornVolume", 0}}, 2, benchNoise(2, 8192, 50));
    EXPECT_EQ(out[0], out[1]);
    const Channels wide = renderRotary({}, 2, benchNoise(2, 8192, 50));
    EXPECT_NE(wide[0], wide[1]);
}

// A stereo input is summed and scaled by 1/sqrt(2): (sqrt 2 x, 0) drives the model as x does on a
// mono bus, whose one output is microphone 0's.
TEST(RotaryLegacy, AMonoBusGivesMicrophoneZeroAndAThirdChannelIsLeftAlone)
{
    const Channels x = benchNoise(1, 4096, 51);
    Channels scaled = {x[0], std::vector<float>(4096, 0.0f)};
    // Undoes the downmix in advance: (sqrt 2 x + 0) / sqrt 2 is x again. The trip through two
    // roundings is why the comparison below allows 1e-4.
    for (float& v : scaled[0])
        v *= std::sqrt(2.0f);
    const Channels mono = renderRotary({}, 1, x);
    const Channels stereo = renderRotary({}, 2, scaled);
    for (unsigned i = 0; i < 4096; ++i)
        ASSERT_NEAR(mono[0][i], stereo[0][i], 1e-4f) << i;
    const Channels in3 = benchNoise(3, 4096, 52);
    const Channels three = renderRotary({}, 3, in3);
    // The same first two channels without the third, to show that the extra one neither changes
    // nor enters the mix.
    const Channels two = renderRotary({}, 2, {in3[0], in3[1]});
    EXPECT_EQ(three[2], in3[2]);
    EXPECT_EQ(three[0], two[0]);
    EXPECT_EQ(three[1], two[1]);
}

// Moves the model on by a number of frames and drops the sound. The noise has one channel, so the
// rig must be built for a mono bus.
void run(BenchRig& rig, unsigned frames)
{
    rig.render(benchNoise(1, frames, 53), {});
}

TEST(RotaryLegacy, RotorsCoastAndSpinUpWithTheirTimeConstants)
{
    Rotary e;
    applyValues(e, {{"SpeedMode", 0}});
    BenchRig rig(e, 44100.0f, 1, 64);
    run(rig, 640);
    Rotary::State& s = stateOf(e);
    // Braked from the first frame, the horn has never turned, which gives the formula below a
    // start from exactly zero.
    EXPECT_EQ(s.hornSpeed, 0.0f);
    applyValues(e, {{"SpeedMode", 2}});
    run(rig, 22016); // 344 sub-blocks, 0.4992 s
    // Speeds move once per 64 frames, so times in seconds turn into counts at 689.06 sub-blocks
    // per second.
    const double blocks = 44100.0 / 64.0;
    // The time constant uses base 3: after one of them a third of the gap is left. Here 344 of
    // 344.5 sub-blocks bring the horn to about 4.53 of 6.8.
    EXPECT_NEAR(s.hornSpeed, 6.8 * (1.0 - std::pow(3.0, -344.0 / (blocks * 0.5))), 2e-3);
    Rotary f;
    applyValues(f, {{"SpeedMode", 2}});
    BenchRig rigF(f, 44100.0f, 1, 64);
    const unsigned drumBlocks = 940; // about 15/11 s
    run(rigF, drumBlocks * 64);
    // The negative target means that the drum turns against the horn. After 940 sub-blocks, just
    // over one constant of 15/11 s, it is at about -4.08.
    EXPECT_NEAR(stateOf(f).drumSpeed, -6.12 * (1.0 - std::pow(3.0, -static_cast<double>(drumBlocks) / (blocks * 15.0 / 11.0))), 2e-3);
    applyValues(f, {{"SpeedMode", 0}});
    // Copied before the next render overwrites it. The horn stands near 6.46 here and falls to
    // about 2.15, since it coasts down with the 15/11 s constant and not the 0.5 s it speeds up
    // with.
    const float before = stateOf(f).hornSpeed;
    run(rigF, drumBlocks * 64);
    EXPECT_NEAR(stateOf(f).hornSpeed, before * std::pow(3.0, -static_cast<double>(drumBlocks) / (blocks * 15.0 / 11.0)), 2e-3);
}

TEST(RotaryLegacy, TheHornFreezesAtVolumeZero)
{
    Rotary e;
    BenchRig rig(e, 44100.0f, 2, 64);
    rig.render(benchNoise(2, 4410, 54), {});
    applyValues(e, {{"HornVolume", 0}});
    // One sub-block with the new volume comes before the snapshot, so the setting has taken effect
    // by then. The 8820 frames that follow are 0.2 s, long enough for a moving horn to show.
    rig.render(benchNoise(2, 64, 55), {});
    // A copy, not a reference, or it would follow the state and compare equal to itself.
    const Vec3 frozen = stateOf(e).hornDirection;
    rig.render(benchNoise(2, 8820, 56), {});
    EXPECT_EQ(stateOf(e).hornDirection.x, frozen.x);
    applyValues(e, {{"HornVolume", 1}});
    rig.render(benchNoise(2, 640, 57), {});
    EXPECT_NE(stateOf(e).hornDirection.x, frozen.x);
}

TEST(RotaryLegacy, HornResponsesLoadAtTheirRatesOnly)
{
    Rotary e;
    BenchRig rig(e, 44100.0f, 2, 64);
    EXPECT_EQ(stateOf(e).hornA->getTapCount(), 100u);
    EXPECT_EQ(stateOf(e).hornB->getTapCount(), 300u);
    Rotary f;
    BenchRig rig22(f, 22050.0f, 2, 64);
    // There is no horn set for 22050, so the filter stays without taps. The render below must
    // still give finite and audible output.
    EXPECT_EQ(stateOf(f).hornA->getTapCount(), 0u);
    float peak = 0.0f;
    EXPECT_TRUE(allFinite(rig22.render(benchNoise(2, 4096, 58), {}), peak));
    EXPECT_GT(peak, 0.01f);
}

TEST(RotaryLegacy, ClonesCopyTheLines)
{
    Rotary e;
    BenchRig rig(e, 48000.0f, 2, 256);
    rig.render(benchNoise(2, 4096, 59), {});
    Rotary::State& s = stateOf(e);
    ScratchArena arena(1 << 22);
    auto* c = static_cast<Rotary::State*>(s.clone(arena));
    ASSERT_NE(c, nullptr);
    // Different addresses first, then equal contents: together they show a true copy, where equal
    // contents alone could also come from a shared buffer.
    EXPECT_NE(c->boxLines[3].line.getData(), s.boxLines[3].line.getData());
    for (std::uint32_t i = 0; i < s.boxLines[3].line.getBufferSize(); ++i)
        ASSERT_EQ(c->boxLines[3].line.getData()[i], s.boxLines[3].line.getData()[i]);
    EXPECT_EQ(c->hornSpeed, s.hornSpeed);
    // The smoothed image values go along too, so the clone carries on from the same gains as its
    // source.
    EXPECT_EQ(c->previous[0][2].gain, s.previous[0][2].gain);
    ElementState::destroyInArena(c);
}

} // namespace
