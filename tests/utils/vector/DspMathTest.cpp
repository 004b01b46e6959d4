/*
 * Pins down the numeric behaviour of the decibel conversions, the curve segment, the Hadamard
 * transform and the circular slope estimate. The segment tests build a prepared segment through
 * one helper, advance it with render or seek, and compare it with a per-sample recurrence run in
 * double from the segment's own ratio and step. Output buffers are often prefilled with a marker
 * value, so a write past the expected count shows up. The Hadamard and slope tests compare against
 * the matrix definition and against bounds on random data.
 */
#include "utils/vector/DspMath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

using namespace zeq;

TEST(DspMath, DecibelConversions)
{
    EXPECT_EQ(gainToDb(1.0f), 0.0f);
    EXPECT_EQ(gainToDb(0.0f), -400.0f);
    // By the formula 20 * log10(g) this gain would be -420 dB, so the result is held at the floor
    // of -400. Zero, negative and NaN gains land on the same floor.
    EXPECT_EQ(gainToDb(1e-21f), -400.0f);
    EXPECT_EQ(gainToDb(-1.0f), -400.0f);
    EXPECT_EQ(gainToDb(std::numeric_limits<float>::quiet_NaN()), -400.0f);
    EXPECT_NEAR(gainToDb(0.5f), -6.0206f, 1e-4);
    EXPECT_NEAR(gainToDb(1e-20f), -400.0f, 1e-3);
    EXPECT_NEAR(dbToGain(-6.0206f), 0.5f, 1e-5);
    EXPECT_NEAR(dbToGain(20.0f), 10.0f, 1e-5);
    EXPECT_EQ(dbToGain(0.0f), 1.0f);
    // The tolerance widens with the level, because a float's rounding error grows with its
    // magnitude: about 1e-4 at 0 dB and 1.2e-2 at -120 dB.
    for (float db = -120.0f; db <= 24.0f; db += 3.7f)
        EXPECT_NEAR(gainToDb(dbToGain(db)), db, 1e-4 * (1 + std::fabs(db)));
}

namespace
{

CurveSegment segment(double start, double end, double skew, std::uint32_t length, std::uint32_t interval)
{
    // prepare() has to come last: the constant flag, ratio and step that the tests read are
    // derived from the fields set before it.
    CurveSegment s;
    s.start = s.current = start;
    s.end = end;
    s.skew = skew;
    s.length = s.remaining = length;
    s.interval = interval;
    s.prepare();
    return s;
}

// The per-sample recurrence of a curved segment, in double.
double curvedAt(const CurveSegment& s, std::uint32_t samples)
{
    double y = s.start;
    for (std::uint32_t i = 0; i < samples; ++i)
        y = y * s.ratio + s.step;
    return y;
}

} // namespace

TEST(CurveSegment, ConstantWhenStartEqualsEnd)
{
    auto s = segment(0.3, 0.3, 0.2, 100, 32);
    EXPECT_EQ(s.constant, 1);
    EXPECT_EQ(s.ratio, 1.0);
    EXPECT_EQ(s.step, 0.0);
    std::vector<float> out(5, -1.0f);
    // The returned false does not mean failure. In these tests render returns true only when the
    // call uses up exactly the samples that remain, and a constant segment has no such end.
    EXPECT_FALSE(s.render(out.data(), 65));
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(out[i], 0.3f);
    EXPECT_EQ(out[3], -1.0f); // exactly ceil(65 / 32) values
}

TEST(CurveSegment, LinearRampThenHold)
{
    auto s = segment(0.0, 1.0, 0.5, 64, 32);
    EXPECT_EQ(s.constant, 0);
    float out[4] = {-1, -1, -1, -1};
    EXPECT_TRUE(s.render(out, 64));
    // The values are taken at samples 0 and 32 of 64, giving 0 and 0.5. The end value 1.0 is not
    // written by this call; it is left in current and fills the next one.
    EXPECT_EQ(out[0], 0.0f);
    EXPECT_EQ(out[1], 0.5f);
    EXPECT_EQ(out[2], -1.0f);
    EXPECT_DOUBLE_EQ(s.current, 1.0);
    EXPECT_FALSE(s.render(out, 64));
    EXPECT_EQ(out[0], 1.0f);
    EXPECT_EQ(out[1], 1.0f);
    EXPECT_EQ(s.constant, 1);
}

