/*
 * Checks a polyphase fractional-position reader and two sample buffers against values worked out
 * by hand. The resampler tests pin down the branch filters first, then reads at single positions,
 * then runs and the choice of dot-product kernel, so an early failure can explain later ones.
 * Reads go through one shared const instance, and the test that rebuilds the branches makes its
 * own. The buffer tests are sequences: an expected value often depends on the position left by the
 * calls before it, so their steps cannot be reordered freely.
 */
#include "engine/dsp/resampling/Resampler.h"
#include "utils/simd/SimdLevel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace zeq
{
namespace
{

const ChorusFlangerResampler& standard()
{
    // Built on first use and then shared. Being const, it cannot be left in a different state by
    // one test for the next.
    static const ChorusFlangerResampler r = []
    {
        ChorusFlangerResampler x(1024);
        x.setup(8);
        return x;
    }();
    return r;
}

TEST(ChorusFlangerResampler, BranchLayout)
{
    const ChorusFlangerResampler& r = standard();
    EXPECT_EQ(r.getTaps(), 16385);
    EXPECT_EQ(r.getPhases(), 1024);
    // One entry more than the 1024 phases: the last repeats branch 0 with offset 7 instead of 8,
    // which moves the 17-sample window one sample on. A fraction of 1 therefore equals a fraction
    // of 0 at the next sample.
    ASSERT_EQ(r.getPhaseFilters().size(), 1025u);
    const std::vector<float>& b0 = r.getPhaseFilters()[0];
    ASSERT_EQ(b0.size(), 17u);
    EXPECT_EQ(r.getPhaseOffsets()[0], 8);
    for (int k = 0; k < 17; ++k)
    {
        if (k != 8)
        {
            EXPECT_LT(std::fabs(b0[k]), 1e-5f) << k; // the sinc's zeros
        }
    }
    EXPECT_NEAR(b0[8], 1.0f, 1e-3f);
    EXPECT_EQ(r.getPhaseOffsets()[1024], 7);
    EXPECT_EQ(r.getPhaseFilters()[1024], b0);
    // Every branch sums to about 1.
    for (int i : {1, 100, 512, 1023})
    {
        double sum = 0;
        for (float v : r.getPhaseFilters()[i])
            sum += v;
        EXPECT_NEAR(sum, 1.0, 2e-3) << i;
    }
}

TEST(ChorusFlangerResampler, WiderRatioUsesFewerBranches)
{
    ChorusFlangerResampler r(1024);
    r.setup(8);
    // With a ratio of 2 there are 1024 / 2 = 512 branches plus the closing one, and the first
    // coefficient is halved to match.
    r.buildPhases(2.0);
    EXPECT_EQ(r.getPhases(), 512);
    EXPECT_EQ(r.getPhaseOffsets().size(), 513u);
    EXPECT_FLOAT_EQ(r.getPhaseFilters()[0][0], 0.5f * r.getPrototype()[0]);
}

std::vector<float> ring(int n, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> d(-1.0f, 1.0f);
    std::vector<float> v(n);
    for (float& x : v)
        x = d(rng);
    return v;
}

TEST(ChorusFlangerResampler, IntegerPositionsReturnTheSample)
{
    const std::vector<float> row = ring(256, 1);
    const float* rows[1] = {row.data()};
    float out = 0;
    float* outs[1] = {&out};
    // These positions stay at least 8 samples from both ends of the row (20 - 8 = 12, 200 + 8 =
    // 208), so wrapping plays no part here.
    for (int p : {20, 100, 200})
    {
        standard().interpolate(rows, 1, 256, p, outs, 0);
        EXPECT_NEAR(out, row[p], 1e-5f) << p;
    }
}

TEST(ChorusFlangerResampler, FractionalReadsOfABandLimitedSignal)
{
    // At 0.05 and 0.11 cycles per sample both tones lie well below the limit of 0.5, so the sine
    // or cosine itself gives the true value between samples.
    std::vector<float> a(512), b(512);
    for (int i = 0; i < 512; ++i)
    {
        a[i] = static_cast<float>(std::sin(2 * M_PI * 0.05 * i));
        b[i] = static_cast<float>(std::cos(2 * M_PI * 0.11 * i));
    }
    const float* rows[2] = {a.data(), b.data()};
    float oa = 0, ob = 0;
    float* outs[2] = {&oa, &ob};
    for (double p : {100.25, 101.5, 250.999, 300.1234})
    {
        standard().interpolate(rows, 2, 512, p, outs, 0);
        EXPECT_NEAR(oa, std::sin(2 * M_PI * 0.05 * p), 1e-3) << p;
        EXPECT_NEAR(ob, std::cos(2 * M_PI * 0.11 * p), 2e-3) << p;
    }
}

TEST(ChorusFlangerResampler, ReadsAcrossTheRingEnd)
{
    const int n = 64;
    const std::vector<float> row = ring(n, 2);
    // Three copies end to end give a reference without wrapping: p + n lies in the middle copy,
    // with real neighbours on both sides. For p = 62.7 the window passes index 63 and must go on
    // at index 0 of the single row.
    std::vector<float> tripled;
    for (int k = 0; k < 3; ++k)
        tripled.insert(tripled.end(), row.begin(), row.end());
    const float* rows[1] = {row.data()};
    const float* longRows[1] = {tripled.data()};
    float out = 0, ref = 0;
    float* outs[1] = {&out};
    float* refs[1] = {&ref};
    for (double p : {1.3, 62.7, 63.5, 0.0})
    {
        standard().interpolate(rows, 1, n, p, outs, 0);
        standard().interpolate(longRows, 1, 3 * n, p + n, refs, 0);
        EXPECT_NEAR(out, ref, 1e-6f) << p;
    }
}

TEST(ChorusFlangerResampler, RunMatchesSingleReadsAndKernelsAgree)
{
    const int n = 300;
    const std::vector<float> a = ring(n, 3), b = ring(n, 4);
    const float* rows[2] = {a.data(), b.data()};
    std::vector<float> ra(50), rb(50);
    float* outs[2] = {ra.data(), rb.data()};
    // From inside the row to across its end.
    standard().resampleRun(rows, 2, n, 250.3, outs, 2, 40, 1.37);
    // Output starts at index 2, and the last read is at 250.3 + 39 * 1.37 = 303.73, beyond the 300
    // samples. The single reads get the same unwrapped positions, so interpolate must accept them
    // too.
    for (int j = 0; j < 40; ++j)
    {
        float sa = 0, sb = 0;
        float* single[2] = {&sa, &sb};
        standard().interpolate(rows, 2, n, 250.3 + j * 1.37, single, 0);
        EXPECT_NEAR(ra[2 + j], sa, 1e-5f) << j;
        EXPECT_NEAR(rb[2 + j], sb, 1e-5f) << j;
    }
    // An AVX register holds eight floats, so 17 values leave one over, and a kernel that dropped
    // its remainder would miss the sum.
    const std::vector<float> x = ring(17, 5), y = ring(17, 6);
    const float generic = ChorusFlangerResampler::dotGeneric(x.data(), y.data(), 17);
    double exact = 0;
    for (int k = 0; k < 17; ++k)
        exact += double(x[k]) * y[k];
    EXPECT_NEAR(generic, exact, 1e-5);
    // Without this test the AVX kernel would stop the program with an illegal instruction on a
    // processor that lacks it.
    if (__builtin_cpu_supports("avx"))
    {
        EXPECT_NEAR(ChorusFlangerResampler::dotAvx(x.data(), y.data(), 17), exact, 1e-5);
    }
}

TEST(ChorusFlangerResampler, DotKernelFollowsTheSimdLevel)
{
    {
        // The resampler is constructed while the level is in force, and the braces end one
        // override before the next begins.
        ScopedSimdLevel scalar(SimdLevel::Scalar);
        EXPECT_EQ(ChorusFlangerResampler(32).getDotKernel(), &ChorusFlangerResampler::dotGeneric);
    }
    {
        ScopedSimdLevel baseline(SimdLevel::Baseline);
        if (baseline.level() != supportedSimdLevel())
            EXPECT_EQ(ChorusFlangerResampler(32).getDotKernel(), &ChorusFlangerResampler::dotGeneric);
    }
    ScopedSimdLevel widest(supportedSimdLevel());
    EXPECT_EQ(ChorusFlangerResampler(32).getDotKernel(),
              cpuHasAvx() ? &ChorusFlangerResampler::dotAvx : &ChorusFlangerResampler::dotGeneric);
}

TEST(DataTail, ResizeAndClear)
{
    DataTail t;
    EXPECT_EQ(t.rowCount(), 0);
    t.resize(2, 7, 0, 0, true);
    EXPECT_EQ(t.getLength(), 1);
    EXPECT_EQ(t.rowSize(), 1);
    EXPECT_EQ(t.rowCount(), 2);
    EXPECT_EQ(t.getTag(), 7);
    t.resize(2, 0, 10, 3, true);
    EXPECT_EQ(t.getPosition(), 3);
    t.fill(2.0f);
    // Index 12 lies past the length of 10; the reserve of 3 extends the row to 13 samples, and
    // fill and clear reach that part too.
    EXPECT_EQ(t.row(1)[12], 2.0f);
    t.clear();
    EXPECT_EQ(t.row(1)[12], 0.0f);
    t.ensureLength(8);
    EXPECT_EQ(t.getLength(), 10);
    t.ensureLength(20);
    EXPECT_EQ(t.getLength(), 20);
    DataTail c(3, 0);
    EXPECT_EQ(c.getLength(), 1);
    EXPECT_EQ(c.rowCount(), 3);
}

TEST(DataTail, AppendWrappedSplitsAtTheRingEnd)
{
    DataTail t(1, 32);
    std::vector<float> zeros(28, 0.0f);
    const float* z[1] = {zeros.data()};
    t.appendLinear(z, 28, 0);
    EXPECT_EQ(t.getPosition(), 28);
    std::vector<float> src(12);
    for (int i = 0; i < 12; ++i)
        src[i] = static_cast<float>(i + 1);
    const float* s[1] = {src.data()};
    // Four samples fit before index 32, so src[2..5] go to the end and src[6..11] to the front,
    // leaving the position at 38 - 32 = 6.
    t.appendWrapped(s, 10, 2);
    EXPECT_EQ(t.getPosition(), 6);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(t.row(0)[28 + i], src[2 + i]);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(t.row(0)[i], src[6 + i]);
    // More than the ring holds: the last ring's worth survives.
    std::vector<float> big(100);
    for (int i = 0; i < 100; ++i)
        big[i] = static_cast<float>(i);
    const float* bp[1] = {big.data()};
    t.appendWrapped(bp, 100, 0);
    // Only big[68..99] is written, from position 6 on, so 99 lands at (6 + 31) % 32 = 5. The 68
    // skipped samples do not move the write point; counting them would put 99 at index 9.
    EXPECT_EQ(t.row(0)[5], 99.0f);
    // Linear appends are clipped to the room left.
    t.appendLinear(bp, 100, 0);
    EXPECT_EQ(t.getPosition(), 32);
}

TEST(DataTail, KeepFromConsumeAndSetLength)
{
    DataTail t;
    t.resize(2, 0, 16, 4, true);
    std::vector<float> a(12), b(12);
    for (int i = 0; i < 12; ++i)
    {
        a[i] = static_cast<float>(i);
        b[i] = static_cast<float>(100 + i);
    }
    const float* s[2] = {a.data(), b.data()};
    // The position starts at the reserve, so a[0] goes to index 4 and a[10] to index 14.
    t.appendLinear(s, 12, 0); // position 16
    t.keepFrom(14);           // position < 14 + 4: m = 2
    EXPECT_EQ(t.getPosition(), 2);
    EXPECT_EQ(t.row(0)[0], 10.0f);
    EXPECT_EQ(t.row(1)[1], 111.0f);
    t.appendLinear(s, 12, 0); // position 14
    t.keepFrom(2);            // position >= 2 + 4: m = reserve
    // The four samples kept begin at the given index 2, where a[0] now lies; they are not the
    // newest four.
    EXPECT_EQ(t.getPosition(), 4);
    EXPECT_EQ(t.row(0)[0], 0.0f);
    EXPECT_EQ(t.row(0)[3], 3.0f);
    t.consume(3);
    EXPECT_EQ(t.getPosition(), 1);
    EXPECT_EQ(t.row(0)[0], 3.0f);
    t.consume(50);
    EXPECT_EQ(t.getPosition(), 0);

    t.fill(5.0f);
    t.row(0)[0] = 9.0f;
    // A new length carries over the 4 reserve samples and zeroes the rest. The position becomes 4
    // even though it was 0 before.
    t.setLength(40);
    EXPECT_EQ(t.getLength(), 40);
    EXPECT_EQ(t.getPosition(), 4);
    EXPECT_EQ(t.row(0)[0], 9.0f);
    EXPECT_EQ(t.row(0)[3], 5.0f);
    EXPECT_EQ(t.row(0)[4], 0.0f);
}

TEST(DataTail1D, OneRowAlways)
{
    DataTail1D t(0);
    EXPECT_EQ(t.getLength(), 1);
    // The channel count 5 and the tag 9 have no effect here; the length does.
    t.setup(5, 9, 20);
    EXPECT_EQ(t.rowCount(), 1);
    EXPECT_EQ(t.getChannels(), 1);
    EXPECT_EQ(t.getTag(), 0);
    EXPECT_EQ(t.getLength(), 20);
    t.data()[3] = 1.0f;
    t.setLength(30);
    EXPECT_EQ(t.data()[3], 0.0f);
}

} // namespace
} // namespace zeq
