#include "engine/dsp/delays/ChorusFlanger.h"

#include "tests/support/TestSignals.h"
#include "utils/simd/SimdLevel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace zeq::ChorusFlangerDsp
{
namespace
{

constexpr float kRate = 48000.0f;
constexpr double kPi = 3.141592653589793;

// A kernel with its interpolator, set up by setResampler.
struct Kernel
{
    ChorusFlangerResampler resampler{1024};
    ChorusFlanger k;

    Kernel() { k.setResampler(&resampler); }

    // Shaping, filters and enhancers out of the way, dry path off, one plain voice at full gain:
    // the output is then the delayed input alone.
    void makeTransparent(float delaySeconds)
    {
        k.transienceSpeed = 100.0f; // becomes 10000 on prepare: the slow envelope keeps up
        k.dryEnhancer = 0.0f;
        k.wetEnhancer = 0.0f;
        k.dryGain = k.dryGainTarget = 0.0f;
        k.feedback = k.feedbackTarget = 0.0f;
        VoiceParameters v;
        v.delayTime = delaySeconds;
        v.wetGain = 1.0f;
        v.delayModDepth = 0.0f;
        v.gainModDepth = 0.0f;
        v.distortion = 0.0f;
        k.voiceTargets[0] = v;
    }

    void prepare(int channels, int maxBlock, bool transparentFilters)
    {
        k.prepare(channels, kRate, maxBlock);
        if (transparentFilters)
        {
            k.setLowPassCutoff(1e9f);  // the low-pass passes everything
            k.setHighPassCutoff(1e-6f); // both high-passes stay still
        }
    }

    // Runs mono audio in place in blocks of the given size.
    void run(std::vector<float>& x, int block)
    {
        for (std::size_t i = 0; i < x.size(); i += static_cast<std::size_t>(block))
        {
            float* p = x.data() + i;
            const int n = static_cast<int>(std::min<std::size_t>(block, x.size() - i));
            k.process(&p, n, &p);
        }
    }
};

std::vector<float> sine(std::size_t n, double hz, float amplitude)
{
    std::vector<float> x(n);
    for (std::size_t i = 0; i < n; ++i)
        x[i] = amplitude * static_cast<float>(std::sin(2.0 * kPi * hz * static_cast<double>(i) / kRate));
    return x;
}

TEST(ChorusFlangerKernel, PreparesFromItsDefaults)
{
    Kernel a;
    a.k.prepare(2, kRate, 512);
    EXPECT_EQ(a.k.shortestDelay(), 10); // (17 + 1) / 2 + 1
    EXPECT_EQ(a.k.getMinDelay(), 0);
    EXPECT_EQ(a.k.getHistoryLength(), 512 + 9 + 32768 + 1);
    EXPECT_FLOAT_EQ(a.k.getEnvelopeCoefficient(), static_cast<float>(1.0 - std::exp(-1.0 / (0.005 * kRate))));
    EXPECT_FLOAT_EQ(a.k.getLowPassCoefficient(), static_cast<float>(1.0 - std::exp(-10000.0 / kRate)));
    EXPECT_FLOAT_EQ(a.k.getHighPassCoefficient(), static_cast<float>(1.0 - std::exp(-5000.0 / kRate)));
    ASSERT_EQ(a.k.voices.size(), 1u);
    EXPECT_FLOAT_EQ(a.k.voices[0].delayTime, 0.1f);
    EXPECT_FLOAT_EQ(a.k.voices[0].wetGain, 0.15f);
    EXPECT_EQ(a.k.voices[0].flag, 1);
    a.k.transienceSpeed = 120.0f;
    a.k.prepare(2, kRate, 512);
    EXPECT_EQ(a.k.transienceSpeed, 10000.0f);
}

TEST(ChorusFlangerKernel, FirstBlockTakesTheTargetsAtOnce)
{
    Kernel a;
    a.k.prepare(1, kRate, 256);
    a.k.voiceTargets[0].wetGain = 0.9f;
    a.k.voiceTargets[0].delayTime = 0.02f;
    std::vector<float> x(16, 0.0f);
    a.run(x, 16);
    EXPECT_EQ(a.k.voices[0].wetGain, 0.9f);
    EXPECT_EQ(a.k.voices[0].delayTime, 0.02f);
    EXPECT_EQ(a.k.voiceStates[0].counter, 16u);
}

// The wet gain (and the dry gain and feedback) glide by at most 5 x n / rate per glide; a block
// above 32 samples glides twice per sub-block of 32.
TEST(ChorusFlangerKernel, GlideStepsPerBlockAndSubBlock)
{
    struct Case
    {
        bool subBlocks;
        int count;
        double glidedSamples;
    };
    const Case cases[] = {
        {true, 20, 20.0}, {true, 32, 32.0}, {true, 70, 140.0}, {true, 33, 66.0}, {false, 70, 70.0},
    };
    for (const Case& c : cases)
    {
        Kernel a;
        a.k.subBlocks = c.subBlocks;
        a.k.prepare(1, kRate, 256);
        a.k.voices[0].wetGain = a.k.voiceTargets[0].wetGain = 0.0f;
        std::vector<float> warm(8, 0.0f);
        a.run(warm, 8);
        ASSERT_EQ(a.k.voices[0].wetGain, 0.0f);

        a.k.voiceTargets[0].wetGain = 1.0f;
        a.k.dryGain = 0.0f;
        a.k.dryGainTarget = 1.0f;
        a.k.feedbackTarget = 0.0f; // from 0.5 down
        std::vector<float> x(static_cast<std::size_t>(c.count), 0.0f);
        float* p = x.data();
        a.k.process(&p, c.count, &p);
        const double moved = 5.0 * c.glidedSamples / kRate;
        EXPECT_NEAR(a.k.voices[0].wetGain, moved, 1e-6) << c.subBlocks << " " << c.count;
        EXPECT_NEAR(a.k.dryGain, moved, 1e-6) << c.count;
        EXPECT_NEAR(a.k.feedback, 0.5 - moved, 1e-6) << c.count;
    }
}

// Cut into 32 + 32 + 6, a block of 70 sounds exactly like three calls of those sizes.
TEST(ChorusFlangerKernel, LongBlockRunsAsSubBlocksOf32)
{
    Kernel a, b;
    a.k.prepare(2, kRate, 128);
    b.k.prepare(2, kRate, 128);
    std::vector<float> left = zeqtest::noise(700, 3), right = zeqtest::noise(700, 4);
    std::vector<float> l2 = left, r2 = right;
    for (int i = 0; i < 700; i += 70)
    {
        float* pa[2] = {left.data() + i, right.data() + i};
        a.k.process(pa, 70, pa);
        int at = i;
        for (int size : {32, 32, 6})
        {
            float* pb[2] = {l2.data() + at, r2.data() + at};
            b.k.process(pb, size, pb);
            at += size;
        }
    }
    EXPECT_EQ(left, l2);
    EXPECT_EQ(right, r2);
}

// A call longer than the scratch rows runs as consecutive calls that fit.
TEST(ChorusFlangerKernel, BlocksAboveTheScratchLengthAreSplit)
{
    Kernel a, b;
    a.k.subBlocks = false;
    b.k.subBlocks = false;
    a.k.prepare(1, kRate, 64);
    b.k.prepare(1, kRate, 64);
    std::vector<float> x = zeqtest::noise(200, 9);
    std::vector<float> y = x;
    float* p = x.data();
    a.k.process(&p, 200, &p);
    for (int start : {0, 64, 128, 192})
    {
        float* q = y.data() + start;
        b.k.process(&q, std::min(64, 200 - start), &q);
    }
    EXPECT_EQ(x, y);

    // With sub-blocks over a scratch shorter than 32 as well.
    Kernel c;
    c.k.prepare(1, kRate, 10);
    std::vector<float> z = zeqtest::noise(333, 10);
    c.run(z, 333);
    for (float v : z)
        ASSERT_TRUE(std::isfinite(v));
}

// Without modulation, shaping or enhancers the voice is the input delayed (band-limited reads at
// any fraction), scaled by the wet gain; delays below the interpolator's reach read at it.
TEST(ChorusFlangerKernel, VoiceReadsTheDelayedInput)
{
    struct Case
    {
        double delaySamples;
        double expectedSamples;
        float wetGain;
    };
    const Case cases[] = {{0.0, 10.0, 1.0f}, {4.0, 10.0, 1.0f}, {100.0, 100.0, 0.7f}, {100.5, 100.5, 1.0f},
                          {2345.25, 2345.25, 0.5f}};
    const double hz = 997.0;
    for (const Case& c : cases)
    {
        Kernel a;
        a.makeTransparent(static_cast<float>(c.delaySamples / kRate));
        a.k.voiceTargets[0].wetGain = c.wetGain;
        a.prepare(1, 256, true);
        std::vector<float> x = sine(6000, hz, 0.5f);
        a.run(x, 256);
        double worst = 0.0;
        for (std::size_t i = 4000; i < x.size(); ++i)
        {
            const double t = static_cast<double>(i) - c.expectedSamples;
            const double expected = c.wetGain * 0.5 * std::sin(2.0 * kPi * hz * t / kRate);
            worst = std::max(worst, std::fabs(x[i] - expected));
        }
        EXPECT_LT(worst, 2e-3) << c.delaySamples;
    }
}

// A delay longer than the history holds is read at the longest delay it has room for.
TEST(ChorusFlangerKernel, DelayIsHeldToTheHistory)
{
    for (bool fixed : {true, false})
    {
        Kernel a;
        a.makeTransparent(10.0f);
        a.k.fixedDelay = fixed;
        a.prepare(1, 512, true);
        const int longest = a.k.longestDelay();
        ASSERT_EQ(longest, 32768);
        std::vector<float> x(40000, 0.0f);
        x[100] = 1.0f;
        a.run(x, 512);
        // The fixed path reads the whole sample behind the delay, the interpolated one the delay.
        const std::size_t at = 100 + static_cast<std::size_t>(longest) + (fixed ? 1 : 0);
        EXPECT_NEAR(x[at], 1.0f, 0.01f) << fixed;
        double rest = 0.0;
        for (std::size_t i = 0; i < x.size(); ++i)
            if (i != at)
                rest = std::max(rest, static_cast<double>(std::fabs(x[i])));
        EXPECT_LT(rest, 1e-3) << fixed;
    }
}

// The delay follows a jump at no more than 0.1 / rate seconds per sample.
TEST(ChorusFlangerKernel, DelayJumpIsSlewed)
{
    Kernel a;
    a.makeTransparent(0.001f);
    a.prepare(1, 256, true);
    std::vector<float> x(64, 0.0f);
    a.run(x, 64);
    ASSERT_FLOAT_EQ(a.k.voiceStates[0].lastDelay, 0.001f);

    a.k.voiceTargets[0].delayTime = 0.002f;
    std::vector<float> y(100, 0.0f);
    a.run(y, 100);
    EXPECT_NEAR(a.k.voiceStates[0].lastDelay, 0.001 + 100 * 0.1 / kRate, 1e-7);
    std::vector<float> z(400, 0.0f);
    a.run(z, 100);
    EXPECT_FLOAT_EQ(a.k.voiceStates[0].lastDelay, 0.002f);
}

// The amplitude modulation follows one sine since prepare, whatever the block sizes.
TEST(ChorusFlangerKernel, GainModulationFollowsTheSampleCounter)
{
    Kernel a;
    a.makeTransparent(200.0f / kRate);
    a.k.voiceTargets[0].gainModDepth = 0.5f;
    a.k.voiceTargets[0].gainModRate = 90.0f;
    a.prepare(1, 256, true);
    std::vector<float> x = sine(5000, 440.0, 0.5f);
    std::size_t at = 0;
    for (int n : {7, 32, 250, 31, 1, 100})
        for (int r = 0; r < 10 && at < x.size(); ++r)
        {
            float* p = x.data() + at;
            const int len = static_cast<int>(std::min<std::size_t>(n, x.size() - at));
            a.k.process(&p, len, &p);
            at += static_cast<std::size_t>(len);
        }
    ASSERT_GT(at, 2000u);
    for (std::size_t i = 1000; i < at; ++i)
    {
        const double t = static_cast<double>(i);
        const double expected = (1.0 + 0.5 * std::sin(2.0 * kPi * 90.0 * t / kRate))
                              * 0.5 * std::sin(2.0 * kPi * 440.0 * (t - 200.0) / kRate);
        ASSERT_NEAR(x[i], expected, 2e-3) << i;
    }
}

// The counter runs on past 32 bits (a day at 48 kHz) without the modulation jumping.
TEST(ChorusFlangerKernel, GainModulationFollowsTheSampleCounterPastThirtyTwoBits)
{
    Kernel a;
    a.makeTransparent(200.0f / kRate);
    a.k.voiceTargets[0].gainModDepth = 0.5f;
    a.k.voiceTargets[0].gainModRate = 90.0f;
    a.prepare(1, 256, true);
    std::vector<float> x = sine(8000, 440.0, 0.5f);
    std::vector<float> head(x.begin(), x.begin() + 256);
    a.run(head, 256);
    const std::uint64_t base = (std::uint64_t{1} << 32) - 3000;
    a.k.voiceStates[0].counter = base;
    std::vector<float> rest(x.begin() + 256, x.end());
    a.run(rest, 256);
    for (std::size_t j = 0; j < rest.size(); ++j)
    {
        const double t = static_cast<double>(j + 256);
        const double n = static_cast<double>(base + j);
        const double expected = (1.0 + 0.5 * std::sin(2.0 * kPi * 90.0 * n / kRate)) * 0.5 *
                                std::sin(2.0 * kPi * 440.0 * (t - 200.0) / kRate);
        ASSERT_NEAR(rest[j], expected, 2e-3) << j;
    }
    EXPECT_EQ(a.k.voiceStates[0].counter, base + rest.size());
}

TEST(ChorusFlangerKernel, SaturationConstant)
{
    struct Case
    {
        float x, g, expected;
    };
    const Case cases[] = {
        {1.0f, 1.0f, 0.618034f},
        {0.25f, 2.0f, static_cast<float>((std::sqrt(1.25) - 0.5) / 4.0)},
        {-0.5f, 1.0f, -0.5f},
        {0.0f, 3.0f, 0.0f},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(ChorusFlanger::saturate(c.x, c.g), c.expected, 1e-6f) << c.x << " " << c.g;
}

// With distortion on, every positive voice sample is saturated and negative ones pass.
TEST(ChorusFlangerKernel, DistortionShapesPositiveSamplesOnly)
{
    Kernel plain, driven;
    plain.makeTransparent(50.0f / kRate);
    driven.makeTransparent(50.0f / kRate);
    driven.k.voiceTargets[0].distortion = 1.0f;
    plain.prepare(1, 128, true);
    driven.prepare(1, 128, true);
    std::vector<float> x = sine(2000, 300.0, 0.8f);
    std::vector<float> y = x;
    plain.run(x, 128);
    driven.run(y, 128);
    for (std::size_t i = 0; i < x.size(); ++i)
        ASSERT_NEAR(y[i], ChorusFlanger::saturate(x[i], 1.0f), 1e-6f) << i;
}

// With feedback the first voice's wet part is what it feeds back: its output times the feedback.
TEST(ChorusFlangerKernel, FeedbackReplacesTheFirstVoiceWithWhatItFeedsBack)
{
    const int delay = 200;
    std::vector<float> burst = zeqtest::noise(1000, 21);
    for (std::size_t i = 100; i < burst.size(); ++i)
        burst[i] = 0.0f;

    Kernel open, fed;
    open.makeTransparent(static_cast<float>(delay) / kRate);
    fed.makeTransparent(static_cast<float>(delay) / kRate);
    fed.k.feedback = fed.k.feedbackTarget = 0.5f;
    open.prepare(1, 64, true);
    fed.prepare(1, 64, true);
    std::vector<float> x = burst, y = burst;
    open.run(x, 64);
    fed.run(y, 64);
    // Until the fed-back signal comes round a second time.
    for (int i = 0; i < 2 * delay; ++i)
        ASSERT_NEAR(y[i], 0.5f * x[i], 1e-5f) << i;
    // Then it recirculates: the history now holds input + 0.5 x the first pass.
    double later = 0.0;
    for (int i = 2 * delay; i < 2 * delay + 100; ++i)
        later = std::max(later, static_cast<double>(std::fabs(y[i])));
    EXPECT_GT(later, 0.05);
}

// With the input averaged to one channel, the second output carries the inverted wet signal.
TEST(ChorusFlangerKernel, PreMonoInvertsTheWetSignalOnTheSecondChannel)
{
    Kernel a;
    a.makeTransparent(300.0f / kRate);
    a.k.dryGain = a.k.dryGainTarget = 1.0f;
    a.prepare(2, 128, true);
    const std::vector<float> inL = zeqtest::noise(3000, 1), inR = zeqtest::noise(3000, 2);
    std::vector<float> l = inL, r = inR;
    for (std::size_t i = 0; i < l.size(); i += 128)
    {
        float* p[2] = {l.data() + i, r.data() + i};
        a.k.process(p, static_cast<int>(std::min<std::size_t>(128, l.size() - i)), p);
    }
    for (std::size_t i = 0; i < l.size(); ++i)
    {
        const float wetL = l[i] - inL[i];
        const float wetR = r[i] - inR[i];
        ASSERT_NEAR(wetR, -wetL, 1e-6f) << i;
        if (i >= 1000)
        {
            const float mono = 0.5f * (inL[i - 300] + inR[i - 300]);
            ASSERT_NEAR(wetL, mono, 2e-3f) << i;
        }
    }
}

// The default chorus (modulated delay, shaping, enhancers) stays bounded and finite on loud noise.
TEST(ChorusFlangerKernel, DefaultSettingsStayBounded)
{
    for (bool mono : {true, false})
    {
        Kernel a;
        a.k.preMono = mono;
        a.k.feedback = a.k.feedbackTarget = 0.9f;
        a.k.prepare(2, kRate, 512);
        std::vector<float> l = zeqtest::noise(48000, 5), r = zeqtest::noise(48000, 6);
        for (std::size_t i = 0; i < l.size(); i += 480)
        {
            float* p[2] = {l.data() + i, r.data() + i};
            a.k.process(p, 480, p);
        }
        for (std::size_t i = 0; i < l.size(); ++i)
        {
            ASSERT_TRUE(std::isfinite(l[i]) && std::isfinite(r[i])) << i;
            ASSERT_LT(std::fabs(l[i]), 50.0f) << i;
        }
    }
}

TEST(ChorusFlangerKernel, UnpreparedOrUnsetPassesThrough)
{
    ChorusFlanger bare;
    std::vector<float> x = zeqtest::noise(64, 7);
    const std::vector<float> before = x;
    float* p = x.data();
    bare.process(&p, 64, &p); // no channels yet: nothing to touch
    EXPECT_EQ(x, before);

    ChorusFlanger noInterpolator;
    noInterpolator.prepare(1, kRate, 64);
    std::vector<float> out(64, 0.0f);
    const float* in = before.data();
    float* o = out.data();
    noInterpolator.process(&in, 64, &o);
    EXPECT_EQ(out, before);
}

TEST(ChorusFlangerKernel, NonNumericDelayReadsAtTheShortestDelay)
{
    Kernel a;
    a.makeTransparent(std::nanf(""));
    a.prepare(1, 128, true);
    std::vector<float> x = sine(3000, 500.0, 0.5f);
    a.run(x, 128);
    for (std::size_t i = 0; i < x.size(); ++i)
        ASSERT_TRUE(std::isfinite(x[i])) << i;
}

TEST(ChorusFlangerKernel, SineGeneratorStartsAtItsSample)
{
    const double w = 2.0 * kPi * 7.0 / kRate;
    for (std::uint64_t start : {std::uint64_t{0}, std::uint64_t{1}, std::uint64_t{12345},
                                std::uint64_t{4000000000}, std::uint64_t{6000000000}})
    {
        SinGenerator g(7.0, kRate, start);
        // Past 32 bits the sine's argument itself is rounded to about 1e-9.
        const double tolerance = start > 0xFFFFFFFFu ? 2e-8 : 1e-8;
        for (int k = 0; k < 64; ++k)
            ASSERT_NEAR(g.next(), std::sin(w * (static_cast<double>(start) + k)), tolerance)
                << start << " " << k;
    }
}

// One setting of the kernel for the comparison of its levels.
struct LevelCase
{
    const char* name;
    int channels;
    bool preMono, fixedDelay, subBlocks;
    int maxDelay;
    VoiceParameters voice;
    bool secondVoice;
    float feedback, dryEnhancer, wetEnhancer, transienceSpeed, lowPass, highPass;
    bool glides; // the gains start away from their targets and new targets come part way
};

struct LevelRender
{
    std::vector<std::vector<float>> out;
    std::vector<VoiceState> states;
};

LevelRender renderAtLevel(const LevelCase& c)
{
    Kernel a;
    a.k.preMono = c.preMono;
    a.k.fixedDelay = c.fixedDelay;
    a.k.subBlocks = c.subBlocks;
    a.k.maxDelay = c.maxDelay;
    a.k.feedback = a.k.feedbackTarget = c.feedback;
    a.k.dryEnhancer = c.dryEnhancer;
    a.k.wetEnhancer = c.wetEnhancer;
    a.k.transienceSpeed = c.transienceSpeed;
    a.k.voiceTargets.assign(1, c.voice);
    if (c.secondVoice)
    {
        VoiceParameters second = c.voice;
        second.delayTime *= 1.7f;
        second.delayModRate *= 0.6f;
        second.wetGain = 0.4f;
        a.k.voiceTargets.push_back(second);
    }
    a.k.voices = a.k.voiceTargets;
    if (c.glides)
    {
        a.k.dryGain = 0.25f;
        a.k.feedback = 0.0f;
    }
    a.k.prepare(c.channels, kRate, 512);
    a.k.setLowPassCutoff(c.lowPass);
    a.k.setHighPassCutoff(c.highPass);

    const std::size_t length = 24000;
    LevelRender r;
    for (int ch = 0; ch < c.channels; ++ch)
    {
        r.out.push_back(zeqtest::noise(length, 40 + static_cast<unsigned>(ch)));
        // A loud stretch and a silent one, for the shaping and the enhancers.
        for (std::size_t i = 6000; i < 7000; ++i)
            r.out.back()[i] *= 8.0f;
        for (std::size_t i = 12000; i < 13000; ++i)
            r.out.back()[i] = 0.0f;
    }
    const int blocks[] = {512, 37, 1, 100, 256, 7, 33, 480};
    std::size_t at = 0;
    bool retargeted = false;
    for (int b = 0; at < length; ++b)
    {
        const int n = static_cast<int>(std::min<std::size_t>(blocks[b % 8], length - at));
        std::vector<float*> p;
        for (std::vector<float>& ch : r.out)
            p.push_back(ch.data() + at);
        a.k.process(p.data(), n, p.data());
        at += static_cast<std::size_t>(n);
        if (c.glides && at >= 14000 && !retargeted)
        {
            retargeted = true;
            a.k.dryGainTarget = 0.5f;
            a.k.voiceTargets[0].wetGain *= 0.25f;
            a.k.voiceTargets[0].delayModRate *= 1.5f;
        }
    }
    r.states = a.k.voiceStates;
    return r;
}

bool sameBits(const std::vector<float>& a, const std::vector<float>& b)
{
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

// Every level gives the per-sample form's bits (the scalar level's), also where the reads wrap
// around the ring, where a short delay reads what its own feedback wrote a few samples before,
// and through fast sweeps that change the interpolator's branch from sample to sample.
TEST(ChorusFlangerKernel, EveryLevelGivesTheScalarFormsSamples)
{
    VoiceParameters chorus;
    chorus.delayTime = 0.0098f;
    chorus.wetGain = 2.143f;
    chorus.delayModDepth = 0.7f;
    chorus.delayModRate = 3.0f;
    chorus.gainModDepth = 0.036f;
    chorus.gainModRate = 20.0f;
    chorus.distortion = 0.0f;
    VoiceParameters flanger = chorus;
    flanger.delayTime = 0.00665f;
    flanger.wetGain = 1.5777f;
    flanger.delayModDepth = 0.3f;
    flanger.delayModRate = 2.0f;
    flanger.gainModDepth = 0.1f;
    flanger.gainModRate = 0.1f;
    VoiceParameters plain; // the record's own defaults: distortion and amplitude modulation on
    plain.delayTime = 0.012f;
    plain.delayModDepth = 0.3f;
    plain.delayModRate = 0.7f;
    VoiceParameters shortSweep = plain;
    shortSweep.delayTime = 0.0004f; // about 19 samples: the reads reach the feedback just written
    shortSweep.delayModDepth = 0.9f;
    shortSweep.delayModRate = 40.0f;
    VoiceParameters fast = plain;
    fast.delayTime = 0.003f;
    fast.delayModDepth = 1.0f;
    fast.delayModRate = 300.0f;
    VoiceParameters longer = chorus;
    longer.delayTime = 0.05f; // past the small ring's room: read at its longest delay

    const LevelCase cases[] = {
        {"chorus defaults", 2, true, false, true, 32768, chorus, false, 0.222f, 0.0f, 0.8f, 10000.0f, 50000.0f, 2000.0f, false},
        {"flanger defaults", 2, true, false, true, 32768, flanger, false, 0.725f, 0.0f, 0.8f, 10000.0f, 16858.0f,
         13701.0f, false},
        {"chorus in a small ring", 2, true, false, true, 700, chorus, false, 0.222f, 0.0f, 0.8f, 10000.0f, 50000.0f,
         2000.0f, false},
        {"past the small ring", 2, true, false, true, 900, longer, false, 0.5f, 0.0f, 0.8f, 10000.0f, 50000.0f, 2000.0f, false},
        {"record defaults, stereo", 2, false, false, true, 32768, plain, false, 0.5f, 1.0f, 1.0f, 5.0f, 10000.0f,
         10000.0f, false},
        {"record defaults, whole blocks", 2, false, false, false, 2000, plain, false, 0.5f, 1.0f, 1.0f, 5.0f,
         10000.0f, 10000.0f, false},
        {"short sweep with feedback", 2, true, false, true, 32768, shortSweep, false, 0.9f, 0.5f, 2.0f, 5.0f,
         12000.0f, 3000.0f, false},
        {"short sweep, whole blocks", 1, true, false, false, 1500, shortSweep, false, 0.9f, 0.5f, 2.0f, 5.0f,
         12000.0f, 3000.0f, false},
        {"fast sweep, two voices", 2, false, false, true, 32768, fast, true, 0.6f, 0.3f, 0.5f, 20.0f, 15000.0f,
         500.0f, false},
        {"three channels averaged", 3, true, false, true, 1100, flanger, true, 0.3f, 0.0f, 0.8f, 10000.0f, 16858.0f,
         13701.0f, false},
        {"fixed delay with feedback", 2, true, true, true, 800, shortSweep, false, 0.8f, 0.0f, 0.8f, 10000.0f,
         16858.0f, 13701.0f, false},
        {"no feedback", 1, true, false, true, 32768, fast, false, 0.0f, 0.0f, 0.0f, 10000.0f, 16858.0f, 13701.0f, false},
        {"gliding gains and new targets", 2, true, false, true, 32768, flanger, false, 0.725f, 0.0f, 0.8f, 10000.0f,
         16858.0f, 13701.0f, true},
        {"gliding, stereo with feedback", 2, false, false, true, 32768, shortSweep, true, 0.5f, 1.0f, 1.0f, 5.0f,
         12000.0f, 3000.0f, true},
    };
    for (const LevelCase& c : cases)
    {
        LevelRender reference;
        {
            const ScopedSimdLevel scalar(SimdLevel::Scalar);
            reference = renderAtLevel(c);
        }
        for (SimdLevel level : {SimdLevel::Baseline, SimdLevel::Avx2})
        {
            const ScopedSimdLevel scope(level);
            if (scope.level() != level)
                continue;
            const LevelRender r = renderAtLevel(c);
            for (std::size_t ch = 0; ch < r.out.size(); ++ch)
                EXPECT_TRUE(sameBits(r.out[ch], reference.out[ch])) << c.name << " " << simdLevelName(level) << " " << ch;
            ASSERT_EQ(r.states.size(), reference.states.size());
            for (std::size_t v = 0; v < r.states.size(); ++v)
            {
                EXPECT_EQ(r.states[v].counter, reference.states[v].counter) << c.name;
                EXPECT_EQ(std::memcmp(&r.states[v].phase, &reference.states[v].phase, sizeof(double)), 0) << c.name;
                EXPECT_EQ(std::memcmp(&r.states[v].lastDelay, &reference.states[v].lastDelay, sizeof(float)), 0)
                    << c.name;
            }
        }
    }
}

} // namespace
} // namespace zeq::ChorusFlangerDsp
