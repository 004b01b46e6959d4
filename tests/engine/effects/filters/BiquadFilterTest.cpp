/*
 * Compares the BiquadFilter element with a double-precision model of the same section. The model
 * has three parts: reference computes the coefficients, analytic turns them into a frequency
 * response, and simulate runs them over a signal. The tests hold the element's stored
 * coefficients, measured gains and rendered samples against these, over several channel counts.
 * The remaining tests cover changes while running: a new mode, a reset and a mode number outside
 * the list.
 */
#include "engine/effects/filters/BiquadFilter.h"
#include "engine/effects/filters/FilterConventions.h"

#include "FilterTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace zeq;
using namespace zeqtest;

namespace
{

// The coefficients are already divided by a0, so a0 is taken as 1. a1 and a2 keep their sign from
// the denominator and are subtracted in the recursion.
struct Design
{
    double b0, b1, b2, a1, a2;
};

// The section as the formulas give it, in double precision.
Design reference(int mode, double rate, double freq, double q, double tracking = 0.0, double note = 60.0)
{
    // Note 72 at full tracking doubles the frequency, and so does note 84 at half tracking, since
    // 24 x 0.5 / 12 = 1. The cap comes after tracking and keeps the angle below pi.
    const double f = std::min(freq * std::pow(2.0, (note - 60.0) * tracking / 12.0), 0.499 * rate);
    const double w = 2.0 * M_PI * f / rate;
    const double s = std::sin(w), c = std::cos(w);
    // alpha equals s / (2 x quality), so the quality is (1 + k q) / 2. It is 0.5 at q = 0 in every
    // mode and rises to 12.5 for the high-pass, 6.5 for the low-pass and 4.5 for the other two at
    // q = 1.
    const double k = mode == 0 ? 24.0 : mode == 1 ? 12.0 : 8.0;
    const double alpha = s / (1.0 + k * q);
    // This is 1 / a0; multiplying by it normalises both the numerator and the denominator.
    const double n = 1.0 / (1.0 + alpha);
    Design d{};
    d.a1 = -2.0 * c * n;
    d.a2 = (1.0 - alpha) * n;
    switch (mode)
    {
    case 0:
        // With b1 = -2 b0 the three sum to zero, so a constant input is cancelled.
        d.b0 = d.b2 = (1.0 + c) / 2.0 * n;
        d.b1 = -(1.0 + c) * n;
        break;
    case 1:
        // The numerator sums to 2 (1 - c) n, the same as 1 + a1 + a2, which gives a gain of
        // exactly 1 for a constant input.
        d.b1 = (1.0 - c) * n;
        d.b0 = d.b2 = d.b1 / 2.0;
        break;
    case 2:
        d.b0 = alpha * n;
        d.b1 = 0.0;
        d.b2 = -alpha * n;
        break;
    // Stands for mode 3, the notch. Other numbers would land here too, whereas the element keeps
    // its last section for them, so pass modes 0 to 3.
    default:
        d.b0 = d.b2 = n;
        d.b1 = -2.0 * c * n;
        break;
    }
    return d;
}

std::complex<double> analytic(const Design& d, double f)
{
    // f is in cycles per sample, so callers divide hertz by the rate first.
    const std::complex<double> z1 = std::polar(1.0, -2.0 * M_PI * f);
    const std::complex<double> z2 = z1 * z1;
    return (d.b0 + d.b1 * z1 + d.b2 * z2) / (1.0 + d.a1 * z1 + d.a2 * z2);
}

// Direct form I in double over a whole signal, the design switching at the given frame.
std::vector<double> simulate(const std::vector<float>& x, const Design& first, const Design& second,
                             std::size_t switchAt)
{
    std::vector<double> y(x.size());
    // The run starts from silence. Passing x.size() as switchAt keeps the first design throughout.
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    for (std::size_t i = 0; i < x.size(); ++i)
    {
        const Design& d = i < switchAt ? first : second;
        y[i] = d.b0 * x[i] + d.b1 * x1 + d.b2 * x2 - d.a1 * y1 - d.a2 * y2;
        // The older value has to be moved before the newer one overwrites it, and both after y[i]
        // has used them.
        x2 = x1;
        x1 = x[i];
        y2 = y1;
        y1 = y[i];
    }
    return y;
}

BiquadFilterState& stateOf(BasicProcessingElement& e)
{
    // The element must be a BiquadFilter, since the cast is not checked.
    return static_cast<BiquadFilterState&>(*e.getProcessingSharedState());
}

} // namespace

