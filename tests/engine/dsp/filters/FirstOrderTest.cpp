/*
 * Compares one-pole filters, allpasses and first-order sections with recursions written out here
 * and with closed-form responses. Filters work in place and keep their state between calls, which
 * the tests use by splitting signals or running second passes. Comparisons are exact where the
 * test repeats the same float steps, and use a tolerance where a double-precision formula meets
 * float coefficients. Frequencies are in cycles per sample, so 0.5 is Nyquist, except for the
 * allpass phase delay, which takes radians per sample.
 */
#include "engine/dsp/filters/FirstOrder.h"

#include <gtest/gtest.h>

#include "tests/support/TestSignals.h"
#include <cmath>
#include <complex>
#include <random>
#include <vector>

namespace zeq
{
namespace
{

using zeqtest::noise;

double magnitude(Complex z)
{
    return std::hypot(z.re, z.im);
}

TEST(OnePoleFilter, CoefficientZero)
{
    // A default filter has coefficient 0, so its state moves the whole way to each input. The
    // low-pass then copies the signal and the high-pass, input minus low-pass, leaves nothing.
    std::vector<float> x = noise(7, 1), y = x, z = x;
    OnePoleFilter f;
    f.processLowPass(y.data(), 7);
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(y[i], x[i]);
    OnePoleFilter h;
    h.processHighPass(z.data(), 7);
    for (float v : z)
        EXPECT_EQ(v, 0.0f);
}

TEST(OnePoleFilter, MatchesRecursionAndComplement)
{
    for (std::uint32_t n : {0u, 1u, 3u, 4u, 5u, 17u})
    {
        std::vector<float> x = noise(n, 2), lp = x, hp = x;
        // The first value is the coefficient and the second the starting state, which is why the
        // reference below also starts at 0.25.
        OnePoleFilter a{0.9f, 0.25f}, b{0.9f, 0.25f};
        a.processLowPass(lp.data(), n);
        b.processHighPass(hp.data(), n);
        float y = 0.25f;
        for (std::uint32_t i = 0; i < n; ++i)
        {
            // The state moves a tenth of the way to the input: from 0.25, an input of 1.25 gives
            // 0.35. Writing the factor as 1 - 0.9f keeps the float rounding the exact comparison
            // expects.
            y = y + (x[i] - y) * (1.0f - 0.9f);
            EXPECT_EQ(lp[i], y);
            EXPECT_EQ(hp[i], x[i] - y);
        }
        // The state is the last low-pass output, and it stays 0.25 when n is 0.
        EXPECT_EQ(a.state, y);
    }
}

TEST(OnePoleCoefficients, AttenuationDesigns)
{
    EXPECT_NEAR(onePoleCoefficient(0.01), std::exp(-2 * M_PI * 0.01), 1e-15);
    // Zero decibels asks for no attenuation, which only a pole at 0 gives at every frequency.
    for (double f : {0.0, 0.1, 0.3})
        EXPECT_EQ(onePoleCoefficientForAttenuation(0.0, f), 0.0);
    // The low-pass with that pole has the asked power gain at f.
    for (double db : {-3.0, -6.0, -20.0})
    {
        const double f = 0.05;
        const double p = onePoleCoefficientForAttenuation(db, f);
        const double g =
            std::norm(std::complex<double>(onePoleLowPassResponse(f, p).re, onePoleLowPassResponse(f, p).im));
        // The squared magnitude is a power, hence the factor 10: -3 dB means about half the power
        // at f.
        EXPECT_NEAR(10 * std::log10(g), db, 1e-9);
        const double ph = onePoleHighPassCoefficientForAttenuation(db, f);
        // The complementary high-pass p (1 - z^-1) / (1 - p z^-1).
        const std::complex<double> z = std::polar(1.0, -2 * M_PI * f);
        const double gh = std::norm(ph * (1.0 - z) / (1.0 - ph * z));
        EXPECT_NEAR(10 * std::log10(gh), db, 1e-9);
    }
    // The high-pass is the input minus the low-pass, so the two complex responses add up to 1 +
    // 0i.
    const Complex lo = onePoleLowPassResponse(0.1, 0.5), hi = onePoleHighPassResponse(0.1, 0.5);
    EXPECT_NEAR(lo.re + hi.re, 1.0, 1e-15);
    EXPECT_NEAR(lo.im + hi.im, 0.0, 1e-15);
    // The low-pass response is (1 - p) / (1 - p z^-1). With p = 1 at frequency 0 this is 0 / 0,
    // and the NaN is passed on to the caller.
    EXPECT_TRUE(std::isnan(onePoleLowPassResponse(0.0, 1.0).re));
}

TEST(OnePoleBank, MatchesSingleFiltersForAnyChannelCount)
{
    // The counts mix a multiple of four with counts that leave a remainder, and each channel must
    // still equal a single filter bit for bit.
    for (std::size_t channels : {1u, 3u, 4u, 6u, 9u})
    {
        for (bool high : {false, true})
        {
            OnePoleBank bank;
            bank.resize(channels);
            std::vector<std::vector<float>> bufs(channels), refs(channels);
            std::vector<float*> ptrs(channels);
            std::vector<OnePoleFilter> singles(channels);
            for (std::size_t c = 0; c < channels; ++c)
            {
                bank.setCoefficient(c, 0.1f + 0.08f * c);
                singles[c].coefficient = 0.1f + 0.08f * c;
                bufs[c] = noise(23, static_cast<unsigned>(c + 10));
                refs[c] = bufs[c];
                ptrs[c] = bufs[c].data();
            }
            // The second pass filters the first 6 samples again with the state left by the first.
            // Comparing all 23 also shows that samples past the block length are not touched.
            for (int pass = 0; pass < 2; ++pass)
            {
                if (high)
                    bank.processHighPass(ptrs.data(), pass == 0 ? 23 : 6);
                else
                    bank.processLowPass(ptrs.data(), pass == 0 ? 23 : 6);
                for (std::size_t c = 0; c < channels; ++c)
                {
                    if (high)
                        singles[c].processHighPass(refs[c].data(), pass == 0 ? 23 : 6);
                    else
                        singles[c].processLowPass(refs[c].data(), pass == 0 ? 23 : 6);
                    for (int i = 0; i < 23; ++i)
                        ASSERT_EQ(bufs[c][i], refs[c][i]) << channels << " " << c << " " << i;
                    EXPECT_EQ(bank.getState(c), singles[c].state);
                }
            }
            bank.reset();
            EXPECT_EQ(bank.getState(0), 0.0f);
        }
    }
}

TEST(Allpass, FirstOrderIsAllpassWithItsPhaseDelay)
{
    const double d = 0.4;
    const float b = static_cast<float>(allpassCoefficient(d));
    // The mapping (1 - d) / (1 + d) is its own inverse: a delay of 0.4 gives 0.4286, and that
    // gives 0.4 again. At frequency 0 the phase delay is the same expression in b, checked
    // separately because -phase / w would be 0 / 0 there.
    EXPECT_NEAR(allpassCoefficient(allpassCoefficient(d)), d, 1e-12);
    EXPECT_EQ(allpassPhaseDelay(b, 0.0), allpassCoefficient(b));
    AllpassFilter1 ap;
    ap.setCoefficient(b);
    std::vector<float> impulse(4096, 0.0f);
    impulse[0] = 1.0f;
    ap.processBlock(impulse.data(), 4096);
    // Energy stays 1 and the response matches (b + z^-1) / (1 + b z^-1).
    double energy = 0;
    for (float v : impulse)
        energy += double(v) * v;
    EXPECT_NEAR(energy, 1.0, 1e-5);
    EXPECT_NEAR(impulse[0], b, 1e-7);
    // The first two impulse response samples are b and 1 - b * b, here about 0.429 and 0.816.
    EXPECT_NEAR(impulse[1], 1.0 - double(b) * b, 1e-6);
    const double w = 0.2;
    const std::complex<double> z = std::polar(1.0, -w);
    const double phase = std::arg((double(b) + z) / (1.0 + double(b) * z));
    EXPECT_NEAR(allpassPhaseDelay(b, w), -phase / w, 1e-12);
}

TEST(Allpass, SecondOrderRecursion)
{
    const auto [c1, c2] = twoPoleResonatorCoefficients(0.1, 9.0);
    // The pole radius is exp(-0.2), about 0.819, and the angle is a tenth of a turn. This gives c1
    // near -1.325 and c2 near 0.670.
    const double r = std::exp(-0.2);
    EXPECT_NEAR(c1, -2 * r * std::cos(2 * M_PI * 0.1), 1e-15);
    EXPECT_NEAR(c2, r * r, 1e-15);
    const auto [d1, d2] = twoPoleBandwidthCoefficients(0.1, 0.01);
    EXPECT_NEAR(d2, std::exp(-2 * M_PI * 0.01), 1e-15);
    (void)d1;
    AllpassFilter2 ap;
    ap.setCoefficients(static_cast<float>(c1), static_cast<float>(c2));
    std::vector<float> x = noise(33, 3), y = x;
    // Splitting 33 samples into 20 and 13 only matches the unbroken recursion if the history
    // survives the call.
    ap.processBlock(y.data(), 20);
    ap.processBlock(y.data() + 20, 13);
    float x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    for (int i = 0; i < 33; ++i)
    {
        // The feed-forward taps are the feedback taps in reverse order (c2, c1, 1), which makes
        // the magnitude 1 at every frequency. The older values must be shifted first, or x2 and y2
        // would receive the new sample.
        const float out = float(c2) * x[i] + float(c1) * x1 + x2 - float(c1) * y1 - float(c2) * y2;
        x2 = x1;
        x1 = x[i];
        y2 = y1;
        y1 = out;
        EXPECT_EQ(y[i], out);
    }
}

TEST(OnePoleSection, DesignsHitTheirGains)
{
    const double f = 0.05;
    const OnePoleCoeffs flat = OnePoleSection::makeShelf(f, 1.0, 1.0);
    const double t = std::tan(M_PI * f);
    EXPECT_FLOAT_EQ(flat.b0, 1.0f);
    // The zero cancels the pole, so the section is flat.
    EXPECT_FLOAT_EQ(flat.a1, static_cast<float>((t - 1) / (t + 1)));
    EXPECT_FLOAT_EQ(flat.b1, flat.a1);
    OnePoleSection s;
    // The gains are for frequency 0 and for Nyquist. At f the magnitude is their geometric mean,
    // here sqrt(4 * 0.5) = 1.414.
    s.setCoefficients(OnePoleSection::makeShelf(f, 4.0, 0.5));
    EXPECT_NEAR(magnitude(s.response(0.0)), 4.0, 1e-5);
    EXPECT_NEAR(magnitude(s.response(0.5)), 0.5, 1e-5);
    EXPECT_NEAR(magnitude(s.response(f)), std::sqrt(4.0 * 0.5), 1e-4);
    // A gain of zero is accepted and must give the same coefficients as 1e-20. The equality would
    // fail on NaN.
    const OnePoleCoeffs zero = OnePoleSection::makeShelf(f, 0.0, 1.0);
    const OnePoleCoeffs tiny = OnePoleSection::makeShelf(f, 1e-20, 1.0);
    EXPECT_EQ(zero.b0, tiny.b0);
    EXPECT_EQ(zero.a1, tiny.a1);

    s.setCoefficients(OnePoleSection::makeLowPass(0.1));
    EXPECT_FLOAT_EQ(static_cast<float>(magnitude(s.response(0.0))), 1.0f);
    // At Nyquist the design meets the analog magnitude 1 / sqrt(1 + r * r) with r = 0.5 / 0.1 = 5,
    // about 0.196. The high-pass below meets r / sqrt(1 + r * r), about 0.981.
    EXPECT_NEAR(magnitude(s.response(0.5)), std::sqrt(1.0 / (25.0 + 1.0)), 1e-6);
    s.setCoefficients(OnePoleSection::makeHighPass(0.1));
    // Exactly opposite b0 and b1 put the zero at frequency 0, so a constant input is fully
    // removed.
    EXPECT_EQ(s.coeffs.b0 + s.coeffs.b1, 0.0f);
    EXPECT_NEAR(magnitude(s.response(0.5)), 5.0 / std::sqrt(26.0), 1e-6);
    s.setCoefficients(OnePoleSection::fromAttenuation(0.1, -3.0));
    EXPECT_NEAR(20 * std::log10(magnitude(s.response(0.1))), -3.0, 1e-4);
    s.setCoefficients(OnePoleSection::makeMatchedLowPass(0.1));
    EXPECT_NEAR(magnitude(s.response(0.0)), 1.0, 1e-6);
    EXPECT_LT(magnitude(s.response(0.4)), magnitude(s.response(0.1)));
}

TEST(OnePoleSection, ProcessAndRamp)
{
    OnePoleSection s;
    s.setCoefficients({0.5f, 0.25f, -0.5f});
    std::vector<float> x = noise(11, 4), y = x;
    s.process(y.data(), 11);
    float st = 0;
    for (int i = 0; i < 11; ++i)
    {
        const float out = 0.5f * x[i] + st;
        // The state holds what the next output needs from this sample, so it must be updated after
        // out is known.
        st = 0.25f * x[i] - (-0.5f) * out;
        EXPECT_EQ(y[i], out);
    }
    // One sample ramps use the old coefficients and then hold the target.
    OnePoleSection r;
    float one = 2.0f;
    const OnePoleCoeffs target{0.3f, 0.1f, -0.2f};
    r.processRamped(&one, target, 1);
    EXPECT_EQ(one, 2.0f);
    EXPECT_EQ(r.coeffs.b0, 0.3f);
    EXPECT_EQ(r.coeffs.a1, -0.2f);
    OnePoleSection q;
    // With no samples the pointer is not read, but the target is still taken over.
    q.processRamped(nullptr, target, 0);
    EXPECT_EQ(q.coeffs.b1, 0.1f);
    // A ramp's sample i uses current + i * step.
    OnePoleSection p;
    std::vector<float> imp(4, 1.0f);
    // From the default b0 = 1 to 0 in 4 samples the step is -0.25. The target itself is first used
    // by the sample after the ramp.
    p.processRamped(imp.data(), {0.0f, 0.0f, 0.0f}, 4);
    EXPECT_FLOAT_EQ(imp[0], 1.0f);
    EXPECT_FLOAT_EQ(imp[1], 0.75f);
    EXPECT_FLOAT_EQ(imp[2], 0.5f);
    EXPECT_FLOAT_EQ(imp[3], 0.25f);
}

} // namespace
} // namespace zeq
