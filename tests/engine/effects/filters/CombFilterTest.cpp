/*
 * Holds the comb filter to exact echoes, to a double-precision model of its recursion and to the
 * delay and ring length kept in its state. Each test builds a FilterUnderTest from parameters, a
 * sample rate and a channel count, then drives it by rendering through its rig, by setters or by a
 * note. Results are read from the rendered channels, or through stateOf once a render has brought
 * the delay up to date. Q acts as the feedback gain throughout, and Mode 1 negates it.
 */
#include "engine/effects/filters/CombFilter.h"

#include "FilterTestSupport.h"
#include "engine/effects/filters/FilterConventions.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace zeq;
using namespace zeqtest;

namespace
{

// The cast is unchecked, so the element must be one whose shared state is a CombFilterState. The
// reference reaches the live state, so later renders show through it.
CombFilterState& stateOf(BasicProcessingElement& e)
{
    return static_cast<CombFilterState&>(*e.getProcessingSharedState());
}

EngineEvent noteOn(int note)
{
    EngineEvent e{};
    e.type = 144;
    e.data1 = note;
    e.data2 = 100;
    return e;
}

// The comb in double: y[n] = g (a + (b - a) frac) + x[n], a = y[n - d], b = y[n - d - 1].
std::vector<double> simulate(const std::vector<float>& x, double delay, double g)
{
    // Truncation splits the delay: 44.1 samples become d = 44 and frac = 0.1. d must be at least
    // 1, or a would read y[n] before it is computed.
    const auto d = static_cast<std::size_t>(delay);
    const double frac = delay - static_cast<double>(d);
    std::vector<double> y(x.size());
    for (std::size_t n = 0; n < x.size(); ++n)
    {
        // The guards give zero history before the start and keep the unsigned index from wrapping
        // below zero.
        const double a = n >= d ? y[n - d] : 0.0;
        const double b = n >= d + 1 ? y[n - d - 1] : 0.0;
        y[n] = (a + (b - a) * frac) * g + x[n];
    }
    return y;
}

} // namespace

TEST(CombFilter, TheDelayIsOnePeriodOfTheTrackedFrequency)
{
    struct Row
    {
        float rate, freq, tracking;
        int note;
        int whole;
        float fraction;
    };
    // Row one is 44100 / 1000 = 44.1 samples. Note 72 at full tracking doubles 1000 Hz, giving
    // 22.05; note 84 at half tracking turns two octaves into one, giving 48000 / 2000 = 24. Note
    // 96 would lift 20000 Hz far past half the rate, and the expected delay stops at 2 samples,
    // the period of 22050 Hz.
    const Row rows[] = {
        {44100, 1000, 0, 60, 44, 0.1f},  {44100, 20, 0, 60, 2205, 0.0f},  {44100, 1000, 1, 72, 22, 0.05f},
        {48000, 441, 0, 60, 108, 0.843f}, {96000, 20000, 0, 60, 4, 0.8f},  {44100, 20000, 1, 96, 2, 0.0f},
        {48000, 1000, 0.5f, 84, 24, 0.0f},
    };
    for (const Row& r : rows)
    {
        FilterUnderTest t("CombFilter", {{"Freq", r.freq}, {"KeyTracking", r.tracking}}, r.rate, 2);
        t.element->startVoice(t.rig.context, noteOn(r.note));
        t.rig.render(benchSilence(2, 1), {});
        EXPECT_EQ(stateOf(*t.element).delayInt, r.whole) << r.freq << " " << r.note;
        EXPECT_NEAR(stateOf(*t.element).delayFrac, r.fraction, 2e-3) << r.freq << " " << r.note;
    }
}

TEST(CombFilter, RingsArePowersOfTwoHoldingABlockAndTheLowestPeriod)
{
    struct Row
    {
        int block;
        float rate;
        std::uint32_t length;
    };
    // The lengths fit block + rate / 20 + 1, rounded up to a power of two: 512 + 2205 + 1 = 2718
    // gives 4096, and 0 + 1 + 1 gives 2. With no block and no rate the ring still has one sample.
    const Row rows[] = {{512, 44100, 4096}, {1, 44100, 4096},    {512, 48000, 4096}, {4096, 96000, 16384},
                        {32, 8000, 512},    {7, 192000, 16384},  {0, 0, 1},          {0, 20, 2}};
    for (const Row& r : rows)
        EXPECT_EQ(CombFilterState::ringLength(r.block, r.rate), r.length) << r.block << " " << r.rate;

    for (unsigned width : {1u, 2u, 12u})
    {
        FilterUnderTest t("CombFilter", {}, 44100.0f, width);
        const CombFilterState& s = stateOf(*t.element);
        EXPECT_EQ(s.length, 4096);
        ASSERT_EQ(s.buffers.size(), width);
        for (const auto& ring : s.buffers)
            EXPECT_EQ(ring.size(), 4096u);
    }
}

