/*
 * Compares the tone-stack model with references worked out here in double precision: poles found
 * from its denominator, the analogue network's response from the component values, and the digital
 * response from the coefficients. A helper fills in rate, controls and components and then updates
 * the model, and the stability and response tests read the resulting coefficients without running
 * any audio. The other tests pin down the component table, the state of a new model and the bass
 * taper.
 */
#include "engine/dsp/filters/ToneStack.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <complex>
#include <string>

namespace zeq
{
namespace
{

using Complex = std::complex<double>;
constexpr double kPi = 3.141592653589793;

// Roots of z^3 + a1 z^2 + a2 z + a3 by simultaneous (Durand-Kerner) iteration.
std::array<Complex, 3> cubicRoots(double a1, double a2, double a3)
{
    // Horner's form of the monic cubic.
    auto p = [&](Complex z) { return ((z + a1) * z + a2) * z + a3; };
    // The starts are successive powers of 0.4 + 0.9i, which are distinct and not symmetric about
    // the real axis. Distinct values matter because each step divides by the differences between
    // the estimates.
    std::array<Complex, 3> r = {Complex(0.4, 0.9), Complex(0.4, 0.9) * Complex(0.4, 0.9),
                                Complex(0.4, 0.9) * Complex(0.4, 0.9) * Complex(0.4, 0.9)};
    for (int it = 0; it < 500; ++it)
        for (int i = 0; i < 3; ++i)
        {
            Complex d = 1.0;
            for (int j = 0; j < 3; ++j)
                if (j != i)
                    d *= r[i] - r[j];
            // The new estimate is stored at once, so the next root in the same sweep already uses
            // it. The sweep count is fixed, with no convergence test.
            r[i] -= p(r[i]) / d;
        }
    return r;
}

// Multiplying 1 + a1 z^-1 + a2 z^-2 + a3 z^-3 by z^3 gives the cubic solved here, so its roots are
// the filter's poles. The filter is stable when the largest magnitude is below 1.
double largestPole(const ToneStackModel& m)
{
    double worst = 0.0;
    for (const Complex& z : cubicRoots(m.a1, m.a2, m.a3))
        worst = std::max(worst, std::abs(z));
    return worst;
}

// The analogue network's response at s, in double precision.
Complex analogResponse(const ToneStackModel& m, Complex s)
{
    const double R1 = m.r1, R2 = m.r2, R3 = m.r3, R4 = m.r4, C1 = m.c1, C2 = m.c2, C3 = m.c3;
    // Only the bass control is tapered: 0 gives 10^-3.5 (about 0.000316), 0.5 gives 10^-1.75
    // (about 0.0178) and 1 gives 1. Mid and treble enter linearly.
    const double l = std::pow(10.0, (m.bass - 1.0) * 3.5), mm = m.mid, t = m.treble;
    const double b1 = t * C1 * R1 + mm * C3 * R3 + l * (C1 * R2 + C2 * R2) + (C1 * R3 + C2 * R3);
    const double b2 = t * (C1 * C2 * R1 * R4 + C1 * C3 * R1 * R4) - mm * mm * (C1 * C3 * R3 * R3 + C2 * C3 * R3 * R3)
                    + mm * (C1 * C3 * R1 * R3 + C1 * C3 * R3 * R3 + C2 * C3 * R3 * R3)
                    + l * (C1 * C2 * R1 * R2 + C1 * C2 * R2 * R4 + C1 * C3 * R2 * R4)
                    + l * mm * (C1 * C3 * R2 * R3 + C2 * C3 * R2 * R3)
                    + (C1 * C2 * R1 * R3 + C1 * C2 * R3 * R4 + C1 * C3 * R3 * R4);
    // Each third-order term contains all three capacitors, so their product is factored out once.
    const double C = C1 * C2 * C3;
    const double b3 = l * mm * (C * R1 * R2 * R3 + C * R2 * R3 * R4) - mm * mm * (C * R1 * R3 * R3 + C * R3 * R3 * R4)
                    + mm * (C * R1 * R3 * R3 + C * R3 * R3 * R4) + t * C * R1 * R3 * R4 - t * mm * C * R1 * R3 * R4
                    + t * l * C * R1 * R2 * R4;
    // From here on come the denominator's coefficients for s, s^2 and s^3; its constant term is 1.
    const double a1 = (C1 * R1 + C1 * R3 + C2 * R3 + C2 * R4 + C3 * R4) + mm * C3 * R3 + l * (C1 * R2 + C2 * R2);
    const double a2 = mm * (C1 * C3 * R1 * R3 - C2 * C3 * R3 * R4 + C1 * C3 * R3 * R3 + C2 * C3 * R3 * R3)
                    + l * mm * (C1 * C3 * R2 * R3 + C2 * C3 * R2 * R3) - mm * mm * (C1 * C3 * R3 * R3 + C2 * C3 * R3 * R3)
                    + l * (C1 * C2 * R2 * R4 + C1 * C2 * R1 * R2 + C1 * C3 * R2 * R4 + C2 * C3 * R2 * R4)
                    + (C1 * C2 * R1 * R4 + C1 * C3 * R1 * R4 + C1 * C2 * R3 * R4 + C1 * C2 * R1 * R3 + C1 * C3 * R3 * R4
                       + C2 * C3 * R3 * R4);
    const double a3 = l * mm * (C * R1 * R2 * R3 + C * R2 * R3 * R4) - mm * mm * (C * R1 * R3 * R3 + C * R3 * R3 * R4)
                    + mm * (C * R3 * R3 * R4 + C * R1 * R3 * R3 - C * R1 * R3 * R4) + l * C * R1 * R2 * R4 + C * R1 * R3 * R4;
    // The numerator has no constant term, so the network passes nothing at DC, whatever the
    // controls.
    return (b1 * s + b2 * s * s + b3 * s * s * s) / (1.0 + a1 * s + a2 * s * s + a3 * s * s * s);
}

Complex digitalResponse(const ToneStackModel& m, double hz)
{
    // This is z^-1 on the unit circle, so both polynomials below are nested with the longest delay
    // innermost. The coefficients are taken as already divided by a0, hence the 1.0 in the
    // denominator.
    const Complex zi = std::exp(Complex(0.0, -2.0 * kPi * hz / m.sampleRate));
    const double b0 = m.b0, b1 = m.b1, b2 = m.b2, b3 = m.b3, a1 = m.a1, a2 = m.a2, a3 = m.a3;
    const Complex num = ((b3 * zi + b2) * zi + b1) * zi + b0;
    const Complex den = ((a3 * zi + a2) * zi + a1) * zi + 1.0;
    return num / den;
}

// The update has to come last, since the coefficients are computed from the rate, the controls and
// the components set before it. The entry index is not range-checked.
ToneStackModel prepared(std::size_t entry, float rate, float bass, float mid, float treble)
{
    ToneStackModel m;
    m.sampleRate = rate;
    m.bass = bass;
    m.mid = mid;
    m.treble = treble;
    m.setComponents(toneStackModels()[entry]);
    m.update();
    return m;
}

TEST(ToneStack, TableOfComponentSets)
{
    const std::vector<ToneStackEntry>& t = toneStackModels();
    ASSERT_EQ(t.size(), 26u);
    // Equal addresses show that repeated calls hand out the same table, not a fresh copy.
    EXPECT_EQ(&t, &toneStackModels());
    EXPECT_EQ(std::string(t[0].name), "Bass");
    EXPECT_EQ(std::string(t[9].name), "AC-30");
    EXPECT_EQ(std::string(t[20].name), "H&K");
    EXPECT_EQ(std::string(t[25].name), "gs12");
    // The stored value is deliberately told apart from the float nearest 100e-9, so tidying the
    // table entry to the round number fails the next check.
    EXPECT_EQ(t[1].c2, 9.9999994e-08f);
    EXPECT_NE(t[1].c2, 100e-9f);
    EXPECT_EQ(t[15].r4, 41000.0f);
    EXPECT_EQ(t[15].c3, 82e-9f);
    EXPECT_EQ(t[25].c1, 25e-12f);
}

TEST(ToneStack, NewModelHoldsTheFirstEntry)
{
    const ToneStackModel m;
    EXPECT_EQ(m.r2, 1000000.0f);
    EXPECT_EQ(m.c1, 250e-12f);
    EXPECT_EQ(m.bass, 0.5f);
    EXPECT_EQ(m.mid, 0.5f);
    EXPECT_EQ(m.treble, 0.5f);
    // A new model has its controls at the middle but no rate and all-zero coefficients; those get
    // values only through an update.
    EXPECT_EQ(m.sampleRate, 0.0f);
    EXPECT_EQ(m.b0, 0.0f);
    EXPECT_EQ(m.a3, 0.0f);
    for (float h : m.history)
        EXPECT_EQ(h, 0.0f);
}

// Without a sample rate the numerator vanishes: the filter is silent.
TEST(ToneStack, UnpreparedModelIsSilent)
{
    ToneStackModel m;
    m.update();
    EXPECT_EQ(m.b0, 0.0f);
    EXPECT_EQ(m.b1, 0.0f);
    EXPECT_EQ(m.b2, 0.0f);
    EXPECT_EQ(m.b3, 0.0f);
    // The bilinear transform puts 2 fs (1 - z^-1) / (1 + z^-1) for s. With fs = 0 only the
    // denominator's constant 1 is left, scaled by (1 + z^-1)^3, which expands to 1, 3, 3, 1.
    EXPECT_EQ(m.a1, 3.0f);
    EXPECT_EQ(m.a2, 3.0f);
    EXPECT_EQ(m.a3, 1.0f);
}

TEST(ToneStack, BassTaper)
{
    EXPECT_FLOAT_EQ(ToneStackModel::bassTaper(1.0f), 1.0f);
    EXPECT_FLOAT_EQ(ToneStackModel::bassTaper(0.0f), static_cast<float>(std::pow(10.0, -3.5)));
    EXPECT_FLOAT_EQ(ToneStackModel::bassTaper(0.5f), static_cast<float>(std::pow(10.0, -1.75)));
}

TEST(ToneStack, FirstEntryIsStableAt44100)
{
    const ToneStackModel m = prepared(0, 44100.0f, 0.5f, 0.5f, 0.5f);
    EXPECT_LT(largestPole(m), 1.0);
}

// The passive network has its poles in the left half-plane; the bilinear transform keeps them
// inside the unit circle for every set, every control corner and every rate the engine runs at
// (float coefficients put the DC pole of the lowest bass corner on the circle from 88.2 kHz on).
TEST(ToneStack, EveryEntryIsStable)
{
    // With 26 entries, six rates and 27 control settings, this checks 4212 models.
    for (std::size_t e = 0; e < toneStackModels().size(); ++e)
        for (float rate : {44100.0f, 48000.0f, 88200.0f, 96000.0f, 176400.0f, 192000.0f})
            for (float bass : {0.0f, 0.5f, 1.0f})
                for (float mid : {0.0f, 0.5f, 1.0f})
                    for (float treble : {0.0f, 0.5f, 1.0f})
                    {
                        const ToneStackModel m = prepared(e, rate, bass, mid, treble);
                        EXPECT_LT(largestPole(m), 1.0)
                            << toneStackModels()[e].name << " " << rate << " " << bass << mid << treble;
                    }
}

// The digital filter answers a frequency f as the analogue network answers j 2 fs tan(pi f / fs).
TEST(ToneStack, ResponseFollowsTheAnalogueModel)
{
    struct Case
    {
        std::size_t entry;
        float bass, mid, treble;
    };
    const Case cases[] = {{0, 0.5f, 0.5f, 0.5f}, {2, 0.2f, 0.8f, 1.0f}, {9, 1.0f, 0.1f, 0.3f},
                          {15, 0.7f, 0.0f, 0.6f}, {25, 0.5f, 1.0f, 0.0f}};
    for (const Case& c : cases)
    {
        const ToneStackModel m = prepared(c.entry, 44100.0f, c.bass, c.mid, c.treble);
        // Steps by a ratio of 1.2, which gives 35 frequencies per case, evenly spaced on a
        // logarithmic scale.
        for (double hz = 30.0; hz < 16000.0; hz *= 1.2)
        {
            // The bilinear transform compresses the frequency axis, so the analogue side is asked
            // at the warped frequency. For 10 kHz that is about 76200 rad/s, the analogue response
            // near 12.1 kHz; comparing at 10 kHz itself would show a false error.
            const double warped = 2.0 * 44100.0 * std::tan(kPi * hz / 44100.0);
            const double expected = 20.0 * std::log10(std::abs(analogResponse(m, Complex(0.0, warped))));
            const double got = 20.0 * std::log10(std::abs(digitalResponse(m, hz)));
            EXPECT_NEAR(got, expected, 0.1) << toneStackModels()[c.entry].name << " at " << hz << " Hz";
        }
    }
}

// Turning a control up raises its own band.
TEST(ToneStack, ControlsMoveTheirBands)
{
    // Builds a fresh model per call and returns a linear magnitude, so the factors below mean
    // about 6 dB for 2.0 and 3.5 dB for 1.5. In each comparison one control moves between 0.1 and
    // 1 while the others stay at 0.5.
    auto level = [](float bass, float mid, float treble, double hz)
    { return std::abs(digitalResponse(prepared(0, 44100.0f, bass, mid, treble), hz)); };
    EXPECT_GT(level(1.0f, 0.5f, 0.5f, 60.0), 2.0 * level(0.1f, 0.5f, 0.5f, 60.0));
    EXPECT_GT(level(0.5f, 0.5f, 1.0f, 8000.0), 1.5 * level(0.5f, 0.5f, 0.1f, 8000.0));
    EXPECT_GT(level(0.5f, 1.0f, 0.5f, 700.0), 1.5 * level(0.5f, 0.1f, 0.5f, 700.0));
}

} // namespace
} // namespace zeq
