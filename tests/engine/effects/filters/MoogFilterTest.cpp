/*
 * Checks a four-stage ladder low-pass against a reference written here in double precision. One
 * helper computes the coefficients, and another runs the recursion sample by sample with them. The
 * tests compare these with the element's state and its rendered output at several channel counts,
 * and check the limit on resonance and the gain for a constant.
 */
#include "engine/effects/filters/MoogFilter.h"

#include "FilterTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace zeq;
using namespace zeqtest;

namespace
{

MoogFilterState& stateOf(BasicProcessingElement& e)
{
    return static_cast<MoogFilterState&>(*e.getProcessingSharedState());
}

// Here fc is the cutoff as a fraction of half the rate, so 1 is the highest value.
struct Ladder
{
    double fc, p, k, feedback;
};

// 20000 Hz at 44100 Hz gives fc = 0.907, p = 0.974 and k = 0.949. Q is limited to 0.9 before the
// compensation, whose factor grows from 1 at fc = 1 towards 3.8 at very low cutoffs, so the
// feedback itself may well exceed 0.9.
Ladder reference(double rate, double freq, double q, double tracking = 0.0, double note = 60.0)
{
    const double fc = std::min(2.0 * freq * std::pow(2.0, (note - 60.0) * tracking / 12.0) / rate, 1.0);
    const double e = 1.0 - fc;
    const double p = fc + 0.8 * fc * e;
    return {fc, p, 2.0 * p - 1.0, std::min(q, 0.9) * (1.0 + 0.5 * e * (fc + 5.6 * e * e))};
}

// The recursion in double.
std::vector<double> simulate(const std::vector<float>& x, const Ladder& l)
{
    std::vector<double> y(x.size());
    double b0 = 0, b1 = 0, b2 = 0, b3 = 0, b4 = 0;
    for (std::size_t i = 0; i < x.size(); ++i)
    {
        // The feedback uses the output of the previous sample. Each stage also needs the previous
        // input and output of its own, so the b values may only be replaced once all four stages
        // are computed. As 1 + k = 2p, each stage passes a constant unchanged.
        const double in = x[i] - l.feedback * b4;
        const double n1 = (in + b0) * l.p - b1 * l.k;
        const double n2 = (n1 + b1) * l.p - b2 * l.k;
        const double n3 = (n2 + b2) * l.p - b3 * l.k;
        const double n4 = (n3 + b3) * l.p - b4 * l.k;
        b0 = in;
        b1 = n1;
        b2 = n2;
        b3 = n3;
        b4 = n4;
        y[i] = n4;
    }
    return y;
}

} // namespace

TEST(MoogFilter, CoefficientsFollowTheCompensatedLadder)
{
    struct Row
    {
        float rate, freq, q, tracking;
        int note;
    };
    const Row rows[] = {
        {44100, 20000, 0.5f, 0, 60}, // fc = 0.907
        {44100, 20000, 0.5f, 1, 72}, // limited to fc = 1: p = 1, k = 1, feedback = q
        {44100, 20000, 1.0f, 1, 72}, // feedback min(q, 0.9)
        {48000, 1000, 0.3f, 0, 60},  {96000, 20, 0.95f, 0, 60}, {44100, 1000, 0.7f, 0.5f, 84},
    };
    for (const Row& r : rows)
    {
        FilterUnderTest t("MoogFilter", {{"Freq", r.freq}, {"Q", r.q}, {"KeyTracking", r.tracking}}, r.rate, 2);
        EngineEvent on{};
        on.type = 144;
        on.data1 = r.note;
        t.element->startVoice(t.rig.context, on);
        t.rig.render(benchSilence(2, 1), {});
        const Ladder l = reference(r.rate, r.freq, r.q, r.tracking, r.note);
        EXPECT_NEAR(stateOf(*t.element).p, l.p, 1e-6) << r.freq << " " << r.note;
        EXPECT_NEAR(stateOf(*t.element).k, l.k, 1e-6) << r.freq << " " << r.note;
        EXPECT_NEAR(stateOf(*t.element).feedback, l.feedback, 1e-5) << r.freq << " " << r.note;
    }
    // These checks are on the reference itself and confirm the values noted beside the rows above.
    EXPECT_NEAR(reference(44100, 20000, 0).fc, 0.907, 1e-3);
    const Ladder top = reference(44100, 20000, 0.5, 1, 72);
    EXPECT_EQ(top.p, 1.0);
    EXPECT_EQ(top.k, 1.0);
    EXPECT_EQ(top.feedback, 0.5);
}

TEST(MoogFilter, ResonanceAboveNineTenthsActsAsNineTenths)
{
    const Channels in = benchNoise(2, 4096, 41);
    FilterUnderTest a("MoogFilter", {{"Freq", 800}, {"Q", 0.95f}}, 44100.0f, 2);
    FilterUnderTest b("MoogFilter", {{"Freq", 800}, {"Q", 1.0f}}, 44100.0f, 2);
    FilterUnderTest c("MoogFilter", {{"Freq", 800}, {"Q", 0.9f}}, 44100.0f, 2);
    FilterUnderTest d("MoogFilter", {{"Freq", 800}, {"Q", 0.8f}}, 44100.0f, 2);
    const Channels ya = a.rig.render(in, {});
    EXPECT_EQ(ya, b.rig.render(in, {}));
    EXPECT_EQ(ya, c.rig.render(in, {}));
    // A resonance below the limit must sound different, otherwise the exact matches above would
    // prove nothing.
    EXPECT_NE(ya, d.rig.render(in, {}));
}

TEST(MoogFilter, UnresonantDirectCurrentComesThroughAtUnity)
{
    for (float freq : {50.0f, 1000.0f, 8000.0f, 20000.0f})
        for (unsigned width : {1u, 2u, 3u})
        {
            // Q must be 0 here: with feedback a constant would settle at 1 / (1 + feedback)
            // instead.
            FilterUnderTest t("MoogFilter", {{"Freq", freq}, {"Q", 0}}, 44100.0f, width);
            EXPECT_NEAR(t.settle(1.0f, 44100, width - 1), 1.0f, 1e-4) << freq << " on " << width;
        }
}

TEST(MoogFilter, EveryPathRunsTheSameRecursion)
{
    const std::vector<float> x = benchNoise(1, 3000, 42)[0];
    const Ladder l = reference(48000, 1500, 0.85);
    const std::vector<double> expected = simulate(x, l);
    for (unsigned width : {1u, 2u, 4u})
    {
        FilterUnderTest t("MoogFilter", {{"Freq", 1500}, {"Q", 0.85f}}, 48000.0f, width);
        // Every channel gets the same noise, so all of them must match the one expected signal,
        // whatever the channel count.
        const Channels out = t.rig.render(Channels(width, x), {});
        for (unsigned c = 0; c < width; ++c)
            for (std::size_t i = 0; i < x.size(); ++i)
                ASSERT_NEAR(out[c][i], expected[i], 1e-4) << width << " channels, frame " << i;
    }
}
