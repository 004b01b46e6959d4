/*
 * Runs the crossover's filter sections on samples and compares them with responses computed
 * straight from their coefficient records. A record holds numerator and then denominator taps, six
 * values per biquad or ten for the fourth-order section, and Butterworth designs are turned into
 * such records through their tap functions. A section outputs silence until a record is accepted.
 * Its delay state lasts across calls and across new coefficients, so the tests reset it before
 * measuring another tone.
 */
#include "engine/dsp/filters/Butterworth.h"
#include "engine/dsp/filters/CrossoverSections.h"

#include <gtest/gtest.h>

#include "tests/support/TestSignals.h"
#include "tests/support/ToneResponse.h"

#include <array>
#include <cmath>
#include <complex>
#include <limits>
#include <vector>

namespace zeq
{
namespace
{

using cd = std::complex<double>;
using zeqtest::decibels;
using zeqtest::toneResponse;

// Multiplies the sections of a record. Each is divided by its own denominator including r[3], so
// records need not be scaled to a leading 1.
cd recordResponse(const double* record, std::size_t sections, double f)
{
    const cd z1 = std::polar(1.0, -2.0 * M_PI * f);
    cd h = 1.0;
    for (std::size_t s = 0; s < sections; ++s)
    {
        // The six values are b0, b1, b2, a0, a1, a2, so section s starts at 6 * s.
        const double* r = record + 6 * s;
        h *= (r[0] + r[1] * z1 + r[2] * z1 * z1) / (r[3] + r[4] * z1 + r[5] * z1 * z1);
    }
    return h;
}

// Repeats one biquad in both sections, which squares its response: the second-order Butterworth
// becomes one half of a fourth-order Linkwitz-Riley pair.
std::array<double, 12> twice(const BiquadTaps& t)
{
    return {t.b0, t.b1, t.b2, t.a0, t.a1, t.a2, t.b0, t.b1, t.b2, t.a0, t.a1, t.a2};
}

TEST(CrossoverSections, FreshSectionsAreSilent)
{
    TwoBiquadSection two;
    HalfBandLowPass half;
    Order4Section four;
    std::vector<float> a = zeqtest::noise(100, 1), b = a, c = a;
    // No coefficients have been set, so the noise must come out as exact zeros and not pass
    // through.
    two.process(a.data(), 100);
    half.process(b.data(), 100);
    four.process(c.data(), 100);
    for (std::size_t i = 0; i < 100; ++i)
    {
        EXPECT_EQ(a[i], 0.0f);
        EXPECT_EQ(b[i], 0.0f);
        EXPECT_EQ(c[i], 0.0f);
    }
}

TEST(CrossoverSections, IdentityRecordsPassThrough)
{
    const double identity[6] = {1, 0, 0, 1, 0, 0};
    // Ten sections of six values. The first two also serve as the record of the two-section
    // filter.
    std::array<double, 60> ten{};
    for (std::size_t s = 0; s < 10; ++s)
        std::copy(identity, identity + 6, ten.begin() + 6 * s);
    std::array<double, 12> two{};
    std::copy(ten.begin(), ten.begin() + 12, two.begin());
    // Here the leading denominator tap is at index 5, after five numerator taps.
    const std::array<double, 10> order4{1, 0, 0, 0, 0, 1, 0, 0, 0, 0};

    TwoBiquadSection a;
    HalfBandLowPass b;
    Order4Section c;
    ASSERT_TRUE(a.setCoefficients(two.data()));
    ASSERT_TRUE(b.setCoefficients(ten.data()));
    ASSERT_TRUE(c.setCoefficients(order4.data()));
    // An odd length leaves a remainder behind any even block size, so a tail handled separately
    // would be covered too.
    const std::vector<float> x = zeqtest::noise(257, 2);
    std::vector<float> ya = x, yb = x, yc = x;
    a.process(ya.data(), 257);
    b.process(yb.data(), 257);
    c.process(yc.data(), 257);
    // The comparison is exact: an identity record must not change a single bit of the float
    // samples.
    EXPECT_EQ(ya, x);
    EXPECT_EQ(yb, x);
    EXPECT_EQ(yc, x);
}

TEST(CrossoverSections, HalfBandLowPassPassesATenthAndStopsThreeTenths)
{
    const double* record = halfBandEllipticRecord.data();
    EXPECT_NEAR(decibels(recordResponse(record, 10, 0.1)), 0.0, 0.02);
    // The stop band is already reached at 0.26, so the transition around a quarter of the rate is
    // narrow.
    for (double f : {0.26, 0.3, 0.4, 0.49})
        EXPECT_LT(decibels(recordResponse(record, 10, f)), -70.0) << f;
    // Sweeps the pass band up to the transition, since an elliptic filter ripples and a single
    // frequency could miss the deviation.
    for (double f = 0.005; f <= 0.245; f += 0.01)
        EXPECT_NEAR(decibels(recordResponse(record, 10, f)), 0.0, 0.03) << f;

    HalfBandLowPass filter;
    ASSERT_TRUE(filter.setCoefficients(record));
    // The filter is captured by reference, so its delays carry over from one measurement to the
    // next unless it is reset.
    const auto run = [&](float* b, std::size_t n) { filter.process(b, static_cast<std::uint32_t>(n)); };
    EXPECT_NEAR(decibels(toneResponse(run, 0.1)), 0.0, 0.02);
    filter.reset();
    EXPECT_LT(decibels(toneResponse(run, 0.3)), -70.0);
}

TEST(CrossoverSections, TwoSectionsMakeTheSquaredButterworthAndSumFlat)
{
    for (double rate : {22050.0, 48000.0, 192000.0})
    {
        const double fc = 1000.0 / rate;
        const ButterworthDesign lowDesign = designButterworth(ButterworthLowPass, fc, fc);
        const ButterworthDesign highDesign = designButterworth(ButterworthHighPass, fc, fc);
        const std::array<double, 12> low = twice(butterworthSectionTaps(lowDesign));
        const std::array<double, 12> high = twice(butterworthSectionTaps(highDesign));
        TwoBiquadSection lowPass, highPass;
        ASSERT_TRUE(lowPass.setCoefficients(low.data()));
        ASSERT_TRUE(highPass.setCoefficients(high.data()));
        for (double hz : {100.0, 700.0, 1000.0, 1500.0, 6000.0})
        {
            const double f = hz / rate;
            // Both filters are reused for every frequency, and the ringing of the last tone would
            // disturb the next.
            lowPass.reset();
            highPass.reset();
            const cd gotLow = toneResponse(
                [&](float* b, std::size_t n) { lowPass.process(b, static_cast<std::uint32_t>(n)); }, f);
            const cd gotHigh = toneResponse(
                [&](float* b, std::size_t n) { highPass.process(b, static_cast<std::uint32_t>(n)); }, f);
            // The expected values come from the same records the filters were given, so this part
            // tests the processing and not the design.
            const cd wantLow = recordResponse(low.data(), 2, f), wantHigh = recordResponse(high.data(), 2, f);
            // The designs are unnormalised; their gain correction brings the pair to unity.
            EXPECT_NEAR(std::abs(gotLow) / std::abs(wantLow), 1.0, 1e-4) << rate << " " << hz;
            EXPECT_NEAR(std::abs(gotHigh) / std::abs(wantHigh), 1.0, 1e-4) << rate << " " << hz;
            EXPECT_NEAR(std::arg(gotLow / wantLow), 0.0, 1e-3) << rate << " " << hz;
            // A fourth-order Linkwitz-Riley pair: the two outputs add up to an all-pass.
            const cd sum = wantLow * lowDesign.gainCorrection + wantHigh * highDesign.gainCorrection;
            // Only the magnitude of the sum is checked, because an all-pass still turns the phase.
            EXPECT_NEAR(decibels(sum), 0.0, 1e-6) << rate << " " << hz;
        }
        // -6 dB at the crossover.
        EXPECT_NEAR(std::abs(recordResponse(low.data(), 2, fc)) * lowDesign.gainCorrection, 0.5, 1e-9);
        // One section is down to 1/sqrt 2 at the cutoff and two in series give 0.5. The correction
        // is an inverse squared gain, so applying it once covers both sections.
        EXPECT_NEAR(std::abs(recordResponse(high.data(), 2, fc)) * highDesign.gainCorrection, 0.5, 1e-9);
    }
}

TEST(CrossoverSections, Order4SectionRunsTheBandPassInDoublePrecision)
{
    // The edges are at about 0.005 and 0.042 of the rate, which puts the poles close to z = 1,
    // where a four-pole recursion is sensitive to rounding.
    const ButterworthDesign band = designButterworth(ButterworthBandPass, 250.0 / 48000.0, 2000.0 / 48000.0);
    const std::array<double, 10> r = butterworthOrder4Taps(band);
    Order4Section first, second;
    ASSERT_TRUE(first.setCoefficients(r.data()));
    ASSERT_TRUE(second.setCoefficients(r.data()));
    // The tones lie below the band, on both edges, inside it and above it.
    for (double hz : {60.0, 250.0, 700.0, 2000.0, 8000.0})
    {
        const double f = hz / 48000.0;
        first.reset();
        second.reset();
        const cd got = toneResponse(
            [&](float* b, std::size_t n)
            {
                first.process(b, static_cast<std::uint32_t>(n));
                second.process(b, static_cast<std::uint32_t>(n));
            },
            f, 16384);
        // Here z stands for the one-sample delay z^-1, and the polynomials are evaluated from the
        // highest delay inwards.
        const cd z = std::polar(1.0, -2.0 * M_PI * f);
        const cd one = (r[0] + z * (r[1] + z * (r[2] + z * (r[3] + z * r[4])))) /
                       (r[5] + z * (r[6] + z * (r[7] + z * (r[8] + z * r[9]))));
        // Two equal sections run in series, so the expected magnitude is the square of one
        // response, which std::norm gives directly. The phase likewise doubles.
        EXPECT_NEAR(std::abs(got), std::norm(one), 1e-4) << hz;
        EXPECT_NEAR(std::arg(got / (one * one)), 0.0, 1e-3) << hz;
    }
}

TEST(CrossoverSections, NewCoefficientsMidStreamKeepTheState)
{
    const std::array<double, 12> low = twice(butterworthSectionTaps(designButterworth(ButterworthLowPass, 0.02, 0.02)));
    const std::vector<float> x = zeqtest::noise(400, 4);
    TwoBiquadSection whole, split;
    whole.setCoefficients(low.data());
    split.setCoefficients(low.data());
    std::vector<float> a = x, b = x;
    whole.process(a.data(), 400);
    split.process(b.data(), 150);
    // The values are the same as before, so the only thing this call could change is the delay
    // state. Clearing it would show up from sample 150 on.
    split.setCoefficients(low.data());
    split.process(b.data() + 150, 250);
    // Blocks of 150 and 250 must match one block of 400 bit for bit.
    EXPECT_EQ(a, b);
}

TEST(CrossoverSections, UnusableRecordsAreRefused)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::array<double, 12> good = twice(butterworthSectionTaps(designButterworth(ButterworthLowPass, 0.05, 0.05)));
    TwoBiquadSection section;
    ASSERT_TRUE(section.setCoefficients(good.data()));
    const double gain = section.getGain();
    std::array<double, 12> zeroA0 = good, notFinite = good;
    // Index 9 is 6 + 3, the leading denominator tap of the second section, so the check has to
    // look beyond the first one.
    zeroA0[9] = 0.0;
    notFinite[4] = nan;
    EXPECT_FALSE(section.setCoefficients(zeroA0.data()));
    EXPECT_FALSE(section.setCoefficients(notFinite.data()));
    EXPECT_FALSE(section.setCoefficients(nullptr));
    // A refused record leaves the previous coefficients' gain in place.
    EXPECT_EQ(section.getGain(), gain);
    // All five denominator taps are zero, including the leading one at index 5.
    std::array<double, 10> order4{1, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    Order4Section four;
    EXPECT_FALSE(four.setCoefficients(order4.data()));

    // b0 = 0 has no factored form: silence, never NaN.
    std::array<double, 12> delayed = good;
    delayed[0] = 0.0;
    // Unlike the records above, this one is accepted. The section has not processed anything yet,
    // so no earlier tail can reach the output.
    ASSERT_TRUE(section.setCoefficients(delayed.data()));
    std::vector<float> x = zeqtest::noise(64, 5);
    section.process(x.data(), 64);
    for (float v : x)
        EXPECT_EQ(v, 0.0f);
}

} // namespace
} // namespace zeq
