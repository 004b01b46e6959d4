/*
 * Measures a state variable filter with steady tones and compares gain and phase with the analog
 * prototype for each of its five outputs. Resonance and cutoff set the damping and the integrator
 * gain g, and processing then runs in place with an output type and a drive mode. Further tests
 * cover the limits: no damping, zero cutoff, cutoffs from Nyquist upwards, negative or NaN
 * cutoffs, and signals loud enough to saturate the two states.
 */
#include "engine/dsp/filters/StateVariableFilter.h"

#include <gtest/gtest.h>

#include "tests/support/TestSignals.h"
#include "tests/support/ToneResponse.h"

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

// The analog prototype at the warped frequency of f: 1, s, s^2, 1 - s^2, 1 + s^2 over s^2 + 2ks + 1.
cd analogSvf(int type, double f, double g, double k)
{
    // Dividing by g places the cutoff at s = i, since g is the tangent of the cutoff's own angle.
    // The tangent in the numerator applies the frequency warping of the digital filter.
    const cd s(0.0, std::tan(M_PI * f) / g);
    const cd d = s * s + 2.0 * k * s + 1.0;
    switch (type)
    {
    case SvfCore::BandPass:
        return s / d;
    case SvfCore::HighPass:
        return s * s / d;
    case SvfCore::LowMinusHigh:
        return (1.0 - s * s) / d;
    case SvfCore::LowPlusHigh:
        return (1.0 + s * s) / d;
    // Values without a case fall to the low-pass, which matches how the filter treats unknown
    // types.
    default:
        return 1.0 / d;
    }
}

cd measure(float rate, float cutoff, float resonance, int type, double f)
{
    // Each measurement builds a fresh filter, so no state from an earlier tone or type leaks in.
    SvfCore core;
    core.setResonance(resonance);
    core.setCutoff(cutoff, rate);
    return toneResponse([&](float* x, std::size_t n) { core.process(x, static_cast<std::uint32_t>(n), type, 0); },
                        f);
}

TEST(SvfCore, FiveOutputsMatchTheAnalogPrototypeAcrossRates)
{
    struct Case
    {
        float rate, cutoff, resonance;
    };
    const Case cases[] = {{22050.0f, 1000.0f, 0.3f}, {44100.0f, 300.0f, 0.0f}, {48000.0f, 2500.0f, 0.6f},
                          {96000.0f, 8000.0f, 0.2f}, {192000.0f, 12000.0f, 0.5f}};
    for (const Case& c : cases)
    {
        // The prototype takes g and the damping from a filter with the same settings. The
        // comparison therefore tests the processing and not how these two values are derived.
        SvfCore probe;
        probe.setResonance(c.resonance);
        probe.setCutoff(c.cutoff, c.rate);
        for (int type = 0; type <= 4; ++type)
            for (double ratio : {0.25, 0.7, 1.0, 1.6, 3.0})
            {
                const double f = c.cutoff * ratio / c.rate;
                if (f >= 0.45)
                    continue;
                const cd want = analogSvf(type, f, probe.getG(), probe.getDamping());
                const cd got = measure(c.rate, c.cutoff, c.resonance, type, f);
                // The fixed part of the tolerance matters near the notch, where the wanted gain is
                // almost zero and a purely relative limit would be too strict.
                EXPECT_NEAR(std::abs(got), std::abs(want), 2e-4 + 2e-3 * std::abs(want))
                    << c.rate << " " << c.cutoff << " type " << type << " ratio " << ratio;
                // The phase of a value near zero is mostly rounding noise. Taking the angle of the
                // quotient avoids a false jump of a full turn when both phases lie near half a
                // turn.
                if (std::abs(want) > 1e-3)
                {
                    EXPECT_NEAR(std::arg(got / want), 0.0, 2e-3)
                        << c.rate << " " << c.cutoff << " type " << type << " ratio " << ratio;
                }
            }
    }
}

TEST(SvfCore, NotchAndBandPassAtTheCutoff)
{
    const float rate = 48000.0f, cutoff = 1200.0f;
    // At the cutoff s * s is -1, so the denominator is 2ks. The notch numerator 1 + s * s
    // vanishes, and the band-pass gain is 1 / (2k), with k = 1 - resonance: 0.5 for k = 1 and 2
    // for k = 0.25.
    const double f = cutoff / rate;
    EXPECT_LT(std::abs(measure(rate, cutoff, 0.0f, SvfCore::LowPlusHigh, f)), 1e-3);
    EXPECT_NEAR(std::abs(measure(rate, cutoff, 0.0f, SvfCore::BandPass, f)), 0.5, 1e-3);   // k = 1
    EXPECT_NEAR(std::abs(measure(rate, cutoff, 0.75f, SvfCore::BandPass, f)), 2.0, 5e-3); // k = 0.25
    // Undamped: low plus high passes everything.
    for (double ratio : {0.3, 2.0})
        EXPECT_NEAR(std::abs(measure(rate, cutoff, 1.0f, SvfCore::LowPlusHigh, f * ratio)), 1.0, 1e-3);
}

TEST(SvfCore, UnknownTypeGivesTheLowPass)
{
    const std::vector<float> x = zeqtest::noise(777, 3);
    std::vector<float> a = x, b = x;
    SvfCore one, two;
    for (SvfCore* c : {&one, &two})
    {
        c->setResonance(0.4f);
        c->setCutoff(900.0f, 44100.0f);
    }
    // Type 7 is outside the range 0 to 4. Exact equality shows that it takes the very same path as
    // the low-pass.
    one.process(a.data(), 777, 7, 0);
    two.process(b.data(), 777, SvfCore::LowPass, 0);
    EXPECT_EQ(a, b);
}

