/*
 * Checks the diode ladder filter in three ways: by reading the element's shared state, by driving
 * its half-band pair directly, and by rendering signals through a bench rig. The expected gains
 * come from a local copy of the saturation curve, so the input, drive and resonance of a row are
 * enough to predict the settled output. Later tests measure the slope in decibels, push cutoff,
 * resonance and drive to extremes, and require that a reset leaves nothing ringing.
 */
#include "engine/effects/filters/DiodeLadderFilter.h"

#include "FilterTestSupport.h"
#include "engine/effects/filters/FilterConventions.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace zeq;
using namespace zeqtest;

namespace
{

// The cast is unchecked, so the element must be a DiodeLadderFilter whose shared state exists. The
// reference points into the element and must not outlive it.
DiodeLadderFilter::State& stateOf(BasicProcessingElement& e)
{
    return static_cast<DiodeLadderFilter::State&>(*e.getProcessingSharedState());
}

float tanhP(float u)
{
    return u * (u * u + 27.0f) / (9.0f * u * u + 27.0f);
}

double db(std::complex<double> h)
{
    return 20.0 * std::log10(std::abs(h));
}

} // namespace

TEST(DiodeLadderFilter, ModelRateAndHalfBandFilters)
{
    struct Row
    {
        float rate;
        bool oversampled;
    };
    // The rows 48000 and 48010 close in on the switch: 48000 still runs at twice the rate, 48010
    // runs at its own.
    const Row rows[] = {{22050, true}, {44100, true}, {48000, true}, {48010, false}, {96000, false}};
    for (const Row& r : rows)
    {
        FilterUnderTest t("DiodeLadderFilter", {}, r.rate, 2);
        EXPECT_EQ(stateOf(*t.element).oversampling, r.oversampled) << r.rate;
        EXPECT_EQ(stateOf(*t.element).modelRate, r.oversampled ? 2.0f * r.rate : r.rate) << r.rate;
    }
    const DiodeLadderFilter::HalfbandAllpass fresh;
    EXPECT_EQ(fresh.coefficients[0], 0.0602973923f);
    EXPECT_EQ(fresh.coefficients[5], 0.92388612f);
}

TEST(DiodeLadderFilter, HalfBandPairPassesTheLowBandAndStopsTheImage)
{
    // Up and back down: a low tone keeps its level, a tone in the upper half of the doubled band
    // (the image an interpolator must remove) is stopped.
    auto level = [](double f, bool throughDecimator)
    {
        // Each half-band object carries its own history, so the way up and the way down need one
        // each.
        DiodeLadderFilter::HalfbandAllpass up, down;
        double sum = 0.0;
        const int n = 20000;
        for (int i = 0; i < n; ++i)
        {
            float even = 0, odd = 0;
            if (throughDecimator)
            {
                // f as a fraction of the doubled rate.
                even = static_cast<float>(std::sin(2.0 * M_PI * f * (2 * i)));
                odd = static_cast<float>(std::sin(2.0 * M_PI * f * (2 * i + 1)));
            }
            else
                up.interpolate(static_cast<float>(std::sin(2.0 * M_PI * f * i)), even, odd);
            const float y = down.decimate(even, odd);
            if (i >= n / 2)
                sum += static_cast<double>(y) * y;
        }
        // Only the second half is summed, which leaves out the settling. A sine of amplitude A has
        // mean square A²/2, so twice the mean under the root gives back A.
        return std::sqrt(2.0 * sum / (n / 2));
    };
    EXPECT_NEAR(level(0.02, false), 1.0, 0.01);
    EXPECT_NEAR(level(0.2, false), 1.0, 0.01);
    EXPECT_LT(level(0.4, true), 0.01); // 0.4 of the doubled rate folds to 0.1
}

