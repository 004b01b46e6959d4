/*
 * Renders noise and an impulse through the ensemble effect and compares the output and the
 * internal state with values worked out here. An EnsembleRig owns an element from createEffect and
 * sets its parameters before the bench rig takes hold of it. stateOf exposes the shared state that
 * the renders move on, so a test can read phases and filter coefficients between two renders.
 * Signal comparisons use a fresh rig per variant, so that no render starts from the delay lines or
 * phases another one left behind.
 */
#include "engine/effects/modulation/Ensemble.h"

#include "support/effectbench/EffectBench.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

using namespace zeq;
using namespace zeqtest;

namespace
{

// The cast is unchecked, so the element passed in must be an Ensemble.
Ensemble::State& stateOf(BasicProcessingElement& e)
{
    return static_cast<Ensemble::State&>(*e.getProcessingSharedState());
}

double energy(const std::vector<float>& x, std::size_t from, std::size_t to)
{
    double e = 0.0;
    for (std::size_t i = from; i < to; ++i)
        e += static_cast<double>(x[i]) * x[i];
    return e;
}

struct EnsembleRig
{
    // The comma expression applies the values first and then yields the element, so the rig is
    // built on an element that already has its parameters.
    EnsembleRig(const BenchValues& values, unsigned width, float rate = 44100.0f)
        : element(createEffect("Ensemble")), rig((applyValues(*element, values), *element), rate, width, 512)
    {
    }
    // Must stay declared before rig: members are built in declaration order, and rig's initialiser
    // dereferences this pointer.
    std::unique_ptr<BasicProcessingElement> element;
    BenchRig rig;
};

} // namespace

TEST(Ensemble, StereoInputIsSummedToMono)
{
    const Channels noise = benchNoise(2, 4000, 21);
    // Swapped inputs, and all of the sum on one side, give the same voices.
    EnsembleRig a({}, 2), b({}, 2), c({}, 2);
    const Channels outA = a.rig.render(noise, {});
    const Channels outB = b.rig.render({noise[1], noise[0]}, {});
    Channels oneSided(2, std::vector<float>(4000, 0.0f));
    for (std::size_t i = 0; i < 4000; ++i)
        oneSided[0][i] = noise[0][i] + noise[1][i];
    const Channels outC = c.rig.render(oneSided, {});
    for (unsigned ch = 0; ch < 2; ++ch)
        for (std::size_t i = 0; i < 4000; ++i)
        {
            // Swapping the inputs must match bit for bit, while the sum formed beforehand in float
            // may differ by rounding.
            ASSERT_EQ(outA[ch][i], outB[ch][i]) << ch << " " << i;
            ASSERT_NEAR(outA[ch][i], outC[ch][i], 1e-6f) << ch << " " << i;
        }
    // Left and right are different voices.
    EXPECT_GT(energy(outA[0], 2000, 4000), 0.0);
    double difference = 0.0;
    for (std::size_t i = 0; i < 4000; ++i)
        difference += std::fabs(outA[0][i] - outA[1][i]);
    EXPECT_GT(difference, 1.0);

    // A mono bus takes the input unscaled and receives (L + R) x 0.7071 of the same voices.
    EnsembleRig mono({{"Mode", 1}}, 1), stereo({{"Mode", 1}}, 2);
    const Channels monoOut = mono.rig.render({noise[0]}, {});
    Channels scaled(2, std::vector<float>(4000, 0.0f));
    // The factor cancels the 1/sqrt(2) of the stereo sum: with the right side silent, the voices
    // of both rigs receive noise[0] at the same level.
    for (std::size_t i = 0; i < 4000; ++i)
        scaled[0][i] = noise[0][i] * std::sqrt(2.0f);
    const Channels stereoOut = stereo.rig.render(scaled, {});
    for (std::size_t i = 0; i < 4000; ++i)
        ASSERT_NEAR(monoOut[0][i], (stereoOut[0][i] + stereoOut[1][i]) * 0.70710677f, 2e-5f) << i;
}

