/*
 * Checks a two-pole low-pass against formulas restated here in double precision. One helper
 * derives pole angle, radius and gain from rate, cutoff, Q and note, and a second evaluates the
 * resulting transfer function. The tests compare them with the element's internal state and with
 * its measured output, then check when its tail ends.
 */
#include "engine/effects/filters/IIRLFOFilter.h"

#include "FilterTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace zeq;
using namespace zeqtest;

namespace
{

// The cast is unchecked, so it may only be given an element whose shared state really is an
// IIRLFOFilterState.
IIRLFOFilterState& stateOf(BasicProcessingElement& e)
{
    return static_cast<IIRLFOFilterState&>(*e.getProcessingSharedState());
}

struct Poles
{
    double w, r, gain;
};

// Note 60 is neutral; note 84 with tracking 1 multiplies the cutoff by 4 before the cap at half
// the rate. For 1000 Hz at 44100 Hz and Q 0, w is 0.14248 and r is 1 - 0.14248 / 1.01777 = 0.8600;
// Q 1 adds 24 to the divisor and moves r to 0.9943. The gain equals the denominator of the
// transfer function at z = 1, which makes the response to a constant exactly 1.
Poles reference(double rate, double freq, double q, double tracking = 0.0, double note = 60.0)
{
    const double f = std::min(freq * std::pow(2.0, (note - 60.0) * tracking / 12.0), 0.5 * rate);
    const double w = 2.0 * M_PI * f / rate;
    const double r = 1.0 - w / (w + 1.0 / (w + 1.0) + 24.0 * q);
    return {w, r, r * r + 1.0 - 2.0 * r * std::cos(w)};
}

// Here f is in cycles per sample, so callers must divide hertz by the rate first.
std::complex<double> analytic(const Poles& p, double f)
{
    const std::complex<double> z1 = std::polar(1.0, -2.0 * M_PI * f);
    return p.gain / (1.0 - 2.0 * p.r * std::cos(p.w) * z1 + p.r * p.r * z1 * z1);
}

} // namespace

TEST(IIRLFOFilter, PoleRadiusAndAngleFollowTheFormulas)
{
    FilterUnderTest open("IIRLFOFilter", {{"Freq", 1000}, {"Q", 0}}, 44100.0f, 1);
    EXPECT_NEAR(stateOf(*open.element).w, 0.14248, 1e-5);
    EXPECT_NEAR(stateOf(*open.element).r, 0.8600, 1e-4);
    FilterUnderTest resonant("IIRLFOFilter", {{"Freq", 1000}, {"Q", 1}}, 44100.0f, 1);
    resonant.rig.render(benchSilence(1, 1), {});
    EXPECT_NEAR(stateOf(*resonant.element).r, 0.9943, 1e-4);

    // Tracked to 40000 Hz at 48000 Hz it is limited to half the rate: w is pi.
    FilterUnderTest top("IIRLFOFilter", {{"Freq", 20000}, {"KeyTracking", 1}}, 48000.0f, 1);
    EngineEvent on{};
    on.type = 144;
    on.data1 = 84;
    top.element->startVoice(top.rig.context, on);
    top.rig.render(benchSilence(1, 1), {});
    EXPECT_FLOAT_EQ(stateOf(*top.element).w, static_cast<float>(M_PI));

    struct Row
    {
        float rate, freq, q;
    };
    const Row rows[] = {{48000, 20, 0}, {96000, 5000, 0.5f}, {44100, 20000, 1}, {48000, 300, 0.25f}};
    for (const Row& row : rows)
    {
        FilterUnderTest t("IIRLFOFilter", {{"Freq", row.freq}, {"Q", row.q}}, row.rate, 2);
        t.rig.render(benchSilence(2, 1), {});
        const Poles p = reference(row.rate, row.freq, row.q);
        EXPECT_NEAR(stateOf(*t.element).w, p.w, 1e-6) << row.freq;
        EXPECT_NEAR(stateOf(*t.element).r, p.r, 1e-6) << row.freq;
        EXPECT_NEAR(stateOf(*t.element).gain, p.gain, 1e-6) << row.freq;
    }
}

