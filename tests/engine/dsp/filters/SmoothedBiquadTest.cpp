/*
 * Checks biquads whose coefficients can glide to a target, and a bank that runs many fixed ones
 * side by side. Setting coefficients takes effect at once, while setting a target starts a glide
 * that processing advances sample by sample and ends at a block end once the tolerance is met.
 * Fixed responses are compared with a double-precision recursion, glides with the closed form of
 * an exponential approach, and the bank with single sections bit for bit.
 */
#include "engine/dsp/filters/SmoothedBiquad.h"

#include <gtest/gtest.h>

#include "tests/support/TestSignals.h"
#include <cmath>
#include <random>
#include <vector>

namespace zeq
{
namespace
{

using zeqtest::noise;

// Transposed direct form II in double precision.
std::vector<double> reference(const BiquadCoeffs& c, const std::vector<float>& x)
{
    std::vector<double> y(x.size());
    double s1 = 0, s2 = 0;
    for (std::size_t i = 0; i < x.size(); ++i)
    {
        const double out = c.b0 * x[i] + s1;
        // The old s2 is needed here, so s1 must be updated before s2.
        s1 = c.b1 * x[i] + s2 - c.a1 * out;
        s2 = c.b2 * x[i] - c.a2 * out;
        y[i] = out;
    }
    return y;
}

TEST(SmoothedBiquad, FixedPathMatchesReference)
{
    const BiquadCoeffs c = BiquadCoeffs::makeLowPass(0.05, 2.0);
    for (std::uint32_t n : {1u, 3u, 4u, 7u, 64u})
    {
        const std::vector<float> x = noise(n, n);
        std::vector<float> y = x, yd = x;
        SmoothedBiquad s;
        s.setCoefficients(c);
        s.process(y.data(), n);
        RampedBiquad r;
        r.setCoefficients(c);
        r.process(yd.data(), n);
        const std::vector<double> ref = reference(c, x);
        for (std::uint32_t i = 0; i < n; ++i)
        {
            // The two classes get different tolerances: the ramped one is held to a limit twenty
            // times tighter.
            EXPECT_NEAR(y[i], ref[i], 2e-5);
            EXPECT_NEAR(yd[i], ref[i], 1e-6);
        }
    }
}

TEST(SmoothedBiquad, TargetWithinToleranceIsTakenAtOnce)
{
    SmoothedBiquad s;
    const BiquadCoeffs a = BiquadCoeffs::makeLowPass(0.1, 0.7);
    s.setCoefficients(a);
    const BiquadCoeffs far = BiquadCoeffs::makeLowPass(0.2, 0.7);
    // The result is true only if the target was close enough to be taken at once. Otherwise the
    // second argument is the glide rate and the third the tolerance that ends it.
    EXPECT_FALSE(s.setTarget(far, 0.01f, 0.001f));
    EXPECT_TRUE(s.isGliding());
    BiquadCoeffs near = a;
    // A difference of 0.00001 is below the tolerance of 0.001, so this replaces the running glide.
    // The rate read back below is the one from the first target.
    near.b0 += 1e-5;
    EXPECT_TRUE(s.setTarget(near, 0.5f, 0.001f));
    EXPECT_FALSE(s.isGliding());
    EXPECT_EQ(s.getCoefficients().b0, near.b0);
    EXPECT_EQ(s.getRate(), 0.01f); // not stored when taken at once
}

TEST(SmoothedBiquad, GlideIsExponentialAndEndsAtBlockEnd)
{
    const BiquadCoeffs a{1, 0, 0, 0, 0};
    const BiquadCoeffs b{0.5, 0.25, 0.125, -0.2, 0.1};
    // Rate 1 reaches the target after one sample; gliding ends at the block end.
    SmoothedBiquad s;
    s.setCoefficients(a);
    s.setTarget(b, 1.0f, 1e-6f);
    std::vector<float> x = noise(8, 3), y = x;
    s.process(y.data(), 8);
    EXPECT_FALSE(s.isGliding());
    EXPECT_EQ(s.getCoefficients().b1, b.b1);
    // Coefficients move after a sample is computed, so sample 0 still runs with the identity and
    // only sample 1 sees the target.
    EXPECT_EQ(y[0], x[0]);
    std::vector<double> ref = reference(b, std::vector<float>(x.begin() + 1, x.end()));
    // Sample 0 ran with b1, b2, a1 and a2 at zero and left no state behind, so just b0 * x[1]
    // remains.
    EXPECT_NEAR(y[1], b.b0 * x[1] + 0.0, 1e-6);

    // Rate 0.5: coefficient after k samples is target + (start - target) 0.5^k.
    SmoothedBiquad g;
    g.setCoefficients(a);
    g.setTarget(b, 0.5f, 1e-9f);
    std::vector<float> z(3, 0.0f);
    g.process(z.data(), 3);
    EXPECT_TRUE(g.isGliding());
    // Three samples leave 0.5^3 = 0.125 of the distance: b0 is 0.5625 and a1 is -0.175.
    EXPECT_NEAR(g.getCoefficients().b0, 0.5 + 0.5 * 0.125, 1e-7);
    EXPECT_NEAR(g.getCoefficients().a1, -0.2 + 0.2 * 0.125, 1e-7);
    // Count 0 still runs the convergence test.
    SmoothedBiquad h;
    h.setCoefficients(a);
    h.setTarget(b, 1.0f, 1e-6f);
    h.process(nullptr, 0);
    // No sample was processed, so the coefficients have not moved and are still too far from the
    // target.
    EXPECT_TRUE(h.isGliding());
    z.assign(1, 0.0f);
    h.process(z.data(), 1);
    EXPECT_FALSE(h.isGliding());
    // setCoefficients stops a glide; a later target compares with the new current values.
    SmoothedBiquad k;
    k.setTarget(b, 0.1f, 1e-6f);
    k.setCoefficients(b);
    EXPECT_FALSE(k.isGliding());
    // The current values already equal b, so no glide is needed.
    EXPECT_TRUE(k.setTarget(b, 0.1f, 1e-6f));
}

TEST(SmoothedBiquad, RampedGlideInDouble)
{
    RampedBiquad r;
    const BiquadCoeffs b{0.5, 0.25, 0.125, -0.2, 0.1};
    r.setTarget(b, 0.25, 1e-12);
    std::vector<float> z(10, 0.0f);
    r.process(z.data(), 10);
    // The glide starts from the default identity, and each sample keeps three quarters of the
    // distance. After ten, 0.0563 is left and b0 is about 0.528.
    const double left = std::pow(0.75, 10);
    EXPECT_NEAR(r.getCoefficients().b0, 0.5 + 0.5 * left, 1e-14);
    EXPECT_NEAR(r.getCoefficients().a2, 0.1 - 0.1 * left, 1e-14);
}

TEST(SmoothedBiquadDF1, MatchesDirectFormOne)
{
    const BiquadCoeffs c = BiquadCoeffs::makeHighPass(0.02, 0.9);
    SmoothedBiquadDF1 s;
    s.setCoefficients(c);
    const std::vector<float> x = noise(50, 9);
    std::vector<float> y = x;
    s.process(y.data(), 50);
    // The reference uses another filter structure, but with fixed coefficients and zero starting
    // state both give the same output up to rounding.
    const std::vector<double> ref = reference(c, x);
    for (int i = 0; i < 50; ++i)
        EXPECT_NEAR(y[i], ref[i], 2e-5);
    SmoothedBiquadDF1 g;
    g.setTarget(c, 1.0f, 1e-6f);
    std::vector<float> z(2, 0.0f);
    g.process(z.data(), 2);
    EXPECT_FALSE(g.isGliding());
}

TEST(BiquadBank, MatchesSingleSectionsForAnyCount)
{
    for (std::size_t count : {1u, 4u, 5u, 8u, 11u})
    {
        BiquadBank bank(count);
        // The constructor argument creates no sections; they exist only after resize.
        EXPECT_EQ(bank.size(), 0u);
        bank.resize(count);
        std::vector<SmoothedBiquad> singles(count);
        std::vector<std::vector<float>> bufs(count), refs(count);
        std::vector<float*> ptrs(count);
        for (std::size_t k = 0; k < count; ++k)
        {
            const BiquadCoeffs c = BiquadCoeffs::makeLowPass(0.01 + 0.03 * k, 0.6 + 0.2 * k);
            bank.setSection(k, c);
            singles[k].setCoefficients(c);
            bufs[k] = noise(37, static_cast<unsigned>(k + 100));
            refs[k] = bufs[k];
            ptrs[k] = bufs[k].data();
        }
        // The second pass refilters 6 samples with the carried state, and the comparison over all
        // 37 shows that the rest stays as it was.
        for (std::uint32_t n : {37u, 6u})
        {
            bank.process(ptrs.data(), n);
            for (std::size_t k = 0; k < count; ++k)
            {
                singles[k].process(refs[k].data(), n);
                for (std::uint32_t i = 0; i < 37; ++i)
                    ASSERT_EQ(bufs[k][i], refs[k][i]) << count << " " << k << " " << i;
            }
        }
    }
}

TEST(BiquadBank, UnsetSectionIsSilentAndResetClears)
{
    BiquadBank bank;
    bank.resize(4);
    // An unset section reads back b0 = 1 and yet outputs silence, so each channel that should be
    // heard needs setSection.
    EXPECT_EQ(bank.getSection(2).b0, 1.0);
    std::vector<std::vector<float>> bufs(4, std::vector<float>(8, 1.0f));
    float* ptrs[4] = {bufs[0].data(), bufs[1].data(), bufs[2].data(), bufs[3].data()};
    // This is y = x + 0.5 * previous y, which climbs towards 2 for a constant 1 and reaches 1.992
    // at the eighth sample.
    bank.setSection(0, {1, 0, 0, -0.5, 0});
    bank.process(ptrs, 8);
    EXPECT_EQ(bufs[1][5], 0.0f);
    EXPECT_GT(bufs[0][7], 1.9f);
    bank.reset();
    std::vector<float> one(1, 0.0f);
    // With zero input the old state would give about 1.0, so a result of 0 shows that reset
    // cleared it.
    bufs[0][0] = 0.0f;
    bank.process(ptrs, 1);
    EXPECT_EQ(bufs[0][0], 0.0f);
}

} // namespace
} // namespace zeq