TEST(DiodeLadderFilter, DirectCurrentGainFollowsDriveAndResonance)
{
    struct Row
    {
        float rate, driveDb, q;
    };
    const Row rows[] = {{44100, 0, 0}, {48000, 0, 0.5f}, {96000, 0, 1}, {44100, 20, 0}, {96000, -20, 0.25f}};
    for (const Row& r : rows)
    {
        FilterUnderTest t("DiodeLadderFilter", {{"Freq", 2000}, {"Drive", r.driveDb}, {"Q", r.q}}, r.rate, 1);
        const float b = std::pow(10.0f, r.driveDb * 0.05f);
        // Dividing by the drive gain keeps the driven level at 1e-3 in each row, where the
        // saturation is practically linear.
        const float x = 1e-3f / b;
        // At 48000 Hz the drive gain is 1 and Q is 0.5, so the output is 1e-3 / (0.778 * 9), about
        // 1.43e-4. With 20 dB and no resonance it is 1e-3 / 1.37, about 7.3e-4.
        const double expected = x * b / (tanhP(b) * (1.0 + 16.0 * r.q));
        EXPECT_NEAR(t.settle(x, 30000), expected, 2e-3 * expected) << r.rate << " " << r.driveDb << " " << r.q;
    }
    std::unique_ptr<BasicProcessingElement> e = createEffect("DiodeLadderFilter");
    e->setFloatParameter(DiodeLadderFilter::driveId(), 20.0f);
    EXPECT_NEAR(stateOf(*e).driveGain, 10.0f, 1e-5f);
    EXPECT_NEAR(1.0f / tanhP(10.0f), 927.0f / 1270.0f, 1e-6f);
    EXPECT_NEAR(e->getFloatParameter(DiodeLadderFilter::driveId()), 20.0f, 1e-5f);
}

TEST(DiodeLadderFilter, FourPoleLowPassShape)
{
    for (float rate : {44100.0f, 48000.0f, 96000.0f})
        for (float freq : {100.0f, 300.0f})
        {
            FilterUnderTest t("DiodeLadderFilter", {{"Freq", freq}, {"Drive", -20}}, rate, 1);
            const double pass = db(t.response(freq / 30.0));
            // The drive gain of 0.1 is nearly cancelled by the division by tanhP(0.1) = 0.0997,
            // which leaves about 0.026 dB in the pass band.
            EXPECT_NEAR(pass, 20.0 * std::log10(0.1 / tanhP(0.1f)), 0.1) << rate << " " << freq;
            EXPECT_LT(db(t.response(freq)), pass - 3.0) << rate << " " << freq;
            // Four poles: far above the cutoff the fall approaches 24 dB per octave.
            const double far = db(t.response(freq * 32.0)) - db(t.response(freq * 16.0));
            // Near the top of the band the slope departs from the analog one, so the tight bound
            // applies only below an eighth of the rate. For 300 Hz the upper tone is 9600 Hz,
            // which qualifies at 96000 Hz (limit 12000) but not at 48000 Hz (limit 6000).
            if (freq * 32.0 < rate / 8.0)
            {
                EXPECT_NEAR(far, -24.0, 3.0) << rate << " " << freq;
            }
            EXPECT_LT(far, -12.0) << rate << " " << freq;
        }
}

TEST(DiodeLadderFilter, TopCutoffAtLowRatesAndFullResonanceStayFinite)
{
    // Below 20 kHz the model rate is below 40 kHz, where 20 kHz would pass the tangent's pole.
    for (float rate : {8000.0f, 16000.0f, 19999.0f, 44100.0f, 48000.0f, 64000.0f, 96000.0f, 192000.0f})
        for (float q : {0.0f, 1.0f})
        {
            FilterUnderTest t("DiodeLadderFilter", {{"Freq", 20000}, {"Q", q}, {"Drive", 20}}, rate, 2);
            Channels in = benchNoise(2, static_cast<unsigned>(rate), 13);
            float peak = 0.0f;
            EXPECT_TRUE(allFinite(t.rig.render(in, {}), peak)) << rate << " " << q;
            EXPECT_LT(peak, 100.0f) << rate << " " << q;
        }
    // Self-oscillation at full resonance from a click stays bounded over a long render.
    FilterUnderTest t("DiodeLadderFilter", {{"Freq", 800}, {"Q", 1}}, 44100.0f, 1);
    float peak = 0.0f;
    EXPECT_TRUE(allFinite(t.rig.render(benchImpulse(1, 441000), {}), peak));
    EXPECT_LT(peak, 10.0f);
}

TEST(DiodeLadderFilter, ResetGivesExactSilence)
{
    FilterUnderTest t("DiodeLadderFilter", {{"Freq", 3000}, {"Q", 0.7f}}, 44100.0f, 2);
    // The noise fills the filter's memory first; without it the silence after the reset would
    // prove nothing.
    t.rig.render(benchNoise(2, 2000, 3), {});
    t.element->reset();
    const Channels out = t.rig.render(benchSilence(2, 500), {});
    for (const auto& c : out)
        for (float v : c)
            ASSERT_EQ(v, 0.0f);
    EXPECT_EQ(t.element->getParameterIdByName("Freq"), filterFreqId());
    EXPECT_EQ(t.element->getParameterIdByName("Q"), filterQId());
    // Id 0 means the name is unknown: this filter has no key tracking.
    EXPECT_EQ(t.element->getParameterIdByName("KeyTracking"), 0u);
}
