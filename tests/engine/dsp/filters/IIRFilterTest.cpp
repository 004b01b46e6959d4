/*
 * Tests a recursive filter of any order and section count against a plain direct form in double
 * precision, then the sample rate converters. Taps are passed as one run of doubles, for each
 * section the feed-forward taps followed by the feedback taps with a0 first. The filter is given
 * its taps, then sized for a block length, and carries its history from call to call. Unusable
 * taps or rates are expected to give a pass-through, a refusal or an empty result.
 */
#include "engine/dsp/filters/IIRFilter.h"
#include "engine/dsp/filters/Cookbook.h"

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

// Direct form I of any order, b and a with a0 first.
std::vector<double> directForm(const double* b, const double* a, int order, const std::vector<double>& x)
{
    // Samples before the start count as zero, and the division by a0 lets the taps be given in any
    // scaling.
    std::vector<double> y(x.size(), 0.0);
    for (std::size_t n = 0; n < x.size(); ++n)
    {
        double acc = 0;
        for (int k = 0; k <= order; ++k)
            if (n >= static_cast<std::size_t>(k))
                acc += b[k] * x[n - k];
        for (int k = 1; k <= order; ++k)
            if (n >= static_cast<std::size_t>(k))
                acc -= a[k] * y[n - k];
        y[n] = acc / a[0];
    }
    return y;
}

TEST(IIRFilter, SingleBiquadMatchesReference)
{
    BiquadTaps t;
    designLowPass(t, 44100, 2000, 1.5);
    // The address of b0 stands for the whole tap array, so the members must lie in the order b0,
    // b1, b2, a0, a1, a2.
    IIRFilter f(2, &t.b0, 1);
    ASSERT_TRUE(f.hasState());
    f.resize(64);
    const std::vector<float> x = noise(200, 1);
    std::vector<float> y(200);
    // The returned pointer tells where the result is: the output buffer here, but the input buffer
    // when the filter has no state.
    float* result = f.process(64, const_cast<float*>(x.data()), y.data());
    EXPECT_EQ(result, y.data());
    // Longer than the work vectors: done in pieces, the history carried.
    f.process(136, const_cast<float*>(x.data()) + 64, y.data() + 64);
    const std::vector<double> ref = directForm(&t.b0, &t.a0, 2, std::vector<double>(x.begin(), x.end()));
    for (int i = 0; i < 200; ++i)
        ASSERT_NEAR(y[i], ref[i], 1e-6) << i;
    // With the history cleared, the first sample must give the first reference value again.
    f.resetDelayLine();
    EXPECT_NEAR(f.processSample(x[0]), ref[0], 1e-7);
}

TEST(IIRFilter, CascadeAndHigherOrder)
{
    BiquadTaps two[2];
    designLowPass(two[0], 48000, 3000, 0.54);
    designHighPass(two[1], 48000, 100, 1.3);
    // Two sections are read from adjacent structs as 12 doubles. They run in series, so the
    // reference feeds the first result into the second section.
    IIRFilter cascade(2, &two[0].b0, 2);
    ASSERT_TRUE(cascade.hasState());
    cascade.resize(128);
    const std::vector<float> x = noise(128, 2);
    std::vector<float> y = x;
    cascade.processInPlace(128, y.data());
    std::vector<double> ref = directForm(&two[0].b0, &two[0].a0, 2, std::vector<double>(x.begin(), x.end()));
    ref = directForm(&two[1].b0, &two[1].a0, 2, ref);
    for (int i = 0; i < 128; ++i)
        ASSERT_NEAR(y[i], ref[i], 1e-6) << i;

    // Fourth order in one section, a0 not 1.
    const double taps[10] = {0.1, 0.2, 0.3, 0.2, 0.1, 2.0, -0.5, 0.3, -0.1, 0.05};
    // The order is 4, so the section has 5 + 5 taps. With a0 = 2 all of them count half: b0 acts
    // as 0.05.
    IIRFilter fourth(4, taps, 1);
    ASSERT_TRUE(fourth.hasState());
    fourth.resize(128);
    y = x;
    fourth.processInPlace(128, y.data());
    ref = directForm(taps, taps + 5, 4, std::vector<double>(x.begin(), x.end()));
    for (int i = 0; i < 128; ++i)
        ASSERT_NEAR(y[i], ref[i], 1e-6) << i;
}

