/*
 * Checks the Resonators effect, eight parallel two-pole bands whose outputs are added without the
 * dry signal. The expected values are derived here from rate, frequency, decay and gain, and
 * compared with the coefficients in the state, with rendered responses and with the reported tail.
 * Coefficients are read after a short render, which is when they have been computed. Parameter
 * names number the bands from 1, while the id functions and the state count from 0.
 */
#include "engine/effects/filters/Resonators.h"

#include "FilterTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <string>

using namespace zeq;
using namespace zeqtest;

namespace
{

zeq::Resonators::State& stateOf(BasicProcessingElement& e)
{
    return static_cast<zeq::Resonators::State&>(*e.getProcessingSharedState());
}

// Only band 1 on, at the frequency, decay and scaling given.
BenchValues oneBand(float freq, float decay, int scaling, float gain = 0.0f)
{
    BenchValues v{{"Freq1", freq}, {"Decay1", decay}, {"GainScaling", scaling}, {"Gain1", gain}};
    // Bands 2 to 8 are switched off by name. Callers may append further pairs to change a value
    // set here.
    for (int b = 2; b <= 8; ++b)
        v.push_back({"Enable" + std::to_string(b), 0});
    return v;
}

// An internal type: only registerEffects registers it.
class ResonatorsEffect : public ::testing::Test
{
protected:
    void SetUp() override { ElementRegistry::instance().registerEffects(); }
};

} // namespace

TEST_F(ResonatorsEffect, TheDefaultFrequenciesAreTheCsFromNote24Up)
{
    // Each frequency is twice the one before, starting from 32.7032 Hz, so index 5 gives 32.7032 *
    // 32 = 1046.50 Hz.
    const double hz[] = {32.7032, 65.4064, 130.813, 261.626, 523.251, 1046.50, 2093.00, 4186.01};
    for (int b = 0; b < 8; ++b)
        EXPECT_NEAR(zeq::Resonators::defaultFrequency(b), hz[b], 1e-3 * hz[b]) << b;
}

TEST_F(ResonatorsEffect, CoefficientsFollowFrequencyDecayGainAndScaling)
{
    // The radius is exp(-pi / (decay in seconds * rate)): 100 ms at 44100 Hz is 4410 frames and
    // gives 0.99928787. The factor is 1 for scaling 0, (1 - R^2) / 2 for scaling 1 and the square
    // root of that for scaling 2.
    const struct
    {
        float rate, freq, decay, gain;
        int scaling;
        double radius, factor;
    } rows[] = {
        {44100.0f, 1000.0f, 100.0f, 0.0f, 1, 0.99928787, 0.00071187},
        {44100.0f, 1000.0f, 100.0f, 0.0f, 2, 0.99928787, 0.026681},
        {44100.0f, 1000.0f, 100.0f, 6.0f, 0, 0.99928787, 1.0},
        {48000.0f, 300.0f, 1.0f, -12.0f, 1, std::exp(-M_PI / 48.0), (1.0 - std::exp(-M_PI / 24.0)) * 0.5},
        {96000.0f, 5000.0f, 2000.0f, 40.0f, 2, std::exp(-M_PI / 192000.0),
         std::sqrt((1.0 - std::exp(-M_PI / 96000.0)) * 0.5)},
    };
    for (const auto& row : rows)
    {
        FilterUnderTest t("Resonators", oneBand(row.freq, row.decay, row.scaling, row.gain), row.rate, 2);
        // The coefficients are read after this render; the samples themselves do not matter.
        t.rig.render(benchNoise(2, 64, 1), {});
        for (unsigned c = 0; c < 2; ++c)
        {
            const ResonatorSection& s = stateOf(*t.element).bands[0].sections[c];
            const double w = 2.0 * M_PI * row.freq / row.rate;
            EXPECT_NEAR(s.a2, row.radius * row.radius, 1e-7) << row.decay;
            EXPECT_NEAR(s.a1, -2.0 * std::cos(w) * row.radius, 1e-7) << row.decay;
            // Gain is in decibels, so 40 dB multiplies the factor by 100. The tolerance is scaled
            // by the same amount.
            EXPECT_NEAR(s.gain, std::pow(10.0, row.gain / 20.0) * row.factor, 1e-5 * std::pow(10.0, row.gain / 20.0))
                << row.decay << " ms, scaling " << row.scaling;
        }
    }
}