TEST(CurveSegment, LinearRunsPastItsEnd)
{
    auto s = segment(0.0, 1.0, 0.5, 40, 16);
    std::vector<float> out(8, -1.0f);
    // 40 samples remain: ceil(40 / 16) = 3 ramp values, then the end.
    EXPECT_FALSE(s.render(out.data(), 100));
    // The whole call yields ceil(100 / 16) = 7 values. The ramp ones sit at samples 0, 16 and 32
    // of 40, which is 0, 0.4 and 0.8, and the other four hold the end.
    EXPECT_EQ(out[0], 0.0f);
    EXPECT_FLOAT_EQ(out[1], 0.4f);
    EXPECT_FLOAT_EQ(out[2], 0.8f);
    for (int i = 3; i < 7; ++i)
        EXPECT_EQ(out[i], 1.0f);
    EXPECT_EQ(out[7], -1.0f);
    EXPECT_EQ(s.constant, 1);
    EXPECT_EQ(s.remaining, 0u);
}

TEST(CurveSegment, CurvedPassesSkewAtHalfAndEndsExactly)
{
    auto s = segment(0.0, 1.0, 0.25, 100, 32);
    EXPECT_EQ(s.constant, 0);
    // The skew is the fraction of the way covered at half the length, so 50 of 100 samples reach
    // 0.25 rather than 0.5.
    EXPECT_NEAR(curvedAt(s, 50), 0.25, 1e-9);
    EXPECT_NEAR(curvedAt(s, 100), 1.0, 1e-9);
    // The reference is copied before rendering, because reaching the end resets ratio and step to
    // 1 and 0, and curvedAt would then stay at the start value.
    const auto ref = s;
    float out[4];
    EXPECT_TRUE(s.render(out, 100));
    EXPECT_EQ(s.current, 1.0);
    EXPECT_EQ(s.constant, 1);
    // One value per interval, each the value at the start of its interval.
    EXPECT_EQ(out[0], 0.0f);
    EXPECT_NEAR(out[1], curvedAt(ref, 32), 1e-6);
    EXPECT_NEAR(out[2], curvedAt(ref, 64), 1e-6);
    EXPECT_NEAR(out[3], curvedAt(ref, 96), 1e-6);
}

TEST(CurveSegment, PartialIntervalsUseTheClosedForm)
{
    auto s = segment(2.0, -1.0, 0.8, 1000, 32);
    auto ref = s;
    std::vector<float> out(3, -7.0f);
    EXPECT_FALSE(s.render(out.data(), 45)); // one whole interval and 13 samples
    EXPECT_EQ(out[0], 2.0f);
    EXPECT_NEAR(out[1], curvedAt(ref, 32), 1e-6);
    EXPECT_EQ(out[2], -7.0f);
    // The state moves by the 45 samples asked for, not by two whole intervals of 64, so the next
    // call carries on from the middle of an interval.
    EXPECT_NEAR(s.current, curvedAt(ref, 45), 1e-9);
    EXPECT_EQ(s.remaining, 955u);

    // ref has not been rendered, so this copy starts from sample 0. Seeking must land where
    // rendering the same number of samples did.
    auto t = ref;
    t.seek(45);
    EXPECT_NEAR(t.current, s.current, 1e-12);
    EXPECT_EQ(t.remaining, 955u);
    // Seeks are relative to the current position: 45 and then 300 samples reach sample 345.
    t.seek(300);
    EXPECT_NEAR(t.current, curvedAt(ref, 345), 1e-9);
}

TEST(CurveSegment, CurvedRunsPastItsEnd)
{
    auto s = segment(0.0, 1.0, 0.7, 70, 32);
    const auto ref = s;
    std::vector<float> out(6, -1.0f);
    // 160 samples give 5 values, at samples 0, 32, 64, 96 and 128. The segment lasts 70, so the
    // first three lie on the curve and the last two hold the end.
    EXPECT_FALSE(s.render(out.data(), 160));
    EXPECT_EQ(out[0], 0.0f);
    EXPECT_NEAR(out[1], curvedAt(ref, 32), 1e-6);
    EXPECT_NEAR(out[2], curvedAt(ref, 64), 1e-6); // the partial last interval
    EXPECT_EQ(out[3], 1.0f);
    EXPECT_EQ(out[4], 1.0f);
    EXPECT_EQ(out[5], -1.0f);
    EXPECT_EQ(s.constant, 1);
    EXPECT_EQ(s.ratio, 1.0);
    EXPECT_EQ(s.step, 0.0);
}