TEST(CombFilter, NoFeedbackPassesTheInputAndTheSignsOnlyFlipTheEchoes)
{
    const Channels noise = benchNoise(2, 2000, 51);
    // With no feedback the echo term vanishes, so the noise must return bit for bit.
    FilterUnderTest open("CombFilter", {{"Q", 0}}, 44100.0f, 2);
    EXPECT_EQ(open.rig.render(noise, {}), noise);

    // 441 Hz at 44100 Hz is a delay of exactly 100 samples.
    const std::vector<float> impulse = impulseSignal(1000);
    FilterUnderTest plus("CombFilter", {{"Freq", 441}, {"Q", 0.5f}}, 44100.0f, 1);
    FilterUnderTest minus("CombFilter", {{"Mode", 1}, {"Freq", 441}, {"Q", 0.5f}}, 44100.0f, 1);
    const std::vector<float> p = plus.rig.render(Channels{impulse}, {})[0];
    const std::vector<float> m = minus.rig.render(Channels{impulse}, {})[0];
    for (std::size_t n = 0; n < impulse.size(); ++n)
    {
        // Echo k lands on sample 100k with height 0.5^k: sample 300 holds 0.125, or -0.125 in Mode
        // 1, where odd echoes have passed the negative gain an odd number of times.
        const int echo = static_cast<int>(n / 100);
        const float expected = n % 100 == 0 ? std::pow(0.5f, static_cast<float>(echo)) : 0.0f;
        ASSERT_FLOAT_EQ(p[n], expected) << n;
        ASSERT_FLOAT_EQ(m[n], echo % 2 == 0 ? expected : -expected) << n;
    }
}

TEST(CombFilter, FractionalDelaysInterpolateTheRing)
{
    const std::vector<float> x = benchNoise(1, 4000, 52)[0];
    struct Row
    {
        float freq, q;
        int mode;
    };
    const Row rows[] = {{1000, 0.7f, 0}, {1000, 0.7f, 1}, {333, 0.9f, 0}, {15000, 0.5f, 1}};
    for (const Row& r : rows)
        for (unsigned width : {1u, 2u, 3u})
        {
            FilterUnderTest t("CombFilter", {{"Mode", r.mode}, {"Freq", r.freq}, {"Q", r.q}}, 44100.0f, width);
            const float delay = 44100.0f / r.freq;
            const std::vector<double> expected = simulate(x, delay, r.mode == 0 ? r.q : -r.q);
            // The model runs over the whole signal at once, so a ring position lost between these
            // uneven blocks would show as a mismatch.
            const unsigned blocks[] = {1, 7, 512, 32};
            const Channels out = t.rig.render(Channels(width, x), blocks);
            for (unsigned c = 0; c < width; ++c)
                for (std::size_t n = 0; n < x.size(); ++n)
                    ASSERT_NEAR(out[c][n], expected[n], 1e-4) << r.freq << " on " << width << " at " << n;
        }
}

TEST(CombFilter, TheTailTurnsEndlessAtSixTenthsOfFeedback)
{
    FilterUnderTest t("CombFilter", {{"Q", 0.59f}}, 48000.0f, 2);
    EXPECT_EQ(t.element->getTailLength(), 48000);
    t.element->setFloatParameter(filterQId(), -0.6f);
    EXPECT_EQ(t.element->getTailLength(), -1); // the magnitude counts
    t.element->setFloatParameter(filterQId(), 0.59f);

    t.rig.render(benchNoise(2, 512, 53), {});
    const Channels silence = benchSilence(2, 512);
    // 95 blocks of 512 are 48640 frames, just past the 48000 of the tail.
    for (int n = 0; n < 95; ++n)
        t.rig.render(silence, {}, true);
    ASSERT_TRUE(t.element->isSilentMode()); // one second has passed
    // The setter drops the cached tail: the next silent block renders again, without end.
    t.element->setFloatParameter(filterQId(), 0.6f);
    // 200 blocks are 102400 frames, more than twice the finite tail.
    for (int n = 0; n < 200; ++n)
    {
        t.rig.render(silence, {}, true);
        ASSERT_FALSE(t.element->isSilentMode()) << n;
    }
}

TEST(CombFilter, DelaysBeyondTheRingStayInsideIt)
{
    // Tracked down from 20 Hz, or set to nothing, the period would outgrow the ring.
    struct Row
    {
        float freq, tracking;
        int note;
    };
    // Note 0 lies five octaves below 60, so 20 Hz falls to 0.625 Hz, a period of 70560 samples
    // against a ring of 4096.
    const Row rows[] = {{20, 1, 0}, {0, 0, 60}, {-5, 0, 60}, {std::nanf(""), 0, 60}};
    for (const Row& r : rows)
    {
        FilterUnderTest t("CombFilter", {{"Q", 0.5f}, {"KeyTracking", r.tracking}}, 44100.0f, 2);
        t.element->setFloatParameter(filterFreqId(), r.freq);
        t.element->startVoice(t.rig.context, noteOn(r.note));
        // 9000 frames go round the 4096-sample ring more than twice, so wrapped reads are covered.
        const Channels out = t.rig.render(benchNoise(2, 9000, 54), {});
        const CombFilterState& s = stateOf(*t.element);
        EXPECT_GE(s.delayInt, 0) << r.freq;
        // Interpolation also reads the sample at delayInt + 1, so that one has to fit in the ring
        // too.
        EXPECT_LE(s.delayInt + 1, s.length - 1) << r.freq;
        float peak = 0.0f;
        EXPECT_TRUE(allFinite(out, peak)) << r.freq;
    }
}