TEST(BiquadFilter, CoefficientsFollowTheFormulasAndTheCap)
{
    struct Row
    {
        int mode;
        float rate, freq, q, tracking, note;
    };
    // At 32000 Hz the cap is 15968 Hz, so a cutoff of 20000 Hz is limited there even without key
    // tracking.
    const Row rows[] = {
        {0, 44100, 1000, 0, 0, 60},     {1, 44100, 1000, 0, 0, 60},   {2, 44100, 1000, 0.5f, 0, 60},
        {3, 44100, 1000, 1, 0, 60},     {0, 96000, 150, 1, 0, 60},    {1, 48000, 20, 1, 0, 60},
        {2, 48000, 12000, 0.3f, 0, 60}, {3, 96000, 20000, 0.7f, 0, 60},
        // 20000 Hz stays under 0.499 x 44100 = 22005.9 Hz; tracked up an octave it is limited there.
        {1, 44100, 20000, 0, 0, 60},    {1, 44100, 20000, 0, 1, 72},  {0, 32000, 20000, 1, 0, 60},
        {2, 44100, 1000, 0.2f, 1, 72},  {3, 44100, 1000, 0.2f, 0.5f, 84},
    };
    for (const Row& r : rows)
    {
        FilterUnderTest t("BiquadFilter", {{"Mode", r.mode}, {"Freq", r.freq}, {"Q", r.q}, {"KeyTracking", r.tracking}},
                          r.rate, 2);
        // Rows at note 60 start no voice, which also shows that an element without one is tuned as
        // if that note were playing.
        if (r.note != 60.0f)
        {
            EngineEvent on{};
            on.type = 144;
            on.data1 = static_cast<int>(r.note);
            t.element->startVoice(t.rig.context, on);
        }
        // One frame is enough to have the coefficients computed from the parameters and the
        // started note.
        t.rig.render(benchSilence(2, 1), {});
        const BiquadFilterState& s = stateOf(*t.element);
        const Design d = reference(r.mode, r.rate, r.freq, r.q, r.tracking, r.note);
        const double tolerance = 2e-6;
        EXPECT_NEAR(s.b0, d.b0, tolerance) << r.mode << " " << r.freq;
        EXPECT_NEAR(s.b1, d.b1, tolerance) << r.mode << " " << r.freq;
        EXPECT_NEAR(s.b2, d.b2, tolerance) << r.mode << " " << r.freq;
        EXPECT_NEAR(s.a1, d.a1, tolerance) << r.mode << " " << r.freq;
        EXPECT_NEAR(s.a2, d.a2, tolerance) << r.mode << " " << r.freq;
    }
}

TEST(BiquadFilter, ResponsesMatchTheSectionOnEveryPath)
{
    struct Row
    {
        int mode;
        float rate, freq, q;
    };
    const Row rows[] = {
        {0, 44100, 1000, 0}, {1, 44100, 1000, 0}, {2, 44100, 1000, 0}, {3, 44100, 1000, 0},
        {0, 96000, 800, 1},  {1, 48000, 3000, 1}, {2, 96000, 5000, 1}, {3, 48000, 700, 0.5f},
    };
    const double at[] = {0.25, 0.7, 1.0, 1.4, 4.0};
    for (const Row& r : rows)
        for (unsigned width : {1u, 2u, 3u})
        {
            FilterUnderTest t("BiquadFilter", {{"Mode", r.mode}, {"Freq", r.freq}, {"Q", r.q}}, r.rate, width);
            const Design d = reference(r.mode, r.rate, r.freq, r.q);
            for (double ratio : at)
            {
                const double hz = r.freq * ratio;
                const double expected = std::abs(analytic(d, hz / r.rate));
                // The last channel is measured, so a code path that leaves out the channels at the
                // end is caught.
                const double got = std::abs(t.response(hz, width - 1));
                // The tolerance is relative above a gain of 1 and absolute below it, because the
                // notch expects exactly zero at its cutoff.
                EXPECT_NEAR(got, expected, 1e-3 * std::max(expected, 1.0))
                    << "mode " << r.mode << " at " << hz << " Hz, " << width << " channels";
            }
        }
}

