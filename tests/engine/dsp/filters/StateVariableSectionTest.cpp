#include "engine/dsp/filters/StateVariableSection.h"

#include "engine/dsp/filters/Cookbook.h"

#include <gtest/gtest.h>

#include "tests/support/TestSignals.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <vector>

namespace zeq
{
namespace
{

using zeqtest::noise;

BiquadCoeffs fromTaps(const BiquadTaps& t)
{
    return {t.b0 / t.a0, t.b1 / t.a0, t.b2 / t.a0, t.a1 / t.a0, t.a2 / t.a0};
}

using Designer = std::function<void(BiquadTaps&, double frequency, double q)>;

const struct
{
    const char* name;
    Designer design;
} designs[] = {
    {"low-pass", [](BiquadTaps& t, double f, double q) { designLowPass(t, 48000.0, f, q); }},
    {"high-pass", [](BiquadTaps& t, double f, double q) { designHighPass(t, 48000.0, f, q); }},
    {"band-pass", [](BiquadTaps& t, double f, double q) { designBandPass(t, 48000.0, f, q); }},
    {"peak +12 dB", [](BiquadTaps& t, double f, double q) { designPeak(t, 48000.0, f, 12.0, q); }},
    {"low shelf -18 dB", [](BiquadTaps& t, double f, double) { designLowShelf(t, 48000.0, f, -18.0, 1.0); }},
    {"high shelf +18 dB", [](BiquadTaps& t, double f, double) { designHighShelf(t, 48000.0, f, 18.0, 1.0); }},
};

// Transposed direct form II in double, the coefficients taken as they come.
struct Direct
{
    double s1 = 0.0, s2 = 0.0;
    double step(const BiquadCoeffs& c, double x)
    {
        const double y = c.b0 * x + s1;
        s1 = c.b1 * x + s2 - c.a1 * y;
        s2 = c.b2 * x - c.a2 * y;
        return y;
    }
};

} // namespace

// The same transfer function as the direct form, to rounding, for every kind of section.
TEST(StateVariableSection, RendersAsTheDirectForm)
{
    const std::vector<float> x = noise(4000, 3);
    for (const auto& d : designs)
        for (double f : {20.0, 300.0, 5000.0, 21000.0})
            for (double q : {0.3, 0.7071, 8.0})
            {
                BiquadTaps taps;
                d.design(taps, f, q);
                const BiquadCoeffs c = fromTaps(taps);
                StateVariableSection section(c);
                EXPECT_FALSE(section.runsInDirectForm()) << d.name << " " << f;
                Direct direct;
                double worst = 0.0, peak = 0.0;
                for (float v : x)
                {
                    const double want = direct.step(c, v);
                    worst = std::max(worst, std::fabs(section.step(v) - want));
                    peak = std::max(peak, std::fabs(want));
                }
                EXPECT_LE(worst, 1e-9 * std::max(peak, 1.0)) << d.name << " at " << f << " Hz, Q " << q;
            }
    // The first-order sibling: a low-pass and a high shelf.
    for (const OnePoleCoeffs c : {OnePoleCoeffs{0.2f, 0.2f, -0.6f}, OnePoleCoeffs{1.9f, -1.7f, -0.8f}})
    {
        StateVariableFirstOrder one;
        one.setCoefficients(c);
        double s = 0.0, worst = 0.0;
        for (float v : x)
        {
            const double want = static_cast<double>(c.b0) * v + s;
            s = static_cast<double>(c.b1) * v - static_cast<double>(c.a1) * want;
            worst = std::max(worst, std::fabs(one.step(v) - want));
        }
        EXPECT_LE(worst, 1e-9);
    }
}

// A cut-off thrown from one end of the range to the other and back, every 800 frames of a
// -12 dBFS signal: the section stays near the louder of the two settings held, where the direct
// form rings at tens of times the input.
TEST(StateVariableSection, AJumpOfTheCutoffDoesNotRing)
{
    std::vector<float> x = noise(5600, 41);
    for (std::size_t i = 0; i < x.size(); ++i)
        x[i] = 0.125f * x[i] + 0.125f * static_cast<float>(std::sin(2.0 * M_PI * 220.0 * i / 48000.0));
    double worstSection = -100.0, worstDirect = -100.0;
    for (const auto& d : designs)
        for (double q : {0.7071, 3.0, 10.0})
        {
            BiquadTaps low, high;
            d.design(low, 20.0, q);
            d.design(high, 20000.0, q);
            const BiquadCoeffs ends[2] = {fromTaps(low), fromTaps(high)};
            // Peaks held at each end, and with the jumps: the section's, then the direct form's.
            const auto render = [&](int mode, bool sectionForm)
            {
                StateVariableSection section(ends[mode == 1 ? 1 : 0]);
                Direct direct;
                double peak = 0.0;
                for (std::size_t i = 0; i < x.size(); ++i)
                {
                    const std::size_t segment = i / 800;
                    const BiquadCoeffs& c = ends[mode == 1 ? 1 : (mode == 2 ? segment % 2 : 0)];
                    if (i % 800 == 0)
                        section.setCoefficients(c);
                    peak = std::max(peak, std::fabs(sectionForm ? section.step(x[i]) : direct.step(c, x[i])));
                }
                return peak;
            };
            for (bool sectionForm : {true, false})
            {
                const double steady = std::max(render(0, sectionForm), render(1, sectionForm));
                const double over = 20.0 * std::log10(render(2, sectionForm) / steady);
                (sectionForm ? worstSection : worstDirect) = std::max(sectionForm ? worstSection : worstDirect, over);
                if (sectionForm)
                {
                    EXPECT_LE(over, 12.0) << d.name << ", Q " << q;
                }
            }
        }
    std::printf("a cut-off jump peaks at most %+.1f dB over the settings held (the direct form: %+.1f dB)\n",
                worstSection, worstDirect);
    EXPECT_GT(worstDirect, 20.0);
}

// Coefficients with a pole on or outside the unit circle have no state-variable form: the section
// runs them in direct form from cleared states, and returns to its own form with the next usable set.
TEST(StateVariableSection, UnusableCoefficientsRunInDirectForm)
{
    StateVariableSection section(BiquadCoeffs{0.5, 0.0, 0.0, -0.5, 0.0});
    EXPECT_FALSE(section.runsInDirectForm());
    for (int i = 0; i < 10; ++i)
        section.step(1.0);
    section.setCoefficients(BiquadCoeffs{1.0, 0.0, 0.0, -1.0, 0.0}); // an integrator: pole at z = 1
    EXPECT_TRUE(section.runsInDirectForm());
    EXPECT_DOUBLE_EQ(section.step(1.0), 1.0); // from cleared states
    EXPECT_DOUBLE_EQ(section.step(1.0), 2.0);
    section.setCoefficients(BiquadCoeffs{0.5, 0.0, 0.0, -0.5, 0.0});
    EXPECT_FALSE(section.runsInDirectForm());
    EXPECT_NEAR(section.step(1.0), 0.5, 1e-12);
    const double nan = std::nan("");
    section.setCoefficients(BiquadCoeffs{nan, 0.0, 0.0, 0.0, 0.0});
    EXPECT_TRUE(section.runsInDirectForm());
}

} // namespace zeq