TEST(CurveSegment, SkewIsClamped)
{
    for (auto [given, clamped] : {std::pair{0.0, 0.0001}, std::pair{1.0, 0.9999}, std::pair{-3.0, 0.0001}})
    {
        auto s = segment(0.0, 1.0, given, 200, 32);
        auto r = segment(0.0, 1.0, clamped, 200, 32);
        // The clamped value is stored back in skew, so ratio and step match a segment built with
        // the limit directly.
        EXPECT_EQ(s.skew, clamped);
        EXPECT_EQ(s.ratio, r.ratio);
        EXPECT_EQ(s.step, r.step);
        EXPECT_NEAR(curvedAt(s, 200), 1.0, 1e-6);
    }
}

TEST(CurveSegment, SeekLinearAndPastTheEnd)
{
    auto s = segment(1.0, 3.0, 0.5, 100, 32);
    // A quarter of the way from 1 to 3 is 1 + 2 * 25 / 100 = 1.5. The next seek asks for 80
    // samples with 75 left and stops at the end value.
    s.seek(25);
    EXPECT_DOUBLE_EQ(s.current, 1.5);
    EXPECT_EQ(s.remaining, 75u);
    s.seek(80);
    EXPECT_EQ(s.current, 3.0);
    EXPECT_EQ(s.constant, 1);

    auto c = segment(1.0, 3.0, 0.1, 100, 32);
    c.seek(500);
    EXPECT_EQ(c.current, 3.0);
    EXPECT_EQ(c.constant, 1);
    EXPECT_EQ(c.remaining, 0u);
}

TEST(CurveSegment, ZeroLengthJumpsToTheEnd)
{
    auto s = segment(0.0, 1.0, 0.5, 0, 32);
    // prepare() alone must settle a segment of no length, as there are no samples to divide the
    // distance by.
    EXPECT_EQ(s.constant, 1);
    float out[1];
    s.render(out, 10);
    EXPECT_EQ(out[0], 1.0f);
}

TEST(CurveSegment, IntervalZeroIsOneValuePerSampleAndNanSkewIsStraight)
{
    auto s = segment(0.0, 1.0, 0.3, 8, 0);
    const auto ref = s;
    std::vector<float> out(9, -1.0f);
    EXPECT_TRUE(s.render(out.data(), 8));
    for (std::uint32_t i = 0; i < 8; ++i)
        EXPECT_NEAR(out[i], curvedAt(ref, i), 1e-6) << i;
    EXPECT_EQ(out[8], -1.0f);
    EXPECT_EQ(s.current, 1.0);

    // A NaN skew gives a straight line: sample 32 of 64 is exactly halfway.
    auto n = segment(0.0, 1.0, std::nan(""), 64, 32);
    float two[2];
    n.render(two, 64);
    EXPECT_EQ(two[1], 0.5f);
}

TEST(Hadamard, TwoChannels)
{
    float a[] = {1}, b[] = {1};
    float* ch[] = {a, b};
    // The arguments after the channels are one frame and order 1, meaning 2 channels. The sum 1 +
    // 1 and difference 1 - 1 replace the inputs, so both are set again before the normalised run,
    // which scales by 1 / sqrt(2).
    hadamardTransform(ch, 1, 1, false);
    EXPECT_EQ(a[0], 2.0f);
    EXPECT_EQ(b[0], 0.0f);
    a[0] = 1;
    b[0] = 1;
    hadamardTransform(ch, 1, 1, true);
    EXPECT_NEAR(a[0], 1.41421f, 1e-5);
    EXPECT_EQ(b[0], 0.0f);
}

