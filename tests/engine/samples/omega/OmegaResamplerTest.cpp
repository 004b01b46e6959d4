/*
 * Checks a windowed-sinc resampler in two stages: first the kernel and the table of taps per phase
 * cut from it, then reads at whole and fractional positions. The expected counts rest on one
 * shared set-up, 1024 phases and a kernel reaching 4 frames to each side. The input is treated as
 * a ring, so a read near one end takes frames from the other.
 */
#include "engine/samples/omega/OmegaResampler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <vector>

using zeq::iZOmega::Resampler;

namespace
{
Resampler builtResampler()
{
    Resampler r(1024);
    r.buildKernel(4.0f);
    return r;
}
} // namespace

TEST(OmegaResampler, KernelIsOddSymmetricAndSumsToItsResolution)
{
    const Resampler r = builtResampler();
    // 2 x 4 x 1024 points and the centre one.
    ASSERT_EQ(r.getKernelLength(), 8193);
    const auto& k = r.getKernel();
    for (int i = 0; i < 8193; ++i)
        EXPECT_NEAR(k[i], k[8192 - i], 1e-6f) << i;
    // The taps of a phase lie 1024 points apart, so a kernel sum of 1024 gives each phase a gain
    // of about 1.
    const double sum = std::accumulate(k.begin(), k.end(), 0.0);
    EXPECT_NEAR(sum, 1024.0, 1e-2);
}

TEST(OmegaResampler, TapCountsPerPhaseAndTheWrapOffset)
{
    const Resampler r = builtResampler();
    ASSERT_EQ(r.getPhaseCount(), 1024);
    const auto& taps = r.getPhaseTaps();
    const auto& offsets = r.getPhaseOffsets();
    ASSERT_EQ(taps.size(), 1025u);
    // Phase 0 takes points 0, 1024 and so on to 8192, touching both ends: 9 taps. Phase 1 has room
    // for 8.
    EXPECT_EQ(taps[0].size(), 9u);
    EXPECT_EQ(taps[1].size(), 8u);
    EXPECT_EQ(offsets[0], 4);
    EXPECT_EQ(offsets[1], 3);
    // The extra row is phase 0 moved on by one frame: the same taps, with an offset one less.
    ASSERT_EQ(taps[1024].size(), taps[0].size());
    for (std::size_t j = 0; j < taps[0].size(); ++j)
        EXPECT_EQ(taps[1024][j], taps[0][j]);
    EXPECT_EQ(offsets[1024], offsets[0] - 1);
    for (std::size_t p = 0; p < taps.size(); p += 97)
        EXPECT_NEAR(std::accumulate(taps[p].begin(), taps[p].end(), 0.0), 1.0, 2e-3) << p;
}

TEST(OmegaResampler, IntegralPositionsReproduceTheInput)
{
    const Resampler r = builtResampler();
    // At a whole position the other taps fall on zeros of the sinc, so the centre tap alone sets
    // the gain.
    const float centre = r.getPhaseTaps()[0][4];
    EXPECT_NEAR(centre, 1.0f, 1e-3f);
    std::vector<float> in(64);
    for (std::size_t i = 0; i < in.size(); ++i)
        in[i] = std::sin(0.37f * i) + 0.1f * (i % 5);
    std::vector<float> out(40, -9.0f);
    const float* inputs[] = {in.data()};
    float* outputs[] = {out.data()};
    r.process(inputs, 1, 64, 10.0, outputs, 0, 40, 1.0);
    for (int i = 0; i < 40; ++i)
        EXPECT_NEAR(out[i], in[10 + i] * centre, 1e-4f) << i;
}

TEST(OmegaResampler, ReadsNearTheStartWrapAroundTheInput)
{
    const Resampler r = builtResampler();
    // An impulse at the last frame contributes to a read between frames 0 and 1.
    std::vector<float> in(32, 0.0f);
    in[31] = 1.0f;
    float out = 0.0f;
    const float* inputs[] = {in.data()};
    float* outputs[] = {&out};
    r.process(inputs, 1, 32, 0.5, outputs, 0, 1, 1.0);
    // The sinc at 1.5 frames from the impulse is negative: -sin(1.5 pi) / (1.5 pi) windowed.
    EXPECT_LT(out, -0.05f);
    std::vector<float> linear(32, 0.0f);
    linear[0] = 1.0f;
    const float* inputs2[] = {linear.data()};
    float tail = 0.0f;
    float* outputs2[] = {&tail};
    r.process(inputs2, 1, 32, 31.0, outputs2, 0, 1, 1.0);
    EXPECT_NEAR(tail, 0.0f, 1e-4f); // integral read: only frame 31 counts
    // At 0.5 frames from the impulse the sinc is about 0.64 before windowing, hence the bound of
    // 0.5.
    r.process(inputs2, 1, 32, 31.5, outputs2, 0, 1, 1.0);
    EXPECT_GT(tail, 0.5f); // half-way to the wrapped frame 0
}

TEST(OmegaResampler, HalvedRatioHalvesThePhasesAndTheTaps)
{
    Resampler r = builtResampler();
    const std::vector<float> kernel = r.getKernel();
    // Ratio 2 spreads the kernel over twice as many frames: 1024 / 2 = 512 phases, and 17 taps in
    // phase 0. Halving them keeps their sum near 1.
    r.buildPhases(2.0);
    EXPECT_EQ(r.getPhaseCount(), 512);
    const auto& taps = r.getPhaseTaps();
    ASSERT_EQ(taps.size(), 513u);
    // Phase 0 of ratio 2 takes every 512th kernel point, each halved.
    ASSERT_EQ(taps[0].size(), 8193u / 512 + 1);
    for (std::size_t j = 0; j < taps[0].size(); ++j)
    {
        const std::size_t index = j * 512;
        const float expected = index < kernel.size() ? 0.5f * kernel[index] : 0.0f;
        EXPECT_FLOAT_EQ(taps[0][j], expected) << j;
    }
    EXPECT_EQ(r.getPhaseOffsets()[0], 4096 / 512);
}

TEST(OmegaResampler, FractionalReadsFollowABandLimitedTone)
{
    const Resampler r = builtResampler();
    const int n = 256;
    std::vector<float> in(n);
    const double w = 2.0 * M_PI * 8.0 / n; // whole cycles, so the ring is seamless
    for (int i = 0; i < n; ++i)
        in[i] = static_cast<float>(std::sin(w * i));
    std::vector<float> out(100);
    const float* inputs[] = {in.data()};
    float* outputs[] = {out.data()};
    // The first read, at 3.25, is exactly phase 256; the second, at 4.02, is 20.48 phases past
    // frame 4, between two rows of the table.
    r.process(inputs, 1, n, 3.25, outputs, 0, 100, 0.77);
    for (int i = 0; i < 100; ++i)
        EXPECT_NEAR(out[i], std::sin(w * (3.25 + 0.77 * i)), 2e-3) << i;
}