namespace zeq
{

// A glide moves the state-variable form a fraction of the way per sample: it ends on the target
// (which then renders as the direct form does), and across the whole range it never rings.
TEST(StateVariableSection, AGlideEndsOnTheTargetWithoutRinging)
{
    BiquadTaps low, high;
    designLowPass(low, 48000.0, 20.0, 4.0);
    designLowPass(high, 48000.0, 20000.0, 4.0);
    StateVariableSection section(fromTaps(low));
    std::vector<float> x = noise(4096, 9);
    for (float& v : x)
        v *= 0.25f;
    std::vector<float> warm(x);
    section.process(warm.data(), 2048);
    EXPECT_TRUE(section.setTarget(fromTaps(low), 1.0 / 32.0, 1e-3)) << "the same coefficients glide nowhere";
    EXPECT_FALSE(section.setTarget(fromTaps(high), 1.0 / 32.0, 1e-3));
    EXPECT_TRUE(section.isGliding());
    std::vector<float> y(x);
    float peak = 0.0f;
    for (std::size_t at = 0; at < y.size() && section.isGliding(); at += 64)
    {
        section.process(y.data() + at, 64);
        for (std::size_t i = at; i < at + 64; ++i)
            peak = std::max(peak, std::fabs(y[i]));
    }
    EXPECT_FALSE(section.isGliding());
    EXPECT_EQ(section.getCoefficients().a1, fromTaps(high).a1);
    EXPECT_LE(peak, 4.0f * 0.25f * 4.0f) << "no more than the resonance's own lift";
}

} // namespace zeq
