/*
 * Runs the transient designer through a bench rig and checks both what it renders and the
 * per-channel follower records inside its state. Parameters are set on the element, the rig then
 * prepares it for a rate, a channel count and a block size, and rendering advances the followers.
 * Where a test looks inside, it reads the element's shared state after the rig exists, so the
 * coefficients belong to the rig's rate. The later tests add a state built by hand in an arena and
 * a clone, both destroyed by hand.
 */
#include "engine/effects/modulation/TransientDesignerFX.h"

#include "support/effectbench/EffectBench.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace zeq;
using namespace zeqtest;

namespace
{

using State = TransientDesignerFX::State;

// The cast is unchecked, so the element must hold this state type. The result refers to the live
// state: values read after a render are the ones that render left behind.
State& stateOf(TransientDesignerFX& t)
{
    return static_cast<State&>(*t.getProcessingSharedState());
}

TEST(TransientDesigner, WithoutAmountsOnlyTheOutputGainActs)
{
    // Linear gains follow 10^(dB/20): -20 dB gives 0.1 and 6 dB gives 1.9952623.
    const struct
    {
        float db;
        float gain;
    } cases[] = {{0.0f, 1.0f}, {-20.0f, 0.1f}, {6.0f, 1.9952623f}, {-6.0f, 0.5011872f}};
    for (const auto& c : cases)
    {
        TransientDesignerFX t;
        t.setFloatParameter(TransientDesignerFX::outputGainId(), c.db);
        BenchRig rig(t, 48000.0f, 2, 512);
        const Channels in = benchNoise(2, 3000, 1);
        const Channels out = rig.render(in, {});
        // The comparison starts at frame 0, so a gain that ramped up to its setting would fail
        // here.
        for (unsigned ch = 0; ch < 2; ++ch)
            for (unsigned i = 0; i < 3000; ++i)
                ASSERT_NEAR(out[ch][i], in[ch][i] * c.gain, 1e-6f) << c.db << " dB";
    }
}

TEST(TransientDesigner, FollowersAreSetForTheRate)
{
    TransientDesignerFX t;
    BenchRig rig(t, 48000.0f, 2, 64);
    ASSERT_EQ(stateOf(t).channels.size(), 2u);
    const TransientChannel& c = stateOf(t).channels[1];
    const float fs = 48000.0f;
    // The exponent is -45.8 at 48 kHz, so the exponential vanishes beside 1 in float and the
    // coefficient is 1: this follower reaches a rising input in one frame.
    EXPECT_FLOAT_EQ(c.followers[0].attack, 1.0f - std::exp(-2199999.75f / fs));
    // Coefficients are 1 - exp(-2.2 / (seconds * fs)). Here 2.2 / 22 is 100 ms, and the slow
    // release below, 2.2 / 2.2, is 1 s, ten times as long.
    EXPECT_FLOAT_EQ(c.followers[0].release, 1.0f - std::exp(-22.0f / fs));
    EXPECT_FLOAT_EQ(c.followers[0].slowRelease, 1.0f - std::exp(-2.2f / fs));
    // 2.2 / 55 is 0.04 s, which agrees with the 40 ms checked next.
    EXPECT_FLOAT_EQ(c.followers[1].attack, 1.0f - std::exp(-55.0f / fs));
    EXPECT_FLOAT_EQ(c.followers[1].attackMs, 40.0f);
    // 2.2 / 4.4 is the 500 ms checked below; the slow release is again ten times that, 5 s.
    EXPECT_FLOAT_EQ(c.followers[3].release, 1.0f - std::exp(-4.4f / fs));
    EXPECT_FLOAT_EQ(c.followers[3].slowRelease, 1.0f - std::exp(-0.44f / fs));
    EXPECT_FLOAT_EQ(c.followers[3].releaseMs, 500.0f);

    // A record made anew: 5 ms and 130 ms at 44.1 kHz, amounts 1.
    const TransientChannel fresh;
    // 5 ms at 44.1 kHz is 220.5 samples, so the coefficient is about 0.0099.
    EXPECT_FLOAT_EQ(fresh.followers[2].attack, 1.0f - std::exp(-2.2f / (5.0f * 0.001f * 44100.0f)));
    EXPECT_FLOAT_EQ(fresh.followers[2].release, 1.0f - std::exp(-2.2f / (130.0f * 0.001f * 44100.0f)));
    EXPECT_FLOAT_EQ(fresh.attackAmount, 1.0f);
}

TEST(TransientDesigner, AttackAmountShapesTheOnset)
{
    const float fs = 48000.0f;
    const unsigned onset = 1000;
    Channels in = benchSilence(1, 48000);
    for (unsigned i = onset; i < in[0].size(); ++i)
        in[0][i] = 0.5f;
    for (float amount : {15.0f, -15.0f})
    {
        TransientDesignerFX t;
        t.setFloatParameter(TransientDesignerFX::attackGainId(), amount);
        BenchRig rig(t, fs, 1, 512);
        const Channels out = rig.render(in, {});
        // 5 ms is 240 frames, so this reads frame 1240, while the followers still disagree about
        // the step.
        const float early = out[0][onset + static_cast<unsigned>(0.005f * fs)];
        if (amount > 0.0f)
            EXPECT_GT(early, 0.55f);
        else
            EXPECT_LT(early, 0.45f);
        EXPECT_NEAR(out[0].back(), 0.5f, 1e-3f) << "the gain returns to 1 once the followers meet";
    }
}

TEST(TransientDesigner, SustainAmountLengthensOrShortensTheDecay)
{
    const float fs = 48000.0f;
    Channels in = benchSilence(1, 24000);
    for (unsigned i = 0; i < in[0].size(); ++i)
    {
        const double t = i / static_cast<double>(fs);
        // Full level for 4800 frames (0.1 s), then a fall by a factor of e every 30 ms.
        const double envelope = i < 4800 ? 1.0 : std::exp(-(t - 0.1) / 0.03);
        in[0][i] = static_cast<float>(0.5 * envelope * std::sin(6.283185307179586 * 220.0 * t));
    }
    // A fresh effect per call keeps the followers of one amount from colouring the next.
    auto tailEnergy = [&](float amount)
    {
        TransientDesignerFX t;
        t.setFloatParameter(TransientDesignerFX::sustainGainId(), amount);
        BenchRig rig(t, fs, 1, 512);
        const Channels out = rig.render(in, {});
        double e = 0.0;
        // Frame 7200 is 50 ms into the fall, where the envelope is down to about 0.19; the steady
        // part would otherwise swamp the sum.
        for (unsigned i = 7200; i < out[0].size(); ++i)
            e += out[0][i] * out[0][i];
        return e;
    };
    const double plain = tailEnergy(0.0f);
    // The factor 1.2 in energy is about 0.8 dB, enough to rule out rounding as the cause.
    EXPECT_GT(tailEnergy(24.0f), plain * 1.2);
    EXPECT_LT(tailEnergy(-24.0f), plain / 1.2);
}

TEST(TransientDesigner, EachChannelHasItsOwnRecord)
{
    TransientDesignerFX t;
    t.setFloatParameter(TransientDesignerFX::attackGainId(), 10.0f);
    BenchRig rig(t, 48000.0f, 2, 512);
    Channels in = benchSilence(2, 2000);
    in[1] = benchNoise(1, 2000, 3)[0];
    const Channels out = rig.render(in, {});
    EXPECT_EQ(out[0], in[0]);
    // Silence times any finite gain is still silence, so the output alone can't show separate
    // records. A shared follower would have risen with the noise on channel 1.
    EXPECT_EQ(stateOf(t).channels[0].followers[0].output, 0.0f);
    EXPECT_GT(stateOf(t).channels[1].followers[0].output, 0.0f);
    EXPECT_FLOAT_EQ(stateOf(t).channels[1].attackAmount, 10.0f);
    // Reset clears the detectors, not their settings.
    const float attack = stateOf(t).channels[1].followers[1].attack;
    stateOf(t).reset();
    EXPECT_EQ(stateOf(t).channels[1].followers[0].output, 0.0f);
    EXPECT_EQ(stateOf(t).channels[1].followers[1].second, 0.0f);
    EXPECT_EQ(stateOf(t).channels[1].followers[1].attack, attack);
}

TEST(TransientDesigner, ChannelsAddedAfterPreparationPassUntouched)
{
    TransientDesignerFX t;
    t.setFloatParameter(TransientDesignerFX::attackGainId(), 15.0f);
    t.setFloatParameter(TransientDesignerFX::outputGainId(), -6.0f);
    BenchRig rig(t, 48000.0f, 2, 512);
    ScratchArena arena(1 << 20);
    auto* state = dynamic_cast<ProcessingElementState*>(t.createState(arena));
    ASSERT_NE(state, nullptr);
    ASSERT_EQ(static_cast<State*>(state)->channels.size(), 2u);
    // The state keeps records for the two channels it was made for, while the rig now feeds it
    // twelve.
    rig.setWidth(12);
    rig.useState(state);
    const Channels in = benchNoise(12, 3000, 4);
    const Channels out = rig.render(in, {});
    float peak = 0.0f;
    EXPECT_TRUE(allFinite(out, peak));
    // Channel 1 must change, otherwise the untouched channels below would prove nothing.
    EXPECT_NE(out[1], in[1]);
    // Exact equality also shows that the -6 dB output gain is not applied to channels without a
    // record.
    for (unsigned c = 2; c < 12; ++c)
        EXPECT_EQ(out[c], in[c]) << c;
    // The rig must let go of the state before it is destroyed, and the arena goes out of scope
    // before the rig does.
    rig.useState(nullptr);
    ElementState::destroyInArena(state);
}

TEST(TransientDesigner, AClonesCopiesTheRecords)
{
    TransientDesignerFX t;
    BenchRig rig(t, 48000.0f, 2, 512);
    // Noise moves the followers off their cleared values, so the copy has something to carry.
    rig.render(benchNoise(2, 500, 5), {});
    ScratchArena arena(1 << 16);
    auto* clone = static_cast<State*>(stateOf(t).clone(arena));
    ASSERT_NE(clone, nullptr);
    ASSERT_EQ(clone->channels.size(), 2u);
    EXPECT_NE(clone->channels.data(), stateOf(t).channels.data());
    EXPECT_EQ(clone->channels[1].followers[3].first, stateOf(t).channels[1].followers[3].first);
    // Writing to the clone and reading the source shows that the two don't share storage.
    clone->channels[1].followers[3].first = 42.0f;
    EXPECT_NE(stateOf(t).channels[1].followers[3].first, 42.0f);
    ElementState::destroyInArena(clone);
}

} // namespace