TEST(Hadamard, MatchesSylvesterMatrixAndIsOrthonormal)
{
    for (std::uint32_t order : {0u, 1u, 2u, 3u, 4u})
    {
        const std::uint32_t c = 1u << order, frames = 13;
        std::mt19937 gen(order);
        std::uniform_real_distribution<float> dist(-1, 1);
        std::vector<std::vector<float>> data(c, std::vector<float>(frames));
        for (auto& ch : data)
            for (auto& x : ch)
                x = dist(gen);
        // The transform overwrites its channels, so an untouched copy is needed both to restart
        // the second pass and to compute the expected values.
        auto original = data;
        for (bool normalise : {false, true})
        {
            data = original;
            std::vector<float*> ptrs;
            for (auto& ch : data)
                ptrs.push_back(ch.data());
            hadamardTransform(ptrs.data(), frames, order, normalise);
            const double scale = normalise ? 1.0 / std::sqrt(double(c)) : 1.0;
            for (std::uint32_t i = 0; i < c; ++i)
                for (std::uint32_t n = 0; n < frames; ++n)
                {
                    // The matrix entry is -1 when i and j share an odd number of set bits. For i =
                    // 3, j = 1 they share one, giving -1; for i = j = 3 they share two, giving +1.
                    double acc = 0;
                    for (std::uint32_t j = 0; j < c; ++j)
                        acc += (std::popcount(i & j) % 2 ? -1.0 : 1.0) * original[j][n];
                    ASSERT_NEAR(data[i][n], acc * scale, 1e-5) << order << " " << i;
                }
            if (normalise)
                for (std::uint32_t n = 0; n < frames; ++n)
                {
                    // An orthonormal matrix preserves the sum of squares across the channels,
                    // frame by frame.
                    double before = 0, after = 0;
                    for (std::uint32_t i = 0; i < c; ++i)
                    {
                        before += double(original[i][n]) * original[i][n];
                        after += double(data[i][n]) * data[i][n];
                    }
                    EXPECT_NEAR(after, before, 1e-5 * before + 1e-9);
                }
        }
    }
}

TEST(CircularDerivative, NamedCases)
{
    const float wave[] = {0, 1, 0, 1};
    float slopes[4];
    circularDerivative(wave, slopes, 4);
    for (float s : slopes)
        EXPECT_EQ(s, 0.0f);

    // The ends are neighbours, so the central difference at index 0 is (1 - 3) / 2 = -1. But 0 is
    // a local minimum and 3 a local maximum, and their slopes must be 0. The inner points keep (2
    // - 0) / 2 = 1 and (3 - 1) / 2 = 1.
    const float ramp[] = {0, 1, 2, 3};
    circularDerivative(ramp, slopes, 4);
    EXPECT_EQ(std::vector<float>(slopes, slopes + 4), (std::vector<float>{0, 1, 1, 0}));

    // The segment between the two equal values is flat, so the slope at both its ends must be 0,
    // although the central difference at index 1 is 1.5.
    const float flat[] = {2, 2, 5};
    float s3[3];
    circularDerivative(flat, s3, 3);
    EXPECT_EQ(s3[0], 0.0f);
    EXPECT_EQ(s3[1], 0.0f);
}

TEST(CircularDerivative, SlopesOnlyShrinkAndStayMonotone)
{
    std::mt19937 gen(3);
    std::uniform_real_distribution<float> dist(-1, 1);
    for (std::uint32_t n : {1u, 2u, 5u, 16u, 33u})
    {
        std::vector<float> v(n), s(n);
        for (auto& x : v)
            x = dist(gen);
        circularDerivative(v.data(), s.data(), n);
        for (std::uint32_t i = 0; i < n; ++i)
        {
            // Adding n before subtracting 1 keeps the unsigned index from wrapping at i = 0. With
            // n = 1 both neighbours are the point itself and the difference is 0.
            const float central = (v[(i + 1) % n] - v[(i + n - 1) % n]) * 0.5f;
            EXPECT_LE(std::fabs(s[i]), std::fabs(central) + 1e-7f);
            // Against both neighbouring segments: same sign as the secant, at most three times it.
            for (std::uint32_t j : {(i + n - 1) % n, i})
            {
                // j is the segment ending at point i or the one starting there. Nearly flat
                // segments are skipped, since dividing by such a delta says nothing useful.
                const float delta = v[(j + 1) % n] - v[j];
                if (std::fabs(delta) < 1e-10f)
                    continue;
                // With both end slopes between 0 and 3 times the secant, a cubic Hermite segment
                // stays monotone, so these two bounds rule out overshoot between points.
                EXPECT_GE(s[i] / delta, -1e-6f) << n << " " << i;
                EXPECT_LE(s[i] / delta, 3.0f + 1e-5f) << n << " " << i;
            }
        }
    }
}
