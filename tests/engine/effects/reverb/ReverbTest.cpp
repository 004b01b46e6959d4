/*
 * Pins the comb and all-pass reverbs to exact numbers: line lengths by sample rate, feedback and
 * damping, channel routing, gate timing, tempo sync and pre-delay bounds. A test creates an effect
 * by its type key and mostly puts it in a BenchRig, which fixes the rate, channel count and block
 * size. It then compares rendered audio or reads the element's shared state directly.
 */
#include "engine/effects/reverb/Reverb.h"

#include "support/effectbench/EffectBench.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

using namespace zeq;
using namespace zeqtest;

namespace
{

// The cast is unchecked, so this may be called only for an element whose shared state is a
// ReverbState.
ReverbState& stateOf(BasicProcessingElement& e)
{
    return static_cast<ReverbState&>(*e.getProcessingSharedState());
}

// A null from createEffect is handed back as it is, so that a test can assert on it instead of
// crashing in applyValues.
std::unique_ptr<BasicProcessingElement> reverb(const char* key, const BenchValues& values = {})
{
    std::unique_ptr<BasicProcessingElement> e = createEffect(key);
    if (e)
        applyValues(*e, values);
    return e;
}

struct LengthCase
{
    float rate;
    std::int32_t combLeft[8], combRight[8], allpassLeft[4], allpassRight[4];
};

// One row cannot be made by scaling the other. 1116 * 48000 / 44100 = 1214.69 does give 1214, but
// 463 would give 503 where the table has 505.
const LengthCase lengthCases[] = {
    {44100.0f,
     {1116, 1211, 1277, 1379, 1422, 1514, 1557, 1640},
     {1139, 1188, 1300, 1356, 1445, 1491, 1579, 1616},
     {556, 463, 341, 248},
     {579, 441, 364, 225}},
    {48000.0f,
     {1214, 1318, 1389, 1500, 1547, 1647, 1694, 1785},
     {1239, 1293, 1414, 1475, 1572, 1622, 1719, 1759},
     {605, 505, 371, 269},
     {630, 480, 396, 244}},
};

TEST(CombReverb, BufferLengthsPerRate)
{
    for (const LengthCase& c : lengthCases)
    {
        auto e = reverb("PlainReverb");
        ASSERT_TRUE(e);
        BenchRig rig(*e, c.rate, 2, 256);
        ReverbState& s = stateOf(*e);
        for (int k = 0; k < 8; ++k)
        {
            EXPECT_EQ(s.combs[k].buffers.lengthLeft, c.combLeft[k]) << c.rate << " comb " << k;
            EXPECT_EQ(s.combs[k].buffers.lengthRight, c.combRight[k]) << c.rate << " comb " << k;
        }
        for (int k = 0; k < 4; ++k)
        {
            EXPECT_EQ(s.allpasses[k].buffers.lengthLeft, c.allpassLeft[k]) << c.rate << " all-pass " << k;
            EXPECT_EQ(s.allpasses[k].buffers.lengthRight, c.allpassRight[k]) << c.rate << " all-pass " << k;
            EXPECT_EQ(s.allpasses[k].feedback, 0.5f);
        }
    }
}

TEST(CombReverb, FeedbackAndDampingFollowTheControls)
{
    struct Case
    {
        // d is 0.4 times the damping control, so 0.5 gives 0.2 and 1 gives 0.4. Feedback runs from
        // 0.7 to 0.98, but not in a straight line: that would give 0.7 + 0.28 * 2 / 10 = 0.756 for
        // a decay of 2.
        float decay, damp, feedback, d;
    } cases[] = {{0.0f, 0.0f, 0.7f, 0.0f}, {2.0f, 0.5f, 0.8252198f, 0.2f}, {10.0f, 1.0f, 0.98f, 0.4f}};
    for (const Case& c : cases)
    {
        auto e = reverb("PlainReverb", {{"DecayTime", c.decay}, {"HighDamp", c.damp}});
        ASSERT_TRUE(e);
        for (const ReverbComb& comb : stateOf(*e).combs)
        {
            EXPECT_NEAR(comb.feedback, c.feedback, 1e-6f) << c.decay;
            EXPECT_NEAR(comb.damp1, c.d, 1e-7f);
            EXPECT_NEAR(comb.damp2, 1.0f - c.d, 1e-7f);
        }
    }
}

// The wet sides by layout: mono takes both sides, a stereo pair one each, surround layouts the
// front and rear pairs, the other channels only their dry share.
TEST(CombReverb, WetChannelsByLayout)
{
    // With six to eight channels the rear pair is 4 and 5, with twelve it is 5 and 6.
    struct Case
    {
        unsigned channels;
        std::vector<unsigned> wet, silent;
    } cases[] = {{1, {0}, {}},
                 {2, {0, 1}, {}},
                 {4, {0, 1, 2, 3}, {}},
                 {6, {0, 1, 4, 5}, {2, 3}},
                 {7, {0, 1, 4, 5}, {2, 3, 6}},
                 {8, {0, 1, 4, 5}, {2, 3, 6, 7}},
                 {12, {0, 1, 5, 6}, {2, 3, 4, 7, 8, 9, 10, 11}}};
    for (const Case& c : cases)
    {
        auto e = reverb("PlainReverb", {{"Mix", 1}});
        ASSERT_TRUE(e);
        BenchRig rig(*e, 48000.0f, c.channels, 256);
        // At Mix 1 the dry share is zero, so a channel without reverb must be exactly silent. The
        // 4000 frames outlast the longest comb at this rate, 1785 frames.
        const Channels out = rig.render(benchImpulse(c.channels, 4000), {});
        for (unsigned ch : c.wet)
        {
            double energy = 0.0;
            for (float v : out[ch])
                energy += double(v) * v;
            EXPECT_GT(energy, 1e-8) << c.channels << " ch " << ch;
        }
        for (unsigned ch : c.silent)
            for (float v : out[ch])
                ASSERT_EQ(v, 0.0f) << c.channels << " ch " << ch;
    }
    // Different tunings per side: the same input gives two different outputs.
    auto e = reverb("PlainReverb", {{"Mix", 1}});
    BenchRig rig(*e, 48000.0f, 2, 256);
    const Channels out = rig.render(benchImpulse(2, 4000), {});
    EXPECT_NE(out[0], out[1]);
}

TEST(CombReverb, MonoTakesBothSides)
{
    auto mono = reverb("PlainReverb", {{"Mix", 1}});
    auto stereo = reverb("PlainReverb", {{"Mix", 1}});
    BenchRig a(*mono, 44100.0f, 1, 256);
    BenchRig b(*stereo, 44100.0f, 2, 256);
    const Channels m = a.render(benchImpulse(1, 3000), {});
    const Channels s = b.render(benchImpulse(2, 3000), {});
    for (unsigned i = 0; i < 3000; ++i)
        ASSERT_NEAR(m[0][i], s[0][i] + s[1][i], 1e-6f) << i;
}

TEST(CombReverb, UnsupportedLayoutsPassThroughAndMixZeroIsDry)
{
    for (unsigned channels : {3u, 5u})
    {
        auto e = reverb("GateReverb");
        BenchRig rig(*e, 48000.0f, channels, 256);
        const Channels in = benchNoise(channels, 2000, 3);
        EXPECT_EQ(rig.render(in, {}), in) << channels;
    }
    for (const char* key : {"PlainReverb", "FilteredReverb", "DelayedReverb", "GateReverb"})
    {
        auto e = reverb(key, {{"Mix", 0}});
        BenchRig rig(*e, 48000.0f, 2, 256);
        const Channels in = benchNoise(2, 2000, 4);
        EXPECT_EQ(rig.render(in, {}), in) << key;
    }
}

// A click through the gate reverb at 48 kHz: open at rest, retriggered one pre-delay later, held
// for 32 + 19200 frames, then closed over 32 frames.
TEST(CombReverb, GateEnvelope)
{
    auto e = reverb("GateReverb", {{"PreDelay", 0.01}, {"GateTime", 0.4}, {"Mix", 1}});
    ASSERT_TRUE(e);
    // Blocks of one frame let the test read the gate gain after each single frame.
    BenchRig rig(*e, 48000.0f, 2, 1);
    ReverbState& s = stateOf(*e);
    Channels in = benchSilence(2, 1);
    const unsigned pre = 480;
    std::vector<float> gains;
    for (unsigned i = 0; i < pre + 32 + 19200 + 64; ++i)
    {
        in[0][0] = in[1][0] = i == 0 ? 0.5f : 0.0f;
        rig.render(in, {});
        gains.push_back(s.gateGain);
    }
    for (unsigned i = 0; i < pre + 32 + 19200 - 1; ++i)
        ASSERT_EQ(gains[i], 1.0f) << i;
    // This is 480 + 32 + 19200 - 1 = 19711. From here the gain falls by 1/32 a frame: 16 frames
    // later it is 1 - 16/32 = 0.5, and after 32 it is 0.
    const unsigned closing = pre + 32 + 19200 - 1;
    EXPECT_NEAR(gains[closing + 16], 0.5f, 1e-5f);
    EXPECT_NEAR(gains[closing + 32], 0.0f, 1e-6f);
    EXPECT_EQ(gains.back(), 0.0f);
}

TEST(CombReverb, SyncSwitchConvertsBothTimes)
{
    auto e = reverb("GateReverb", {{"PreDelay", 0.05}, {"GateTime", 0.4}});
    ASSERT_TRUE(e);
    e->setBoolParameter(e->getParameterIdByName("SyncToHost"), true);
    // Switching to sync snaps to note values, so switching back does not restore the old times:
    // 0.05 becomes 3/32 and returns as about 0.046875, and 0.4 becomes 0.75 and returns as about
    // 0.375.
    EXPECT_NEAR(*readValue(*e, "PreDelay"), 3.0 / 32.0, 1e-7);
    EXPECT_NEAR(*readValue(*e, "GateTime"), 0.75, 1e-7);
    e->setBoolParameter(e->getParameterIdByName("SyncToHost"), false);
    EXPECT_NEAR(*readValue(*e, "PreDelay"), 0.046874996, 1e-7);
    EXPECT_NEAR(*readValue(*e, "GateTime"), 0.37499997, 1e-7);
}

// Re-prepared at a higher rate with the longest pre-delay, the reads stay in the new lines.
TEST(CombReverb, HigherRateKeepsPreDelayInsideItsLines)
{
    for (const char* key : {"DelayedReverb", "GateReverb"})
    {
        auto e = reverb(key, {{"PreDelay", 2}, {"Mix", 1}});
        ASSERT_TRUE(e);
        {
            BenchRig low(*e, 44100.0f, 2, 256);
            low.render(benchNoise(2, 1000, 5), {});
        }
        BenchRig high(*e, 96000.0f, 2, 256);
        ASSERT_EQ(stateOf(*e).preDelayLines[0]->length, 192000);
        // The run is longer than the 2 * 96000 = 192000 frames of a line, so it goes past the
        // line's end.
        const Channels out = high.render(benchImpulse(2, 200000), {});
        float peak = 0.0f;
        EXPECT_TRUE(allFinite(out, peak));
        EXPECT_EQ(stateOf(*e).preDelaySamples, 192000.0f);
    }
}

} // namespace
