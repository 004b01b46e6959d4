/*
 * Checks the Moog filter from its matrix up to its sound. Moog::discretise is compared with a
 * rational formula computed here in double, rendered constants and sines show the pass band, the
 * saturation and the slope, and the designs counter in the state shows when coefficients are
 * recomputed. A parameter change reaches the coefficients at the next render, so the tests read
 * the state after rendering.
 */
#include "engine/effects/filters/Moog.h"

#include "FilterTestSupport.h"

#include "engine/effects/filters/FilterConventions.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>

using namespace zeq;
using namespace zeqtest;

namespace
{

using M5 = std::array<double, 25>;

// Matrices are stored row by row, with row i and column j at i * 5 + j. The result has to start
// from zeros because the products are summed into it.
M5 product(const M5& a, const M5& b)
{
    M5 r{};
    for (int i = 0; i < 5; ++i)
        for (int j = 0; j < 5; ++j)
            for (int k = 0; k < 5; ++k)
                r[i * 5 + j] += a[i * 5 + k] * b[k * 5 + j];
    return r;
}

} // namespace

// E solves D E = N for N = 120 I + 60 M + 10 M^2 + M^3 and D = 120 I - 60 M + 10 M^2 - M^3, with
// row 1 carrying -4Q in column 3 without the factor w.
TEST(Moog, DiscretisationSolvesTheRationalFormula)
{
    // The second w is 2 pi * 1000 / 48000 = 0.1309, a 1000 Hz cutoff at 48 kHz.
    const struct
    {
        float w, q;
    } cases[] = {{0.01f, 0.0f}, {0.1309f, 0.5f}, {1.2f, 1.0f}, {2.8f, 0.25f}};
    for (const auto& c : cases)
    {
        M5 m{};
        const double w = c.w, q = c.q;
        // Columns 0 to 3 belong to the four stages and column 4 to the input. The last row stays
        // zero, which keeps the input constant over the step.
        m[0] = -w, m[3] = -4 * q * w, m[4] = w;
        m[5] = w, m[6] = -w, m[8] = -4 * q;
        m[11] = w, m[12] = -w;
        m[17] = w, m[18] = -w;
        const M5 m2 = product(m, m), m3 = product(m2, m);
        M5 n{}, d{};
        for (int i = 0; i < 25; ++i)
        {
            // Indices 0, 6, 12, 18 and 24 are the diagonal.
            const double id = i % 6 == 0 ? 120.0 : 0.0;
            n[i] = id + 60 * m[i] + 10 * m2[i] + m3[i];
            d[i] = id - 60 * m[i] + 10 * m2[i] - m3[i];
        }
        const std::array<float, 25> e = Moog::discretise(c.w, c.q);
        M5 ed{};
        for (int i = 0; i < 25; ++i)
            ed[i] = e[i];
        // Multiplying E back by D avoids inverting D here. The tolerance grows with the entry:
        // where N holds 120 it is about 0.012.
        const M5 de = product(d, ed);
        for (int i = 0; i < 25; ++i)
            EXPECT_NEAR(de[i], n[i], 1e-4 * (1.0 + std::fabs(n[i]))) << "w " << c.w << " q " << c.q << " at " << i;
        // The last row of M is zero, so the last row of E is the identity's.
        for (int j = 0; j < 4; ++j)
            EXPECT_NEAR(e[20 + j], 0.0f, 1e-6f);
        EXPECT_NEAR(e[24], 1.0f, 1e-6f);
    }
}

TEST(Moog, SmallSignalsPassAtDcAndLargeOnesSaturate)
{
    struct Row
    {
        float rate, input, output, tolerance;
    };
    // At 0.01 the constant passes unchanged; at 0.5 less than half is left, by the same amount for
    // both signs.
    const Row rows[] = {
        {48000.0f, 0.01f, 0.01f, 1e-4f},
        {44100.0f, -0.01f, -0.01f, 1e-4f},
        {48000.0f, 0.5f, 0.23f, 0.015f},
        {48000.0f, -0.5f, -0.23f, 0.015f},
    };
    for (const Row& r : rows)
    {
        FilterUnderTest t("Moog", {}, r.rate, 1);
        EXPECT_NEAR(t.settle(r.input, 48000), r.output, r.tolerance) << r.input << " at " << r.rate;
    }
    // A small sine well below the cutoff is passed, well above it is cut by four poles.
    FilterUnderTest t("Moog", {{"Freq", 1000}}, 48000.0f, 1);
    EXPECT_NEAR(std::abs(t.quietResponse(50.0, 0.001f)), 1.0, 0.01);
    // Ten times above the cutoff, four ideal poles leave 1 / 101^2, about 1e-4, so the limit has a
    // margin of ten.
    EXPECT_LT(std::abs(t.quietResponse(10000.0, 0.001f)), 1e-3);
}

TEST(Moog, CoefficientsFollowAChangeOnceAtTheNextBlock)
{
    FilterUnderTest t("Moog", {}, 48000.0f, 2);
    auto& s = static_cast<MoogState&>(*t.element->getProcessingSharedState());
    const std::uint32_t before = s.designs;
    // This is a copy, while s refers to the live state, so the two can be compared after the
    // change.
    const std::array<float, 16> ad = s.Ad;
    t.element->setFloatParameter(filterFreqId(), 3000.0f);
    EXPECT_EQ(s.designs, before);
    // The setter alone recomputes nothing. Over these 1536 frames the counter rises by one, so the
    // change is taken up once and then reused.
    t.rig.render(Channels(2, std::vector<float>(3 * 512, 0.1f)), {});
    EXPECT_EQ(s.designs, before + 1);
    EXPECT_NE(s.Ad, ad);
    t.element->setFloatParameter(filterQId(), 0.7f);
    t.rig.render(Channels(2, std::vector<float>(512, 0.1f)), {});
    EXPECT_EQ(s.designs, before + 2);
}

TEST(Moog, SilenceInSilenceOutAndTheSharedNames)
{
    FilterUnderTest t("Moog", {{"Q", 1}}, 44100.0f, 2);
    Channels out = t.rig.render(benchSilence(2, 1000), {});
    for (const auto& channel : out)
        for (float v : channel)
            ASSERT_EQ(v, 0.0f);
    // Noise fills the stages at full Q. If reset() left any of it, the silence rendered next would
    // ring instead of being exactly zero.
    t.rig.render(benchNoise(2, 1000, 3), {});
    t.element->reset();
    out = t.rig.render(benchSilence(2, 100), {});
    for (float v : out[1])
        ASSERT_EQ(v, 0.0f);
    EXPECT_EQ(t.element->getParameterIdByName("Q"), filterQId());
    EXPECT_EQ(t.element->getParameterIdByName("Freq"), filterFreqId());
    // An unknown name gives the id 0.
    EXPECT_EQ(t.element->getParameterIdByName("NoSuchThing"), 0u);
}