TEST(IIRLFOFilter, DirectCurrentComesThroughAtUnityForEverySetting)
{
    struct Row
    {
        float freq, q, tracking;
        int note;
    };
    // Rows with notes 84 and 100 track beyond 22050 Hz and are capped, which puts w at pi; note 36
    // instead lowers 2000 Hz to 500 Hz.
    const Row rows[] = {{1000, 0, 0, 60},  {1000, 1, 0, 60},     {5000, 0.5f, 0, 60},
                        {200, 0.3f, 0, 60}, {20000, 0, 1, 84},    {20000, 1, 1, 84},
                        {2000, 0.8f, 1, 36}, {15000, 0.2f, 0.5f, 100}};
    for (const Row& r : rows)
    {
        FilterUnderTest t("IIRLFOFilter", {{"Freq", r.freq}, {"Q", r.q}, {"KeyTracking", r.tracking}}, 44100.0f, 3);
        EngineEvent on{};
        on.type = 144;
        on.data1 = r.note;
        t.element->startVoice(t.rig.context, on);
        EXPECT_NEAR(t.settle(1.0f, 88200, 2), 1.0f, 1e-4) << r.freq << " Q " << r.q << " note " << r.note;
    }
}

TEST(IIRLFOFilter, ResponseIsTheTwoPoleLowPass)
{
    struct Row
    {
        float rate, freq, q;
    };
    const Row rows[] = {{44100, 1000, 0}, {44100, 1000, 1}, {96000, 3000, 0.5f}, {48000, 600, 0.8f}};
    for (const Row& r : rows)
    {
        FilterUnderTest t("IIRLFOFilter", {{"Freq", r.freq}, {"Q", r.q}}, r.rate, 1);
        const Poles p = reference(r.rate, r.freq, r.q);
        for (double ratio : {0.3, 0.9, 1.0, 1.1, 3.0})
        {
            const double hz = r.freq * ratio;
            const double expected = std::abs(analytic(p, hz / r.rate));
            // The tolerance is relative where the response exceeds 1 and absolute below. At 1000
            // Hz with Q 1 the expected peak is about 12.5, which allows an error of about 0.025.
            EXPECT_NEAR(std::abs(t.response(hz)), expected, 2e-3 * std::max(expected, 1.0)) << r.freq << " at " << hz;
        }
    }
}

TEST(IIRLFOFilter, TheTenMillisecondTailCutsTheRinging)
{
    FilterUnderTest t("IIRLFOFilter", {{"Freq", 400}, {"Q", 1}}, 44100.0f, 1);
    EXPECT_EQ(t.element->getTailLength(), 441);
    t.rig.render(Channels{impulseSignal(64)}, {});
    // Silent input: rendered while the 441 frames pass, then no more.
    const unsigned blocks[] = {63};
    // Seven blocks of 63 make exactly the 441 tail frames, so the element is still active here and
    // the next block of 63 turns it silent. With r about 0.9977 the ringing has only decayed to
    // roughly 37 percent by then.
    const Channels during = t.rig.render(benchSilence(1, 441), blocks, true);
    EXPECT_FALSE(t.element->isSilentMode());
    float lastRendered = 0.0f; // over the last period of 400 Hz
    // A period of 400 Hz is 110.25 frames, so 111 frames cover a whole one and the maximum cannot
    // fall only on a zero crossing.
    for (std::size_t i = during[0].size() - 111; i < during[0].size(); ++i)
        lastRendered = std::max(lastRendered, std::fabs(during[0][i]));
    t.rig.render(benchSilence(1, 63), blocks, true);
    EXPECT_TRUE(t.element->isSilentMode());
    EXPECT_GT(lastRendered, 1e-4f) << "the filter still rings when the tail ends";
}