TEST(BiquadFilter, TheCutoffGivesTheTellingGains)
{
    struct Row
    {
        int mode;
        float q;
        double gain; // at the cutoff
    };
    // At the cutoff the low-pass and high-pass gains equal the quality: (1 + 12) / 2 = 6.5 and (1
    // + 24) / 2 = 12.5 at full Q, and 1 / 2 at Q 0.
    const Row rows[] = {
        {2, 0.0f, 1.0}, {2, 1.0f, 1.0}, // band-pass: 1 at the cutoff whatever the width
        {3, 0.0f, 0.0}, {3, 1.0f, 0.0}, // notch: nothing at the cutoff
        {1, 0.0f, 0.5},                 // low-pass at Q 0: quality 0.5, no peak
        {1, 1.0f, 6.5}, {0, 1.0f, 12.5}, {0, 0.0f, 0.5},
    };
    for (const Row& r : rows)
        for (unsigned width : {1u, 2u})
        {
            FilterUnderTest t("BiquadFilter", {{"Mode", r.mode}, {"Freq", 2000}, {"Q", r.q}}, 48000.0f, width);
            EXPECT_NEAR(std::abs(t.response(2000.0)), r.gain, 2e-3 * std::max(r.gain, 1.0))
                << "mode " << r.mode << " Q " << r.q << " on " << width;
        }
}

TEST(BiquadFilter, DirectCurrentPassesTheLowPassAndTheNotchOnly)
{
    struct Row
    {
        int mode;
        float freq, q;
        float dc;
    };
    const Row rows[] = {
        {1, 1000, 0, 1}, {1, 200, 1, 1}, {3, 1000, 1, 1}, {3, 5000, 0, 1}, {0, 1000, 0.5f, 0}, {2, 1000, 0.5f, 0},
    };
    for (const Row& r : rows)
        for (unsigned width : {1u, 2u, 4u})
        {
            FilterUnderTest t("BiquadFilter", {{"Mode", r.mode}, {"Freq", r.freq}, {"Q", r.q}}, 44100.0f, width);
            // The slowest low-pass here, 200 Hz at quality 6.5, decays with a time constant of
            // about 10 ms, so one second leaves nothing measurable of the start.
            EXPECT_NEAR(t.settle(1.0f, 44100, width - 1), r.dc, 1e-4) << r.mode << " " << r.freq;
        }
}

TEST(BiquadFilter, ResonanceToQInvertsTheLowPassQuality)
{
    struct Row
    {
        float r, q;
    };
    // The mapping is (r - 0.5) / 6 held to 0 to 1, the inverse of quality = (1 + 12 q) / 2. So 2
    // gives 0.25, 1.1 gives 0.1, and values below 0.5 or above 6.5 end at the limits.
    const Row rows[] = {{0.5f, 0.0f}, {3.5f, 0.5f}, {6.5f, 1.0f}, {10.0f, 1.0f},
                        {0.0f, 0.0f}, {-3.0f, 0.0f}, {2.0f, 0.25f}, {1.1f, 0.1f}};
    for (const Row& row : rows)
        EXPECT_NEAR(BiquadFilter::resonanceToQ(row.r), row.q, 1e-6f) << row.r;
    // A low-pass at resonanceToQ(r) peaks with the quality r at its cutoff.
    for (float quality : {0.7071f, 2.0f, 5.0f})
    {
        FilterUnderTest t("BiquadFilter", {{"Mode", 1}, {"Freq", 1500}, {"Q", BiquadFilter::resonanceToQ(quality)}},
                          44100.0f, 1);
        EXPECT_NEAR(std::abs(t.response(1500.0)), quality, 2e-3 * quality) << quality;
    }
}

TEST(BiquadFilter, StereoAndPerChannelPathsFollowTheSameRecursion)
{
    const std::vector<float> x = benchNoise(1, 3000, 21)[0];
    const Design lp = reference(1, 44100, 900, 0.4);
    const std::vector<double> expected = simulate(x, lp, lp, x.size());
    for (unsigned width : {1u, 2u, 5u})
    {
        // Mode is left out, so the comparison with mode 1 also relies on the low-pass being the
        // default.
        FilterUnderTest t("BiquadFilter", {{"Freq", 900}, {"Q", 0.4f}}, 44100.0f, width);
        // Every channel gets the same signal, so one expected series serves them all, whichever
        // path the channel count selects.
        const Channels out = t.rig.render(Channels(width, x), {});
        for (unsigned c = 0; c < width; ++c)
            for (std::size_t i = 0; i < x.size(); ++i)
                ASSERT_NEAR(out[c][i], expected[i], 1e-5) << width << " channels, channel " << c << " frame " << i;
    }
}