TEST(Ensemble, MixZeroGivesTheToneFilteredMonoSum)
{
    EnsembleRig t({{"Mix", 0}, {"Tone", 3000}}, 2, 48000.0f);
    const Channels noise = benchNoise(2, 2000, 5);
    const Channels out = t.rig.render(noise, {});
    // One-pole coefficient for 3000 Hz at 48 kHz: exp(-0.3927) is about 0.675, so each stage moves
    // about 0.325 of the way to its input per frame.
    const float c = static_cast<float>(std::exp(-2.0 * M_PI * 3000.0 / 48000.0));
    float y1 = 0.0f, y2 = 0.0f;
    for (std::size_t i = 0; i < 2000; ++i)
    {
        const float x = (noise[0][i] + noise[1][i]) * (1.0f / std::sqrt(2.0f));
        y1 += (x - y1) * (1.0f - c);
        // The second stage reads the y1 just updated, so the cascade adds no extra frame of delay.
        y2 += (y1 - y2) * (1.0f - c);
        ASSERT_NEAR(out[0][i], y2, 1e-5f) << i;
        ASSERT_NEAR(out[1][i], y2, 1e-5f) << i;
    }
}

TEST(Ensemble, ModeThreeSustainsACombTail)
{
    const double rate = 44100.0;
    for (int mode : {0, 2})
    {
        EnsembleRig t({{"Mode", mode}}, 2);
        Channels in = benchSilence(2, 22050);
        // An impulse on one side is enough, as both sides are summed before the voices.
        in[0][0] = 1.0f;
        const Channels out = t.rig.render(in, {});
        // The windows are 0 to 50 ms, 50 to 150 ms and 300 to 500 ms. A delay of 12.8 ms ends well
        // inside the first one, so energy in the second must have been fed back.
        const double early = energy(out[0], 0, static_cast<std::size_t>(0.05 * rate));
        const double later = energy(out[0], static_cast<std::size_t>(0.05 * rate), static_cast<std::size_t>(0.15 * rate));
        const double last = energy(out[0], static_cast<std::size_t>(0.3 * rate), static_cast<std::size_t>(0.5 * rate));
        EXPECT_GT(early, 0.0) << mode;
        if (mode == 0)
        {
            EXPECT_LT(later, 1e-20 * early); // the longest delay is 12.8 ms
        }
        else
        {
            EXPECT_GT(later, 1e-6 * early);
            EXPECT_LT(later, early);
            EXPECT_LT(last, later);
        }
    }
}

TEST(Ensemble, ChunksAndTheLfoAdvance)
{
    EXPECT_EQ(Ensemble::chunkLimit(44100.0f), 64u);
    EXPECT_EQ(Ensemble::chunkLimit(8000.0f), 15u);
    EXPECT_EQ(Ensemble::chunkLimit(22050.0f), 42u);

    EnsembleRig t({}, 2);
    const Ensemble::State& s = stateOf(*t.element);
    // 256 x 16777216 is 2^32, a full turn of the 32-bit phase, so 1/6 Hz at 44.1 kHz gives about
    // 16231 steps per frame.
    EXPECT_EQ(s.lfos[0].increment, static_cast<std::uint32_t>(1.0f / 6.0f * 256.0f / 44100.0f * 16777216.0f));
    const std::uint32_t before = s.lfos[1].phase;
    t.rig.render(benchNoise(2, 64, 1), {});
    // A chunk moves the phase by its frame count plus two: 64 frames give 66 steps. The
    // subtraction is unsigned, so a wrap of the phase does no harm.
    EXPECT_EQ(s.lfos[1].phase - before, s.lfos[1].increment * 66u);
    t.rig.render(benchNoise(2, 100, 1), {}); // chunks of 64 and 36
    EXPECT_EQ(s.lfos[1].phase - before, s.lfos[1].increment * (66u + 66u + 38u));
}

TEST(Ensemble, ToneBeforePrepareOnlyStores)
{
    std::unique_ptr<BasicProcessingElement> e = createEffect("Ensemble");
    e->setFloatParameter(Ensemble::toneId(), 4000.0f);
    const Ensemble::State& s = stateOf(*e);
    EXPECT_EQ(s.tone, 4000.0f);
    // No sample rate is known yet, so the setter leaves the coefficient at zero; building the rig
    // below computes it for the stored tone.
    EXPECT_EQ(s.input[0].coefficient, 0.0f);
    BenchRig rig(*e, 44100.0f, 2, 256);
    const float c = onePoleCoefficient(4000.0f / 44100.0f);
    EXPECT_EQ(s.input[1].coefficient, c);
    EXPECT_EQ(s.voices[3].tone[2].coefficient, c);
    e->setFloatParameter(Ensemble::toneId(), 9000.0f);
    EXPECT_EQ(s.voices[0].tone[0].coefficient, onePoleCoefficient(9000.0f / 44100.0f));
}
