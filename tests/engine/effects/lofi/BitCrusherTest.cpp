/*
 * Checks the BitCrusher effect's quantiser, sample-and-hold, mix, cutoff mapping, cloning and
 * legacy loading against values worked out by hand. Some tests call the static crush function
 * directly; the others build an element by type name, apply parameter values, then construct a
 * BenchRig for a rate, channel count and block limit and render through it. Expected output is
 * computed from the input itself, so most hold tests use a ramp that 24-bit quantising leaves
 * unchanged. The processing state is reached through the element's shared state, which lets tests
 * read filter settings that parameters don't expose.
 */
#include "engine/effects/lofi/BitCrusher.h"
#include "engine/effects/EffectConventions.h"

#include "support/effectbench/EffectBench.h"
#include "utils/render/ScratchArena.h"

#include <gtest/gtest.h>
#include <tinyxml2.h>

#include <cmath>
#include <memory>

using namespace zeq;
using namespace zeqtest;

namespace
{

std::unique_ptr<BasicProcessingElement> crusher(const BenchValues& values = {})
{
    std::unique_ptr<BasicProcessingElement> e = createEffect("BitCrusher");
    // A null element is passed back as it is, so each test asserts the pointer before using it.
    if (e)
        applyValues(*e, values);
    return e;
}

// The cast is unchecked, so the argument has to be a BitCrusher element; for another effect the
// behaviour would be undefined.
BitCrusherState& stateOf(BasicProcessingElement& e)
{
    return static_cast<BitCrusherState&>(*e.getProcessingSharedState());
}

// A ramp of exact non-negative 24-bit values, so the quantiser leaves it alone at 24 bits.
Channels ramp(unsigned channels, unsigned frames)
{
    // Values are multiples of 1/256 below 200/256. Because 7 and 200 share no factor, a channel
    // repeats only after 200 frames, so holding the wrong frame shows up in shorter renders. They
    // stay non-negative because an exact negative level would move up one step.
    Channels c(channels, std::vector<float>(frames));
    for (unsigned k = 0; k < channels; ++k)
        for (unsigned i = 0; i < frames; ++i)
            c[k][i] = static_cast<float>((i * 7 + k * 3) % 200) / 256.0f;
    return c;
}

struct QuantiserCase
{
    float bits;
    float drive;
    float input;
    float expected;
};

TEST(BitCrusher, QuantiserTable)
{
    const QuantiserCase cases[] = {
        // one bit: two levels each side, truncated toward zero, an exact negative level one up
        {1, 0, 0.5f, 0.5f},      {1, 0, 0.99f, 0.5f},    {1, 0, 1.0f, 1.0f},     {1, 0, 0.49f, 0.0f},
        {1, 0, -0.5f, 0.0f},     {1, 0, -0.49f, 0.0f},   {1, 0, -0.51f, -0.5f},  {1, 0, -1.0f, -0.5f},
        // three bits: steps of 1/8
        {3, 0, 0.3f, 0.25f},     {3, 0, -0.3f, -0.25f},  {3, 0, 0.125f, 0.125f}, {3, 0, -0.125f, 0.0f},
        // sixteen bits: multiples of 1/65536
        {16, 0, 0.1f, std::floor(0.1f * 65536.0f) / 65536.0f},
        {16, 0, -0.1f, -std::floor(0.1f * 65536.0f) / 65536.0f},
        // a fractional size is used as it is: 2^2.5 levels
        {2.5f, 0, 0.5f, std::floor(0.5f * std::pow(2.0f, 2.5f)) / std::pow(2.0f, 2.5f)},
        // full drive: m = 19, g = 10
        {1, 1, 0.5f, 0.5f},      {16, 1, 0.1f, 0.41666f},
    };
    for (const QuantiserCase& q : cases)
    {
        // The factor 0.95 keeps 1 - k at 0.05 or more for drives up to 1, so m stays finite: drive
        // 0 gives 0 and drive 1 gives 0.95 / 0.05 = 19.
        const float k = q.drive * 0.95f;
        const float m = k / (1.0f - k);
        EXPECT_NEAR(BitCrusher::crush(q.input, std::pow(2.0f, q.bits), m), q.expected, 1e-4f)
            << q.bits << " bits, drive " << q.drive << ", input " << q.input;
    }
}

TEST(BitCrusher, FarOutOfRangeLevelsBecomeTheLowestInteger)
{
    // The scaled value doesn't fit a 32-bit integer. The result is pinned at -2^31 / 2^24 = -128,
    // negative even though the input is positive.
    EXPECT_EQ(BitCrusher::crush(1e30f, std::pow(2.0f, 24.0f), 0.0f), -2147483648.0f / std::pow(2.0f, 24.0f));
}

// Step 2.5 takes frames 0, 3, 5, 8, 10, ... and holds them in between.
TEST(BitCrusher, HoldsAtAFractionalRateRatio)
{
    // 44100 / 17640 = 2.5, so the n-th sample falls on the first whole frame at or after 2.5 n.
    auto e = crusher({{"EffectiveSampleRate", 17640}, {"BitSize", 24}});
    ASSERT_TRUE(e);
    BenchRig rig(*e, 44100.0f, 2, 64);
    const Channels in = ramp(2, 40);
    const unsigned block[] = {40};
    const Channels out = rig.render(in, block);
    // The final 40 lies past the last frame and never matches.
    const unsigned taken[] = {0, 3, 5, 8, 10, 13, 15, 18, 20, 23, 25, 28, 30, 33, 35, 38, 40};
    for (unsigned c = 0; c < 2; ++c)
    {
        unsigned last = 0;
        for (unsigned j = 0; j < 40; ++j)
        {
            for (unsigned t : taken)
                if (t == j)
                    last = j;
            ASSERT_EQ(out[c][j], in[c][last]) << c << " " << j;
        }
    }
}

// The counter restarts at every call: the first frame of every block is sampled anew.
TEST(BitCrusher, EveryBlockStartsWithANewSample)
{
    // The ratio is 10 but blocks are 4 frames long, so a counter carried across calls would next
    // sample at frame 10. Restarting makes it sample at 0, 4, 8 and so on, which is j - j % 4.
    auto e = crusher({{"EffectiveSampleRate", 4410}, {"BitSize", 24}});
    ASSERT_TRUE(e);
    BenchRig rig(*e, 44100.0f, 1, 64);
    const Channels in = ramp(1, 64);
    const unsigned blocks[] = {4};
    const Channels out = rig.render(in, blocks);
    for (unsigned j = 0; j < 64; ++j)
        ASSERT_EQ(out[0][j], in[0][j - j % 4]) << j;
}

TEST(BitCrusher, DefaultsHoldEverySecondFrameAt16Bits)
{
    auto e = crusher();
    ASSERT_TRUE(e);
    BenchRig rig(*e, 44100.0f, 1, 256);
    const Channels in = benchNoise(1, 256, 5);
    const Channels out = rig.render(in, {});
    for (unsigned j = 0; j < 256; ++j)
    {
        // Pairs line up with even frames only while every render call starts on an even frame,
        // since the hold restarts there.
        const float x = in[0][j - j % 2];
        const float a = x * 65536.0f;
        // Adding 1 after the floor moves negatives toward zero: -2.5 becomes -2, and an exact -3
        // also becomes -2. Scaling by a power of two is exact here, which allows the equality
        // check.
        const float n = std::floor(a) + (a < 0.0f ? 1.0f : 0.0f);
        ASSERT_EQ(out[0][j], n / 65536.0f) << j;
    }
}

TEST(BitCrusher, MixBlendsDryAndWet)
{
    // This element leaves Mix at its default, and the blend formula below holds only if that
    // default is fully wet.
    auto wet = crusher({{"BitSize", 2}});
    auto half = crusher({{"BitSize", 2}, {"Mix", 0.5}});
    ASSERT_TRUE(wet && half);
    BenchRig a(*wet, 48000.0f, 1, 128), b(*half, 48000.0f, 1, 128);
    const Channels in = benchNoise(1, 128, 9);
    const Channels w = a.render(in, {});
    const Channels h = b.render(in, {});
    for (unsigned j = 0; j < 128; ++j)
        ASSERT_NEAR(h[0][j], 0.5f * w[0][j] + 0.5f * in[0][j], 1e-6f) << j;
}

TEST(BitCrusher, CutoffSeamNearZeroAndTheTableEnds)
{
    auto e = crusher();
    ASSERT_TRUE(e);
    BenchRig rig(*e, 44100.0f, 1, 64);
    // The reference is kept across the parameter changes below, so they must update the filter in
    // place rather than replace the state.
    ZeqFilterHelper& f = stateOf(*e).filter;
    applyValues(*e, {{"Cutoff", -0.001}});
    // Very close to zero the cutoff is 0.001 x 22050 = 22.05 Hz, while at -0.0025 the curve (0.995
    // (1 - 0.0025)^2 + 0.005) x 22050 gives about 21940 Hz. The two checks pin both sides of that
    // seam.
    EXPECT_NEAR(f.lowPass.cutoff, 22.05f, 1e-3f);
    applyValues(*e, {{"Cutoff", -0.0025}});
    EXPECT_NEAR(f.lowPass.cutoff, (0.995f * (399.0f / 400.0f) * (399.0f / 400.0f) + 0.005f) * 22050.0f, 0.5f);
    applyValues(*e, {{"Cutoff", -1}});
    EXPECT_NEAR(f.lowPass.cutoff, 110.25f, 1e-2f);
    applyValues(*e, {{"Cutoff", 0.5}});
    // The high-pass points fit 0.3 c^4 times half the rate: 0.5^4 = 0.0625 gives about 413 Hz, and
    // c = 1 gives 6615 Hz.
    EXPECT_NEAR(f.highPass.cutoff, 0.3f * 0.0625f * 22050.0f, 0.05f);
    applyValues(*e, {{"Cutoff", 1}});
    EXPECT_NEAR(f.highPass.cutoff, 6615.0f, 0.05f);
    EXPECT_FLOAT_EQ(*readValue(*e, "Cutoff"), 1.0f);
}

// Each render clone owns its filter: histories and control never cross between clones.
TEST(BitCrusher, TwoClonesRenderDifferentInputsWithoutCrosstalk)
{
    const BenchValues settings{{"Cutoff", -0.3}, {"BitSize", 8}, {"Drive", 0.4}};
    auto e = crusher(settings);
    ASSERT_TRUE(e);
    BenchRig rig(*e, 44100.0f, 2, 64);
    ScratchArena arena(std::size_t(1) << 20);
    // Both clones live in the arena, so it has to outlive them, and they are ended with
    // destroyInArena rather than delete.
    auto* a = static_cast<BitCrusherState*>(stateOf(*e).clone(arena));
    auto* b = static_cast<BitCrusherState*>(stateOf(*e).clone(arena));
    ASSERT_TRUE(a && b);

    // Each reference element hears only one input. Exact equality with it proves that alternating
    // the clones on one rig leaves no trace of the other's history.
    auto refA = crusher(settings), refB = crusher(settings);
    BenchRig rigA(*refA, 44100.0f, 2, 64), rigB(*refB, 44100.0f, 2, 64);
    const Channels x = benchNoise(2, 640, 11);
    const Channels y = benchNoise(2, 640, 12);
    for (unsigned start = 0; start < 640; start += 64)
    {
        Channels cx(2), cy(2);
        for (unsigned c = 0; c < 2; ++c)
        {
            cx[c].assign(x[c].begin() + start, x[c].begin() + start + 64);
            cy[c].assign(y[c].begin() + start, y[c].begin() + start + 64);
        }
        rig.useState(a);
        const Channels outA = rig.render(cx, {});
        rig.useState(b);
        const Channels outB = rig.render(cy, {});
        ASSERT_EQ(outA, rigA.render(cx, {})) << start;
        ASSERT_EQ(outB, rigB.render(cy, {})) << start;
    }
    // The rig lets go of the clones before they are changed and destroyed, so it never holds a
    // dangling state.
    rig.useState(nullptr);
    a->filter.setCutoff(0.7f);
    EXPECT_FLOAT_EQ(b->filter.getControl(), -0.3f);
    EXPECT_FLOAT_EQ(stateOf(*e).filter.getControl(), -0.3f);
    ElementState::destroyInArena(a);
    ElementState::destroyInArena(b);
}

TEST(BitCrusher, ChannelsBeyondTwelvePassUnchanged)
{
    auto e = crusher({{"BitSize", 1}});
    ASSERT_TRUE(e);
    BenchRig rig(*e, 48000.0f, 16, 128); // (layouts 13 and 14 are four-channel ones)
    const Channels in = benchNoise(16, 128, 3);
    const Channels out = rig.render(in, {});
    // Whole channels are compared, so a single changed sample is enough to show that a channel was
    // processed.
    for (unsigned c = 0; c < 12; ++c)
        EXPECT_NE(out[c], in[c]) << c;
    for (unsigned c = 12; c < 16; ++c)
        EXPECT_EQ(out[c], in[c]) << c;
}

TEST(BitCrusher, LegacyDocumentWithoutWetMixGivesFullMix)
{
    // Mix starts at 0.2 so that reading 1.0 afterwards proves the load set it, rather than leaving
    // the old value in place.
    auto e = crusher({{"Mix", 0.2}});
    ASSERT_TRUE(e);
    tinyxml2::XMLDocument doc;
    ASSERT_EQ(doc.Parse(R"(<BitCrusher CutOff="0.25"/>)"), tinyxml2::XML_SUCCESS);
    EXPECT_TRUE(e->readAttributes(*doc.RootElement(), -1));
    EXPECT_DOUBLE_EQ(*readValue(*e, "Mix"), 1.0);
    EXPECT_DOUBLE_EQ(*readValue(*e, "Cutoff"), 0.25);
}

TEST(BitCrusher, AliasesAndTail)
{
    auto e = crusher();
    ASSERT_TRUE(e);
    const unsigned p0 = genericAliasBase();
    EXPECT_EQ(e->toParameterId(p0), BitCrusher::bitSizeId());
    EXPECT_EQ(e->toParameterId(p0 + 1), BitCrusher::effectiveSampleRateId());
    // The effect has five aliases, at offsets 0 to 4, so offset 5 comes back untranslated.
    EXPECT_EQ(e->toParameterId(p0 + 5), p0 + 5);
    BenchRig rig(*e, 48000.0f, 1, 32);
    // The tail is 0.01 s, which is 480 frames at 48000 Hz.
    EXPECT_EQ(e->getTailLength(), 480);
}

} // namespace