TEST(IIRFilter, NoStateCombinationsPassThrough)
{
    IIRFilter f(3, nullptr, 2);
    EXPECT_FALSE(f.hasState());
    std::vector<float> in = {1, 2, 3}, out = {7, 7, 7};
    // The caller gets its own input back and the output buffer keeps its 7s, so code that ignores
    // the returned pointer would read stale data.
    EXPECT_EQ(f.process(3, in.data(), out.data()), in.data());
    EXPECT_EQ(out[0], 7.0f);
    EXPECT_EQ(f.processSample(0.25f), 0.25f);
    EXPECT_FALSE(f.setTaps(nullptr, false));
    IIRFilter zero(0, nullptr, 1);
    EXPECT_FALSE(zero.hasState());
}

TEST(IIRFilter, SetTapsIdentityDelayLineAndRefusal)
{
    BiquadTaps t;
    designLowPass(t, 44100, 500, 0.7);
    IIRFilter f(2, &t.b0, 1);
    f.resize(16);
    const std::vector<float> x = noise(16, 3);
    std::vector<float> y = x;
    f.processInPlace(16, y.data());
    // Identity taps: the output is the input.
    f.setTaps(nullptr, false);
    y = x;
    f.processInPlace(16, y.data());
    for (int i = 0; i < 16; ++i)
        EXPECT_FLOAT_EQ(y[i], x[i]);
    // For order 2, index 0 is b0 and index 3 is a0. Null taps set both to 1 on a filter with
    // state, while a filter without state refuses them.
    EXPECT_EQ(f.getTaps()[0], 1.0);
    EXPECT_EQ(f.getTaps()[3], 1.0);
    // Keeping the delay line continues the signal; clearing it restarts.
    IIRFilter a(2, &t.b0, 1), b(2, &t.b0, 1);
    a.resize(16);
    b.resize(16);
    std::vector<float> ya = x, yb = x;
    a.processInPlace(16, ya.data());
    b.processInPlace(16, yb.data());
    a.setTaps(&t.b0, true);
    b.setTaps(&t.b0, false);
    // The input is zero, so whatever comes out stems from the kept history alone.
    const float impulseA = a.processSample(0.0f);
    const float impulseB = b.processSample(0.0f);
    EXPECT_NE(impulseA, 0.0f);
    EXPECT_EQ(impulseB, 0.0f);
    // a0 = 0 is refused and the old taps stay.
    BiquadTaps bad = t;
    bad.a0 = 0.0;
    EXPECT_FALSE(a.setTaps(&bad.b0, true));
    // These are the values set before the refused call.
    EXPECT_EQ(a.getTaps()[3], 1.0);
    EXPECT_EQ(a.getTaps()[0], t.b0);
}

