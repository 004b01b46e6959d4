/*
 * Checks the delay at three levels: the constants derived from its parameters, the static shaping
 * curve, and whole renders of impulses, noise and silence. Setters and the rig's preparation write
 * those constants into the shared state, which the tests read directly through stateOf. Expected
 * delays are the time in samples plus one, so 200 ms at 44100 Hz is 8821. Several tests start from
 * the defaults, a 200 ms delay and a trash of 0.25, and their numbers change if the defaults do.
 */
#include "engine/effects/delay/Buzz.h"

#include "support/effectbench/EffectBench.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace zeq;
using namespace zeqtest;

namespace
{

// Returns the live state, not a copy, so a reference taken once shows the effect of later setters.
// The cast is unchecked and holds because the argument is a Buzz.
BuzzState& stateOf(Buzz& b)
{
    return static_cast<BuzzState&>(*b.getSharedState());
}

TEST(Buzz, DefaultsAt44100)
{
    Buzz b;
    BenchRig rig(b, 44100.0f, 2, 256);
    BuzzState& s = stateOf(b);
    ASSERT_EQ(s.targetDelays.size(), 2u);
    EXPECT_FLOAT_EQ(s.targetDelays[0], 8821.0f);
    EXPECT_FLOAT_EQ(s.currentDelays[1], 8821.0f);
    EXPECT_EQ(s.writePositions[0], 8821);
    // The wow depth is 0.1 ms (0.0001 x 44100 = 4.41 samples) and its rate 2 Hz. The glide
    // coefficient is 3^(-1/4410): after 0.1 s a third of the distance is left. The buffer holds
    // four seconds plus one sample.
    EXPECT_NEAR(s.wowDepthSamples, 4.41f, 1e-5f);
    EXPECT_NEAR(s.wowIncrement, 2.0 * M_PI * 2.0 / 44100.0, 1e-9);
    EXPECT_NEAR(s.glideCoefficient, 0.99975091f, 1e-7f);
    EXPECT_EQ(s.delayBuffers[0].size(), 176401u);
    // The loop low-pass is the 5500 Hz, Q 0.38 design: unity at DC.
    IIRFilter& f = *s.loopFilters[0];
    float y = 0.0f;
    for (int i = 0; i < 20000; ++i)
        y = f.processSample(1.0f);
    EXPECT_NEAR(y, 1.0f, 1e-4f);
}

TEST(Buzz, ShaperConstantsAtTrashAQuarter)
{
    Buzz b;
    BuzzState& s = stateOf(b);
    EXPECT_FLOAT_EQ(s.k0, 0.385f);
    // Each n is sin(k x pi / 2) for its k, the divisor that brings the sine curve back to 1 at
    // full scale: sin(0.385 x pi / 2) = 0.56856. The gain e1 is 1.8 dB times the trash, so 0.45 dB
    // here.
    EXPECT_NEAR(s.n0, 0.5685619f, 1e-6f);
    EXPECT_FLOAT_EQ(s.k1, 0.1625f);
    EXPECT_NEAR(s.n1, 0.2524916f, 1e-6f);
    EXPECT_NEAR(s.e1, 1.0531737f, 1e-6f);
    EXPECT_FLOAT_EQ(s.e2, 2.625f);
    EXPECT_EQ(s.inputGain, 1.0f);
    EXPECT_EQ(s.outputGain, 1.0f);
    b.setIntParameter(Buzz::distortionModeId(), 2);
    // Mode 2 drives the shaper 5 dB harder, 10^(5/20) = 1.778.
    EXPECT_NEAR(s.inputGain, 1.7782794f, 1e-6f);
    EXPECT_FLOAT_EQ(s.outputGain, 0.875f);
    EXPECT_EQ(s.wowPeriod, 750.0f);
}

TEST(Buzz, ShaperCurves)
{
    Buzz b;
    BuzzState& s = stateOf(b);
    for (float trash : {0.0f, 0.3f, 1.0f})
    {
        b.setFloatParameter(Buzz::trashId(), trash);
        b.setIntParameter(Buzz::distortionModeId(), 0);
        EXPECT_NEAR(Buzz::shape(s, 1.0f), 1.0f, 1e-6f) << trash;
        EXPECT_NEAR(Buzz::shape(s, -1.0f), -1.0f, 1e-6f) << trash;
        b.setIntParameter(Buzz::distortionModeId(), 2);
        // Mode 2 inverts the signal, which the echo test below relies on for its alternating
        // signs.
        EXPECT_LT(Buzz::shape(s, 0.5f), 0.0f);
        EXPECT_GT(Buzz::shape(s, -0.5f), 0.0f);
    }
    b.setFloatParameter(Buzz::trashId(), 0.0f);
    b.setIntParameter(Buzz::distortionModeId(), 1);
    EXPECT_EQ(s.e1, 1.0f); // no soft clip
    EXPECT_NEAR(Buzz::shape(s, 0.2f), 0.2f, 1e-4f);
    b.setFloatParameter(Buzz::trashId(), 1.0f);
    // Mode 1 at full trash, step by step: the sine stage turns 0.5 into about 0.566, the 1.8 dB
    // gain lifts it to 0.696, and the soft clip v / (v + 1) brings it to 0.410.
    const double d = std::sin(0.5 * M_PI / 2.0 * 0.62) / std::sin(0.62 * M_PI / 2.0);
    const double v = std::pow(10.0, 1.8 / 20.0) * d;
    EXPECT_NEAR(Buzz::shape(s, 0.5f), 1.0 - 1.0 / (v + 1.0), 1e-5);
}

TEST(Buzz, FirstEchoArrivesAfterTheDelayAndAnalogAlternatesPolarity)
{
    Buzz b;
    b.setFloatParameter(Buzz::dryId(), 0.0f);
    b.setFloatParameter(Buzz::wetId(), 1.0f);
    b.setFloatParameter(Buzz::feedbackId(), 0.5f);
    b.setFloatParameter(Buzz::delayId(), 50.0f);
    b.setIntParameter(Buzz::distortionModeId(), 2);
    BenchRig rig(b, 8000.0f, 1, 128); // 401 samples of delay
    Channels in = benchSilence(1, 1400);
    in[0][0] = 0.5f;
    const Channels out = rig.render(in, {});
    // Returns the signed sample of largest magnitude around centre. A silent window gives 0, which
    // fails both sign checks. The centre must be at least 30, since the index is unsigned.
    auto peakNear = [&](unsigned centre)
    {
        float best = 0.0f;
        for (unsigned i = centre - 30; i < centre + 30; ++i)
            if (std::fabs(out[0][i]) > std::fabs(best))
                best = out[0][i];
        return best;
    };
    for (unsigned i = 0; i < 350; ++i)
        ASSERT_EQ(out[0][i], 0.0f) << i;
    // Echoes are due at 401, 802 and 1203; the windows sit a few samples later and are wide enough
    // for the smearing of the loop filter.
    const float first = peakNear(405);
    const float second = peakNear(806);
    const float third = peakNear(1207);
    EXPECT_LT(first, 0.0f); // the input inverted
    EXPECT_GT(second, 0.0f);
    EXPECT_LT(third, 0.0f);
}

TEST(Buzz, SpreadOnlyOnStereo)
{
    for (unsigned width : {1u, 2u, 4u})
    {
        Buzz b;
        // Spread 0 folds the wet signal to mono, but only at width 2. With four channels the
        // impulse must stay in channel 0, so channel 1 is exactly silent.
        b.setFloatParameter(Buzz::spreadId(), 0.0f);
        b.setFloatParameter(Buzz::dryId(), 0.0f);
        b.setFloatParameter(Buzz::wetId(), 1.0f);
        b.setFloatParameter(Buzz::delayId(), 40.0f);
        BenchRig rig(b, 8000.0f, width, 64);
        Channels in = benchSilence(width, 800);
        in[0][0] = 1.0f; // channel 0 only
        const Channels out = rig.render(in, {});
        float other = 0.0f, own = 0.0f;
        for (unsigned i = 0; i < 800; ++i)
        {
            own = std::max(own, std::fabs(out[0][i]));
            if (width > 1)
                other = std::max(other, std::fabs(out[1][i]));
        }
        EXPECT_GT(own, 0.1f) << width;
        if (width == 2)
        {
            for (unsigned i = 0; i < 800; ++i)
                ASSERT_EQ(out[0][i], out[1][i]) << i; // mono wet signal
        }
        else if (width == 4)
            EXPECT_EQ(other, 0.0f);
    }
}

TEST(Buzz, DryOneWetZeroPassesTheInput)
{
    Buzz b;
    b.setFloatParameter(Buzz::dryId(), 1.0f);
    b.setFloatParameter(Buzz::wetId(), 0.0f);
    BenchRig rig(b, 44100.0f, 2, 256);
    const Channels in = benchNoise(2, 2000, 1);
    EXPECT_EQ(rig.render(in, {}), in);
}

TEST(Buzz, SyncSwitchAndTail)
{
    Buzz b;
    b.setBoolParameter(ProcessingElement::syncToHostId(), true);
    // The default 200 ms is 0.4 beat at 120 bpm and is stored as 0.375. Switching back therefore
    // gives about 187.5 ms, not the earlier 200.
    EXPECT_FLOAT_EQ(b.getFloatParameter(Buzz::delayId()), 0.375f);
    BenchRig rig(b, 48000.0f, 1, 64);
    EXPECT_NEAR(stateOf(b).targetDelays[0], 48000.0f * 187.49998f * 0.001f + 1.0f, 1e-2f);
    b.setBoolParameter(ProcessingElement::syncToHostId(), false);
    EXPECT_NEAR(b.getFloatParameter(Buzz::delayId()), 187.49998f, 1e-4f);

    struct Tail
    {
        float feedback, trash, delay;
        std::int32_t frames;
    };
    // Each repeat is scaled by feedback plus trash. A sum of 1 or more never decays and reports
    // -1; 0.45 needs 4.5 / 0.3468 = 12.98 repeats to lose 90 dB. Without feedback the trash does
    // not count, and one delay of 500 ms remains.
    const Tail tails[] = {{0.0f, 0.25f, 500.0f, 24000}, {0.5f, 0.5f, 200.0f, -1}, {1.0f, 0.0f, 200.0f, -1},
                          {0.2f, 0.25f, 200.0f, static_cast<std::int32_t>(-4.5 / std::log10(0.45) * 0.2 * 48000.0)}};
    for (const Tail& t : tails)
    {
        b.setFloatParameter(Buzz::feedbackId(), t.feedback);
        b.setFloatParameter(Buzz::trashId(), t.trash);
        b.setFloatParameter(Buzz::delayId(), t.delay);
        EXPECT_NEAR(b.getTailLength(), t.frames, 1) << t.feedback << " " << t.trash;
    }
}

TEST(Buzz, DelayChangeGlidesTheSpeed)
{
    Buzz b;
    BenchRig rig(b, 10000.0f, 1, 100);
    b.setFloatParameter(Buzz::delayId(), 400.0f);
    rig.render(benchSilence(1, 1000), {}); // the glide time, 0.1 s
    const float d = stateOf(b).currentDelays[0];
    // Two thirds of the way in reciprocal.
    const float expected = 1.0f / (1.0f / 2001.0f + (1.0f / 4001.0f - 1.0f / 2001.0f) * (2.0f / 3.0f));
    EXPECT_NEAR(d, expected, 1.0f);
}

TEST(Buzz, CloneSharesFiltersAndCopiesLines)
{
    Buzz b;
    BenchRig rig(b, 8000.0f, 1, 64);
    // Noise goes in first so that the lines being compared hold more than zeros.
    rig.render(benchNoise(1, 64, 3), {});
    ScratchArena arena(8192);
    auto* copy = static_cast<BuzzState*>(b.getSharedState()->clone(arena));
    ASSERT_NE(copy, nullptr);
    // Equal pointers mean that the copy uses the same filter objects as the original, while its
    // delay lines are separate vectors with equal contents.
    EXPECT_EQ(copy->loopFilters[0].get(), stateOf(b).loopFilters[0].get());
    EXPECT_EQ(copy->delayBuffers[0], stateOf(b).delayBuffers[0]);
    EXPECT_EQ(copy->writePositions[0], stateOf(b).writePositions[0]);
    ElementState::destroyInArena(copy);
}

} // namespace