TEST_F(ResonatorsEffect, ASteadySineComesOutAsTheNumeratorWithZerosAtAQuarterOfTheRate)
{
    // Peak scaling, 0 dB, 100 ms: about 26.8 at 261.63 Hz, 1.47 at 4186 Hz, nothing at 11025 Hz.
    const struct
    {
        double hz, about, within;
    } rows[] = {{261.63, 26.8, 0.1}, {4186.0, 1.47, 0.01}, {11025.0, 0.0, 1e-4}};
    for (const auto& row : rows)
    {
        FilterUnderTest t("Resonators", oneBand(static_cast<float>(row.hz), 100.0f, 1), 44100.0f, 1);
        const double got = std::abs(t.response(row.hz));
        // 4410 is 0.1 s at 44100 Hz, the decay set above.
        const double R = std::exp(-M_PI / 4410.0), w = 2.0 * M_PI * row.hz / 44100.0;
        const std::complex<double> z1 = std::polar(1.0, -w);
        const double g = (1.0 - R * R) * 0.5;
        // At the band's own frequency this comes close to cot(w). For 261.63 Hz w is 0.0373,
        // giving 26.8; at 11025 Hz w is pi / 2, z1 squared is -1 and the numerator vanishes.
        const double want = std::abs(g * (1.0 + z1 * z1) / (1.0 - 2.0 * R * std::cos(w) * z1 + R * R * z1 * z1));
        EXPECT_NEAR(got, want, 1e-3 * std::max(1.0, want)) << row.hz;
        EXPECT_NEAR(got, row.about, row.within) << row.hz;
        std::printf("%.2f Hz: gain %.4f\n", row.hz, got);
    }
}

TEST_F(ResonatorsEffect, TheOutputIsTheSumOfTheEnabledBandsAndNoDrySignal)
{
    const Channels in = benchNoise(2, 2000, 5);
    FilterUnderTest off("Resonators",
                        {{"Enable1", 0}, {"Enable2", 0}, {"Enable3", 0}, {"Enable4", 0}, {"Enable5", 0}, {"Enable6", 0},
                         {"Enable7", 0}, {"Enable8", 0}},
                        44100.0f, 2);
    for (const auto& ch : off.rig.render(in, {}))
        for (float x : ch)
            ASSERT_EQ(x, 0.0f);
    // With no band on there is nothing left to ring, so the tail is zero.
    EXPECT_EQ(off.element->getTailLength(), 0);

    // Band 1 alone, band 2 alone and both: the sum of the two.
    BenchValues first = oneBand(300.0f, 50.0f, 1);
    // Both copies are made before band 1 is switched off in second, so both keeps it on.
    BenchValues second = first, both = first;
    second.push_back({"Enable1", 0});
    for (BenchValues* v : {&second, &both})
    {
        // The list already holds Enable2 with 0 from oneBand, so the later pair has to win for
        // band 2 to sound.
        v->push_back({"Enable2", 1});
        v->push_back({"Freq2", 2000});
        v->push_back({"Decay2", 20});
    }
    FilterUnderTest a("Resonators", first, 44100.0f, 2);
    FilterUnderTest b("Resonators", second, 44100.0f, 2);
    FilterUnderTest sum("Resonators", both, 44100.0f, 2);
    const Channels ya = a.rig.render(in, {}), yb = b.rig.render(in, {}), ys = sum.rig.render(in, {});
    // Exact equality asks that the bands are simply added, with no scaling by their number and no
    // influence on each other.
    for (unsigned c = 0; c < 2; ++c)
        for (std::size_t i = 0; i < in[c].size(); ++i)
            ASSERT_EQ(ys[c][i], ya[c][i] + yb[c][i]);
}

TEST_F(ResonatorsEffect, TheTailIsTheLongestSixtyDecibelDecay)
{
    // A band falls by 60 dB when R^n = 0.001, so n = ln(1000) / pi * decay * rate, about 2.1988 *
    // 4410 = 9696.7 for 100 ms at 44100 Hz. The fraction is dropped.
    const struct
    {
        float rate, decay;
        std::int32_t frames;
    } rows[] = {{44100.0f, 100.0f, 9696}, {44100.0f, 1.0f, 96}, {48000.0f, 2000.0f, 211085}};
    for (const auto& row : rows)
    {
        FilterUnderTest t("Resonators", oneBand(1000.0f, row.decay, 1), row.rate, 1);
        EXPECT_EQ(t.element->getTailLength(), row.frames) << row.decay << " ms at " << row.rate;
    }
    // A new decay, or a band switched off, gives a new tail.
    FilterUnderTest t("Resonators", {}, 44100.0f, 1);
    EXPECT_EQ(t.element->getTailLength(), 9696);
    // Index 6 is the seventh band. Its 1000 ms are now the longest decay and set the tail; once it
    // is switched off, the other bands' 9696 counts again.
    t.element->setFloatParameter(zeq::Resonators::decayId(6), 1000.0f);
    EXPECT_EQ(t.element->getTailLength(), 96967);
    t.element->setBoolParameter(zeq::Resonators::enableId(6), false);
    EXPECT_EQ(t.element->getTailLength(), 9696);
}

TEST_F(ResonatorsEffect, SettersBeforePrepareOnlyStoreTheirValues)
{
    std::unique_ptr<BasicProcessingElement> e = createEffect("Resonators");
    // The order matters, because dirty is checked first after a frequency, which leaves it false,
    // and then after the scaling, which sets it.
    e->setFloatParameter(zeq::Resonators::freqId(0), 500.0f);
    EXPECT_FALSE(stateOf(*e).dirty);
    e->setIntParameter(zeq::Resonators::gainScalingId(), 2);
    EXPECT_TRUE(stateOf(*e).dirty);
}