TEST(SvfCore, UndampedFilterRingsWithoutDecay)
{
    SvfCore core;
    core.setResonance(1.0f);
    core.setCutoff(1000.0f, 48000.0f);
    std::vector<float> x(48000, 0.0f);
    x[0] = 1.0f;
    core.process(x.data(), 48000, SvfCore::BandPass, 0);
    auto peak = [&](std::size_t from)
    {
        float m = 0.0f;
        // The window of 480 samples holds ten periods of 1000 Hz at this rate, so its maximum is
        // close to the true amplitude.
        for (std::size_t i = from; i < from + 480; ++i)
            m = std::max(m, std::fabs(x[i]));
        return m;
    };
    EXPECT_GT(peak(0), 0.01f);
    // The first window starts at 100, after the onset. A ratio within 1% over nearly a second
    // means the integrators neither lose nor gain energy.
    EXPECT_NEAR(peak(47000) / peak(100), 1.0f, 0.01f);
}

TEST(SvfCore, ZeroCutoffHoldsTheStates)
{
    SvfCore core;
    core.setResonance(0.2f);
    core.setCutoff(500.0f, 48000.0f);
    std::vector<float> x(300, 0.7f);
    core.process(x.data(), 300, SvfCore::LowPass, 0);
    const float s1 = core.getBandState(), s2 = core.getLowState();
    // A cutoff of 0 makes g zero, so the integrators add nothing. The low-pass output is then the
    // frozen low state, whatever the input.
    core.setCutoff(0.0f, 48000.0f);
    EXPECT_EQ(core.getG(), 0.0f);
    std::vector<float> y = zeqtest::noise(100, 9);
    core.process(y.data(), 100, SvfCore::LowPass, 0);
    EXPECT_EQ(core.getBandState(), s1);
    EXPECT_EQ(core.getLowState(), s2);
    for (float v : y)
        EXPECT_EQ(v, s2);
    core.reset();
    EXPECT_EQ(core.getBandState(), 0.0f);
    EXPECT_EQ(core.getLowState(), 0.0f);
}

TEST(SvfCore, CutoffAtOrAboveNyquistStaysStable)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (float cutoff : {24000.0f, 24001.0f, 30000.0f, 47000.0f, 1e9f, -100.0f, nan})
        for (float resonance : {0.0f, 0.9f})
            for (int type = 0; type <= 4; ++type)
            {
                SvfCore core;
                core.setResonance(resonance);
                core.setCutoff(cutoff, 48000.0f);
                // The cutoff is read back as it was set, even far above Nyquist, so any limiting
                // shows only in g. NaN never equals itself, which is why it is expected to compare
                // false.
                EXPECT_EQ(core.getCutoff() == cutoff, !std::isnan(cutoff));
                EXPECT_TRUE(std::isfinite(core.getG())) << cutoff;
                // The plain tangent has a pole at Nyquist and turns negative above it: 30000 Hz at
                // this rate would give -2.41. A negative g would make the filter unstable.
                EXPECT_GE(core.getG(), 0.0f) << cutoff;
                std::vector<float> x = zeqtest::noise(20000, 4);
                core.process(x.data(), 20000, type, 0);
                float peak = 0.0f;
                for (float v : x)
                {
                    ASSERT_TRUE(std::isfinite(v)) << cutoff << " " << type;
                    peak = std::max(peak, std::fabs(v));
                }
                EXPECT_LT(peak, 20.0f) << cutoff << " " << type;
            }
}

TEST(SvfCore, DriveModeSaturatesTheStates)
{
    for (float s : {-4.0f, -1.0f, -0.1f, 0.0f, 0.5f, 3.0f})
        EXPECT_FLOAT_EQ(saturateState(s), s * (s * s + 27.0f) / (9.0f * s * s + 27.0f));
    EXPECT_NEAR(saturateState(0.5f), std::tanh(0.5f), 5e-3f);

    auto run = [](float level, int drive)
    {
        SvfCore core;
        core.setResonance(0.5f);
        core.setCutoff(800.0f, 48000.0f);
        // The fixed seed gives each run the same noise, so only level and drive mode differ
        // between results.
        std::vector<float> x = zeqtest::noise(4800, 5);
        for (float& v : x)
            v *= level;
        core.process(x.data(), 4800, SvfCore::LowPass, drive);
        return x;
    };
    // Quiet signals pass almost as in the linear filter; loud ones are compressed. Drive modes
    // other than 1 are linear.
    const std::vector<float> quietLinear = run(0.001f, 0), quietDriven = run(0.001f, 1);
    for (std::size_t i = 0; i < quietLinear.size(); ++i)
        EXPECT_NEAR(quietDriven[i], quietLinear[i], 1e-5f);
    const std::vector<float> loudLinear = run(20.0f, 0), loudDriven = run(20.0f, 1), loudOther = run(20.0f, 2);
    // Mode 2 must equal mode 0 bit for bit, even at a level where mode 1 clearly differs.
    EXPECT_EQ(loudOther, loudLinear);
    float linearPeak = 0.0f, drivenPeak = 0.0f;
    for (std::size_t i = 0; i < loudLinear.size(); ++i)
    {
        linearPeak = std::max(linearPeak, std::fabs(loudLinear[i]));
        drivenPeak = std::max(drivenPeak, std::fabs(loudDriven[i]));
    }
    // Saturated states hold the output back, so at this level the peak must fall below half the
    // linear one.
    EXPECT_LT(drivenPeak, 0.5f * linearPeak);
}

} // namespace
} // namespace zeq
