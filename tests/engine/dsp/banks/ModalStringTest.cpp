#include "engine/dsp/banks/ModalString.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace zeq
{
namespace
{

constexpr double kPi = 3.141592653589793;

// A violin-like steel string.
ModalString makeString(double rate, double f, double youngs = 0.0)
{
    ModalString s;
    s.prepare(rate);
    s.linearDensity = 0.00058;
    s.tension = 60.0;
    s.diameter = 0.0006;
    s.youngsModulus = youngs;
    s.bowPosition = 0.127;
    s.highDamping = 0.0;
    s.airDamping = 0.0;
    s.decay = 1.0;
    s.frequency = f;
    s.diameterScale = 1.0;
    s.bridgeGain = 1.0;
    s.bowGain = 0.0;
    s.dynamicFriction = 0.8 * 0.3;
    s.computeModes();
    return s;
}

// Damped angular frequency of a mode from its transition (radians per second).
double modeFrequency(const ModalString& s, int k)
{
    return std::atan2(static_cast<double>(s.a21[k]), static_cast<double>(s.a11[k])) * s.sampleRate;
}

TEST(ModalString, PrepareSetsHundredHertzSmoothersAndSilence)
{
    ModalString s = makeString(48000.0, 440.0);
    s.u[3] = 1.0f;
    s.vFree[7] = 2.0f;
    s.velocityState = 0.4f;
    s.prepare(48000.0);
    EXPECT_FLOAT_EQ(s.velocityCoefficient, static_cast<float>(std::exp(-2.0 * kPi * 100.0 / 48000.0)));
    EXPECT_EQ(s.forceCoefficient, s.velocityCoefficient);
    EXPECT_EQ(s.velocityState, 0.0f);
    EXPECT_EQ(s.u[3], 0.0f);
    EXPECT_EQ(s.vFree[7], 0.0f);
}

// A string without bending stiffness has harmonic modes; the list ends below 20 kHz (or half the
// rate), or holds all 250 modes when they fit.
TEST(ModalString, HarmonicModesStopBelowTheLimit)
{
    struct Case
    {
        double rate, f;
        int modes;
    };
    const Case cases[] = {{44100.0, 1010.0, 19}, {44100.0, 440.0, 45}, {96000.0, 101.0, 198},
                          {96000.0, 50.0, 250}, {32000.0, 1010.0, 15}};
    for (const Case& c : cases)
    {
        const ModalString s = makeString(c.rate, c.f);
        ASSERT_EQ(s.getModeCount(), c.modes) << c.rate << " " << c.f;
        const double limit = 2.0 * kPi * std::min(c.rate / 2.0, 20000.0);
        for (int k = 0; k < s.getModeCount(); ++k)
        {
            const double w = modeFrequency(s, k);
            EXPECT_LT(w, limit) << k;
            EXPECT_NEAR(w / (2.0 * kPi * c.f * (k + 1)), 1.0, 2e-3) << c.f << " mode " << k + 1;
        }
        EXPECT_GT(s.getAdmittance(), 0.0);
    }
}

TEST(ModalString, StiffnessStretchesTheUpperModes)
{
    const ModalString s = makeString(48000.0, 196.0, 2e11);
    ASSERT_GT(s.getModeCount(), 20);
    const double w1 = modeFrequency(s, 0);
    double previousRatio = 1.0;
    for (int k = 1; k < s.getModeCount(); ++k)
    {
        const double ratio = modeFrequency(s, k) / (w1 * (k + 1));
        EXPECT_GT(ratio, previousRatio) << k;
        previousRatio = ratio;
    }
    EXPECT_GT(previousRatio, 1.01);
}

// Heavy damping is held at 0.99 omega, so the damped frequency stays real.
TEST(ModalString, DampingIsHeldBelowTheModeFrequency)
{
    ModalString s = makeString(48000.0, 440.0);
    s.decay = 1e-7;
    s.computeModes();
    ASSERT_GT(s.getModeCount(), 0);
    const double r = 0.99 / std::sqrt(1.0 - 0.99 * 0.99);
    for (int k = 0; k < s.getModeCount(); ++k)
    {
        EXPECT_NEAR(s.dampingRatio[k], r, 1e-4 * r) << k;
        EXPECT_TRUE(std::isfinite(s.b1[k]) && std::isfinite(s.b2[k]) && std::isfinite(s.bridgeShape[k])) << k;
    }
}

TEST(ModalString, NoPitchLeavesNoModes)
{
    for (double f : {0.0, -440.0, std::nan("")})
    {
        ModalString s = makeString(48000.0, 440.0);
        s.frequency = f;
        s.computeModes();
        EXPECT_EQ(s.getModeCount(), 0) << f;
        EXPECT_EQ(s.getAdmittance(), 0.0);
        for (int i = 0; i < 100; ++i)
            ASSERT_EQ(s.renderSample(0.2f, 0.5f), 0.0f);
    }
}

// A bow at the end of the string touches a node of every mode: nothing is excited.
TEST(ModalString, BowAtTheEndCannotExcite)
{
    ModalString s = makeString(48000.0, 440.0);
    s.bowPosition = 0.0;
    s.bowGain = 1.0;
    s.computeModes();
    for (int k = 0; k < s.getModeCount(); ++k)
        ASSERT_EQ(s.bowShape[k], 0.0f);
    for (int i = 0; i < 2000; ++i)
        ASSERT_EQ(s.renderSample(0.2f, 0.5f), 0.0f) << i;
}

TEST(ModalString, FrictionSticksForSmallRelativeVelocities)
{
    const ModalString s = makeString(48000.0, 440.0);
    const double y = s.getAdmittance();
    const double force = 1.0;
    for (double dv : {0.0, 0.1 * y, -0.5 * y, 0.79 * y})
        EXPECT_FLOAT_EQ(s.frictionForce(dv, force), static_cast<float>(dv / y)) << dv;
}

// Slipping, the force follows the hyperbolic law at the slip velocity it leaves behind:
// f = F (0.8 + mu |g|) / (1 + |g|) with g = dv - Y f.
TEST(ModalString, FrictionSlipsOnTheHyperbolicLaw)
{
    const ModalString s = makeString(48000.0, 440.0);
    const double y = s.getAdmittance();
    const double mu = s.dynamicFriction;
    const double force = 1.0;
    for (double dv : {0.9 * y, 2.0 * y, 10.0 * y, 0.3 + y, -0.9 * y, -3.0 * y, -0.4 - y})
    {
        const double f = s.frictionForce(dv, force);
        const double g = dv - y * f;
        EXPECT_GT(g * dv, 0.0) << dv; // the slip keeps the relative velocity's sign
        const double law = (g > 0 ? 1.0 : -1.0) * force * (0.8 + mu * std::fabs(g)) / (1.0 + std::fabs(g));
        EXPECT_NEAR(f, law, 1e-5 * force) << dv;
        EXPECT_LE(std::fabs(f), 0.8 * force + 1e-6);
        EXPECT_GE(std::fabs(f), mu * force - 1e-6);
    }
}

// Bowed steadily, the string settles into a periodic motion at its fundamental.
TEST(ModalString, BowedStringSoundsAtItsPitch)
{
    const double rate = 48000.0;
    const double f = 220.0;
    ModalString s = makeString(rate, f);
    std::vector<float> out(24000);
    for (float& x : out)
        x = s.renderSample(0.1f, 0.3f);
    double peak = 0.0;
    for (float x : out)
    {
        ASSERT_TRUE(std::isfinite(x));
        peak = std::max(peak, static_cast<double>(std::fabs(x)));
    }
    ASSERT_GT(peak, 0.0);
    // The strongest self-similarity of the last quarter second is one period away.
    const std::size_t from = 12000;
    auto correlation = [&](std::size_t lag)
    {
        double acc = 0.0;
        for (std::size_t i = from; i + lag < out.size(); ++i)
            acc += static_cast<double>(out[i]) * out[i + lag];
        return acc;
    };
    std::size_t best = 0;
    double bestValue = -1e300;
    for (std::size_t lag = 100; lag < 400; ++lag)
    {
        const double c = correlation(lag);
        if (c > bestValue)
        {
            bestValue = c;
            best = lag;
        }
    }
    EXPECT_NEAR(static_cast<double>(best), rate / f, 3.0) << "peak " << peak;
}

} // namespace
} // namespace zeq