TEST(ResampleBuffer, LengthsAndDelay)
{
    const int frames = 44100;
    std::vector<float> in(frames);
    const double f = 440.0 / 44100.0;
    for (int i = 0; i < frames; ++i)
        in[i] = static_cast<float>(std::sin(2 * M_PI * f * i));
    std::vector<float> out;
    resampleBuffer(44100, 48000, frames, in.data(), out);
    // 48000 / 44100 is 160 / 147, so one second in gives exactly one second out.
    ASSERT_EQ(out.size(), 48000u);
    // Output j stands at input time (147 j - 64) / 160: the filter centre is 799 up-sampled
    // frames in and 5 x 147 of them are removed.
    for (int j = 2000; j < 46000; j += 997)
    {
        const double t = (147.0 * j - 64.0) / 160.0;
        EXPECT_NEAR(out[j], std::sin(2 * M_PI * f * t), 2e-3) << j;
    }
    std::vector<float> back;
    resampleBuffer(48000, 44100, 48000, out.data(), back);
    EXPECT_NEAR(static_cast<double>(back.size()), 44100.0, 2.0);
    std::vector<float> same;
    resampleBuffer(32000, 32000, 1000, in.data(), same);
    EXPECT_EQ(same.size(), 1000u);
    // Equal rates do not give a plain copy: the output runs one frame ahead of the input.
    for (int j = 100; j < 900; j += 50)
        EXPECT_NEAR(same[j], in[j + 1], 2e-3) << j;
}

TEST(ResampleBuffer, BadRatesGiveEmpty)
{
    std::vector<float> in(100, 1.0f), out(5, 1.0f);
    for (auto [a, b] : {std::pair{0, 48000}, std::pair{44100, 0}, std::pair{-44100, 48000}})
    {
        // The vector is refilled for each pair, so that being empty proves the call cleared it.
        out.assign(5, 1.0f);
        resampleBuffer(a, b, 100, in.data(), out);
        EXPECT_TRUE(out.empty());
    }
    resampleBuffer(44100, 48000, 0, nullptr, out);
    for (float v : out)
        EXPECT_EQ(v, 0.0f);
}

TEST(LinearConverters, MonoAndStereo)
{
    const std::int16_t mono[3] = {0, 16384, -32768};
    float out[8] = {};
    // The step is in input samples: positions 0, 0.5, 1 and 1.5 each have a right neighbour, while
    // position 2 has none. This gives (3 - 1) / 0.5 = 4.
    EXPECT_EQ(interpolatedLength(3, 0.5f), 4);
    EXPECT_EQ(resampleInt16Linear(3, mono, out, 0.5), 4);
    EXPECT_FLOAT_EQ(out[0], 0.0f);
    EXPECT_FLOAT_EQ(out[1], 0.25f);
    EXPECT_FLOAT_EQ(out[2], 0.5f);
    // Position 1.5 lies halfway between 0.5 and -1.0, after scaling by 1 / 32768.
    EXPECT_FLOAT_EQ(out[3], -0.25f);
    EXPECT_EQ(resampleInt16Linear(0, mono, out, 0.5), 0);
    // A single sample has no neighbour to interpolate with, and a step of zero or less would never
    // reach the end, so these calls return 0.
    EXPECT_EQ(resampleInt16Linear(1, mono, out, 0.5), 0);
    EXPECT_EQ(resampleInt16Linear(3, mono, out, 0.0), 0);
    EXPECT_EQ(resampleInt16Linear(3, mono, out, -1.0), 0);

    const std::int16_t stereo[6] = {0, 8192, 16384, 0, -16384, 16384};
    float left[8] = {}, right[8] = {};
    // The count is in interleaved values, so 6 means three frames: left 0, 0.5, -0.5 and right
    // 0.25, 0, 0.5. Two or three values hold just one full frame and give no output.
    EXPECT_EQ(resampleInt16StereoLinear(6, stereo, left, right, 0.5), 4);
    EXPECT_FLOAT_EQ(left[1], 0.25f);
    EXPECT_FLOAT_EQ(right[1], 0.125f);
    EXPECT_FLOAT_EQ(left[3], 0.0f);
    EXPECT_FLOAT_EQ(right[3], 0.25f);
    for (int n : {0, 2, 3})
        EXPECT_EQ(resampleInt16StereoLinear(n, stereo, left, right, 0.5), 0) << n;
    EXPECT_EQ(resampleInt16StereoLinear(5, stereo, left, right, 1.0), 1); // odd: the last value is ignored
}

} // namespace
} // namespace zeq