// The new mode takes over at the next block from the running states (no restart from silence),
// and the output settles onto the new section's response; it does not ring as a direct form that
// reads its old outputs with the new coefficients would.
TEST(BiquadFilter, ModeChangesAtTheNextBlockFromTheRunningStates)
{
    const std::vector<float> x = benchNoise(1, 2048, 22)[0];
    const Design lp = reference(1, 48000, 1200, 0.3);
    const Design notch = reference(3, 48000, 1200, 0.3);
    const std::vector<double> before = simulate(x, lp, lp, x.size());
    // The notch is simulated twice: here as if it had been running from the start, and below as if
    // it began from silence at frame 1024. The element should end up on the first and differ at
    // the outset from the second.
    const std::vector<double> settled = simulate(x, notch, notch, x.size());
    std::vector<float> tail(x.begin() + 1024, x.end());
    const std::vector<double> restarted = simulate(tail, notch, notch, tail.size());
    for (unsigned width : {1u, 2u})
    {
        FilterUnderTest t("BiquadFilter", {{"Freq", 1200}, {"Q", 0.3f}}, 48000.0f, width);
        const Channels first = t.rig.render(Channels(width, std::vector<float>(x.begin(), x.begin() + 1024)), {});
        t.element->setIntParameter(BiquadFilter::modeId(), 3);
        const Channels second = t.rig.render(Channels(width, tail), {});
        double fromRestart = 0.0;
        for (std::size_t i = 0; i < 1024; ++i)
        {
            ASSERT_NEAR(first[0][i], before[i], 1e-4 * std::max(1.0, std::fabs(before[i]))) << i;
            // The first 512 frames after the change still carry what is left of the low-pass
            // states, so they are not held to the settled notch.
            if (i >= 512)
            {
                ASSERT_NEAR(second[0][i], settled[1024 + i], 1e-4 * std::max(1.0, std::fabs(settled[1024 + i])))
                    << 1024 + i;
            }
            // The largest gap to a fresh start is collected over the whole block; states cleared
            // at the change would leave it near zero.
            fromRestart = std::max(fromRestart, std::fabs(second[0][i] - restarted[i]));
        }
        EXPECT_GT(fromRestart, 1e-3) << "the states were cleared at the change";
    }
}

TEST(BiquadFilter, AfterResetSilenceComesOutSilent)
{
    for (unsigned width : {1u, 2u, 3u})
    {
        // High-pass at full Q has the highest quality of the four modes, 12.5, so a history left
        // behind would ring on clearly.
        FilterUnderTest t("BiquadFilter", {{"Mode", 0}, {"Freq", 600}, {"Q", 1}}, 44100.0f, width);
        t.rig.render(benchNoise(width, 4096, 23), {});
        t.element->reset();
        const Channels out = t.rig.render(benchSilence(width, 512), {});
        for (const auto& channel : out)
            for (float y : channel)
                ASSERT_LT(std::fabs(y), 1e-15f) << width;
        // Without the reset the same silence rings.
        t.rig.render(benchNoise(width, 4096, 23), {});
        const Channels ringing = t.rig.render(benchSilence(width, 512), {});
        float peak = 0.0f;
        // Called here for the peak it fills in; the finite check itself is not used.
        allFinite(ringing, peak);
        EXPECT_GT(peak, 1e-3f) << width;
    }
}

TEST(BiquadFilter, AModeOutsideTheListKeepsTheLastSection)
{
    FilterUnderTest t("BiquadFilter", {{"Mode", 2}, {"Freq", 3000}, {"Q", 0.5f}}, 44100.0f, 2);
    t.rig.render(benchSilence(2, 1), {});
    const float b0 = stateOf(*t.element).b0, a1 = stateOf(*t.element).a1;
    t.element->setIntParameter(BiquadFilter::modeId(), 7);
    // The cutoff moves as well. With the mode alone changed, a recomputed band-pass would give the
    // same numbers and the test could not tell it from coefficients left alone.
    t.element->setFloatParameter(filterFreqId(), 500.0f);
    t.rig.render(benchSilence(2, 1), {});
    EXPECT_EQ(stateOf(*t.element).b0, b0);
    EXPECT_EQ(stateOf(*t.element).a1, a1);
}
