// What the three generators share: history cleared at a note start, frequency and rate changes
// that keep phase and history, and settings that cannot make them output inf or NaN.
#include "engine/oscillators/analog/DpwPulse.h"
#include "engine/oscillators/analog/DpwSaw.h"
#include "engine/oscillators/analog/DpwTri.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using zeq::DpwPulse;
using zeq::DpwSaw;
using zeq::DpwTri;

namespace
{
template <typename G> std::vector<float> run(G& g, int count)
{
    std::vector<float> out(static_cast<size_t>(count));
    g.process(out.data(), count);
    return out;
}

float largest(const std::vector<float>& v, size_t from, size_t to)
{
    float m = 0.0f;
    for (size_t i = from; i < to; ++i)
        m = std::max(m, std::abs(v[i]));
    return m;
}
} // namespace

// After resetHistory a generator plays as one just built at its phase; a frequency change
// alone leaves the waveform without a transient.
TEST(DpwHistory, ResetBringsBackTheStartTransientOfTheSaw)
{
    DpwSaw saw(440.0f, 0.0f, 44100.0f);
    run(saw, 500);
    DpwSaw changed = saw;
    const float phase = saw.getPhase();
    saw.resetHistory();
    EXPECT_EQ(saw.getPhase(), phase);
    EXPECT_EQ(saw.getPrevious(), 0.0f);
    EXPECT_EQ(saw.getBeforePrevious(), 0.0f);
    DpwSaw fresh(440.0f, phase, 44100.0f);
    const auto afterReset = run(saw, 200);
    const auto expected = run(fresh, 200);
    for (size_t n = 0; n < afterReset.size(); ++n)
        EXPECT_NEAR(afterReset[n], expected[n], 1e-4) << "sample " << n;
    EXPECT_GT(largest(afterReset, 0, 2), 5.0f);
    EXPECT_LT(largest(afterReset, 2, 200), 1.0f);

    changed.setFrequency(620.0f);
    EXPECT_EQ(changed.getPhase(), phase);
    EXPECT_LT(largest(run(changed, 200), 0, 200), 1.3f);
}

TEST(DpwHistory, ResetBringsBackTheStartTransientOfThePulse)
{
    DpwPulse pulse(440.0f, 0.0f, 44100.0f, 0.5f);
    run(pulse, 500);
    DpwPulse changed = pulse;
    const float leading = pulse.getLeading().getPhase();
    const float trailing = pulse.getTrailing().getPhase();
    pulse.resetHistory();
    EXPECT_EQ(pulse.getLeading().getPhase(), leading);
    EXPECT_EQ(pulse.getTrailing().getPhase(), trailing);
    for (const DpwSaw* saw : {&pulse.getLeading(), &pulse.getTrailing()})
    {
        EXPECT_EQ(saw->getPrevious(), 0.0f);
        EXPECT_EQ(saw->getBeforePrevious(), 0.0f);
    }
    DpwSaw freshLeading(440.0f, leading, 44100.0f);
    DpwSaw freshTrailing(440.0f, trailing, 44100.0f);
    const auto afterReset = run(pulse, 200);
    for (size_t n = 0; n < afterReset.size(); ++n)
        EXPECT_NEAR(afterReset[n], freshLeading.tick() - freshTrailing.tick(), 1e-4) << "sample " << n;
    EXPECT_GT(largest(afterReset, 0, 2), 5.0f);
    EXPECT_LT(largest(afterReset, 2, 200), 1.05f);

    changed.setFrequency(300.0f);
    EXPECT_LT(largest(run(changed, 200), 0, 200), 1.6f);
}

// The triangle's start transient is the arch itself times half the scale, with the sign it has
// reached; a frequency change keeps the triangle on its slope.
TEST(DpwHistory, ResetBringsBackTheStartTransientOfTheTriangle)
{
    DpwTri tri(440.0f, 0.0f, 44100.0f);
    run(tri, 587);
    ASSERT_EQ(tri.getSign(), -1.0f);
    DpwTri changed = tri;
    const float phase = tri.getPhase();
    const auto uninterrupted = run(changed, 2);
    changed = tri;
    tri.resetHistory();
    EXPECT_EQ(tri.getPhase(), phase);
    EXPECT_EQ(tri.getSign(), -1.0f);
    EXPECT_EQ(tri.getPrevious(), 0.0f);
    EXPECT_EQ(tri.getBeforePrevious(), 0.0f);
    DpwTri fresh(440.0f, phase, 44100.0f);
    const auto afterReset = run(tri, 200);
    const auto expected = run(fresh, 200);
    for (size_t n = 0; n < afterReset.size(); ++n)
        EXPECT_NEAR(afterReset[n], -expected[n], 1e-4) << "sample " << n;
    EXPECT_GT(std::abs(afterReset[0] - uninterrupted[0]), 0.5f);
    EXPECT_GT(std::abs(afterReset[1] - uninterrupted[1]), 0.5f);

    changed.setFrequency(500.0f);
    EXPECT_EQ(changed.getSign(), -1.0f);
    const auto slope = run(changed, 200);
    EXPECT_NEAR(slope[0], uninterrupted[0], 0.1f);
    EXPECT_LT(largest(slope, 0, 200), 1.0f);
}

TEST(DpwRate, SetSampleRateKeepsPhaseAndHistory)
{
    DpwSaw saw(440.0f, 0.0f, 44100.0f);
    run(saw, 37);
    const DpwSaw before = saw;
    saw.setSampleRate(48000.0f);
    EXPECT_EQ(saw.getSampleRate(), 48000.0f);
    EXPECT_EQ(saw.getIncrement(), 440.0f / 48000.0f);
    EXPECT_EQ(saw.getScale(), (0.25f / 440.0f) * 48000.0f);
    EXPECT_NEAR(saw.getIncrement(), 0.0091667, 1e-7);
    EXPECT_NEAR(saw.getScale(), 27.27273, 1e-5);
    EXPECT_EQ(saw.getPhase(), before.getPhase());
    EXPECT_EQ(saw.getPrevious(), before.getPrevious());
    EXPECT_EQ(saw.getBeforePrevious(), before.getBeforePrevious());
    EXPECT_EQ(saw.getFrequency(), 440.0f);

    DpwTri tri(440.0f, 0.0f, 44100.0f);
    run(tri, 60);
    ASSERT_EQ(tri.getSign(), -1.0f);
    const DpwTri triBefore = tri;
    tri.setSampleRate(48000.0f);
    EXPECT_EQ(tri.getIncrement(), 2.0f * 440.0f / 48000.0f);
    EXPECT_EQ(tri.getScale(), (0.125f / 440.0f) * 48000.0f);
    EXPECT_EQ(tri.getPhase(), triBefore.getPhase());
    EXPECT_EQ(tri.getSign(), -1.0f);
    EXPECT_EQ(tri.getPrevious(), triBefore.getPrevious());
    EXPECT_EQ(tri.getBeforePrevious(), triBefore.getBeforePrevious());

    DpwPulse pulse(440.0f, 0.0f, 44100.0f, 0.25f);
    run(pulse, 20);
    const DpwPulse pulseBefore = pulse;
    pulse.setSampleRate(48000.0f);
    EXPECT_EQ(pulse.getWidth(), 0.25f);
    const DpwSaw* now[] = {&pulse.getLeading(), &pulse.getTrailing()};
    const DpwSaw* then[] = {&pulseBefore.getLeading(), &pulseBefore.getTrailing()};
    for (int i = 0; i < 2; ++i)
    {
        EXPECT_EQ(now[i]->getIncrement(), 440.0f / 48000.0f);
        EXPECT_EQ(now[i]->getScale(), (0.25f / 440.0f) * 48000.0f);
        EXPECT_EQ(now[i]->getPhase(), then[i]->getPhase());
        EXPECT_EQ(now[i]->getPrevious(), then[i]->getPrevious());
        EXPECT_EQ(now[i]->getBeforePrevious(), then[i]->getBeforePrevious());
    }
}

TEST(DpwRate, SetFrequencyKeepsPhaseAndHistory)
{
    DpwSaw saw(440.0f, 0.0f, 44100.0f);
    run(saw, 11);
    const DpwSaw before = saw;
    saw.setFrequency(261.5f);
    EXPECT_EQ(saw.getIncrement(), 261.5f / 44100.0f);
    EXPECT_EQ(saw.getScale(), (0.25f / 261.5f) * 44100.0f);
    EXPECT_EQ(saw.getPhase(), before.getPhase());
    EXPECT_EQ(saw.getPrevious(), before.getPrevious());
    EXPECT_EQ(saw.getBeforePrevious(), before.getBeforePrevious());

    DpwTri tri(440.0f, 0.0f, 44100.0f);
    run(tri, 11);
    const DpwTri triBefore = tri;
    tri.setFrequency(261.5f);
    EXPECT_EQ(tri.getIncrement(), 2.0f * 261.5f / 44100.0f);
    EXPECT_EQ(tri.getScale(), (0.125f / 261.5f) * 44100.0f);
    EXPECT_EQ(tri.getPhase(), triBefore.getPhase());
    EXPECT_EQ(tri.getSign(), triBefore.getSign());
    EXPECT_EQ(tri.getPrevious(), triBefore.getPrevious());

    DpwPulse pulse(440.0f, 0.0f, 44100.0f, 0.5f);
    pulse.setFrequency(261.5f);
    EXPECT_EQ(pulse.getLeading().getIncrement(), 261.5f / 44100.0f);
    EXPECT_EQ(pulse.getTrailing().getIncrement(), 261.5f / 44100.0f);
    EXPECT_EQ(pulse.getTrailing().getPhase(), 0.5f);
}

// Frequencies at or below 0, not a number or infinite, and rates that are no rate: the scale
// stays finite and positive and no output is inf or NaN, whether set at construction or later.
TEST(DpwRange, SettingsOutOfRangeGiveFiniteOutput)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case
    {
        float frequency, sampleRate;
    };
    const Case cases[] = {{0.0f, 44100.0f}, {-0.0f, 44100.0f},   {-440.0f, 44100.0f}, {nan, 44100.0f},
                          {-inf, 44100.0f}, {inf, 44100.0f},     {1e-30f, 44100.0f},  {1e30f, 44100.0f},
                          {440.0f, 0.0f},   {440.0f, -48000.0f}, {440.0f, nan},       {440.0f, inf},
                          {0.0f, inf},      {inf, 0.0f},         {nan, nan}};
    const auto finite = [](const std::vector<float>& v)
    {
        for (const float x : v)
            if (!std::isfinite(x))
                return false;
        return true;
    };
    const auto sane = [](float increment, float scale)
    {
        return std::isfinite(increment) && increment >= 0.0f && std::isfinite(scale) && scale > 0.0f;
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "frequency " << c.frequency << ", rate " << c.sampleRate);
        DpwSaw saw(c.frequency, 0.0f, c.sampleRate);
        DpwTri tri(c.frequency, 0.0f, c.sampleRate);
        DpwPulse pulse(c.frequency, 0.0f, c.sampleRate, 0.5f);
        EXPECT_TRUE(sane(saw.getIncrement(), saw.getScale()));
        EXPECT_TRUE(sane(tri.getIncrement(), tri.getScale()));
        EXPECT_TRUE(sane(pulse.getTrailing().getIncrement(), pulse.getTrailing().getScale()));
        EXPECT_TRUE(finite(run(saw, 1000)));
        EXPECT_TRUE(finite(run(tri, 1000)));
        EXPECT_TRUE(finite(run(pulse, 1000)));

        DpwSaw laterSaw(440.0f, 0.0f, 44100.0f);
        DpwTri laterTri(440.0f, 0.0f, 44100.0f);
        DpwPulse laterPulse(440.0f, 0.0f, 44100.0f, 0.25f);
        run(laterSaw, 100);
        run(laterTri, 100);
        run(laterPulse, 100);
        laterSaw.setFrequency(c.frequency);
        laterSaw.setSampleRate(c.sampleRate);
        laterTri.setFrequency(c.frequency);
        laterTri.setSampleRate(c.sampleRate);
        laterPulse.setFrequency(c.frequency);
        laterPulse.setSampleRate(c.sampleRate);
        EXPECT_TRUE(sane(laterSaw.getIncrement(), laterSaw.getScale()));
        EXPECT_TRUE(sane(laterTri.getIncrement(), laterTri.getScale()));
        EXPECT_TRUE(sane(laterPulse.getLeading().getIncrement(), laterPulse.getLeading().getScale()));
        EXPECT_TRUE(finite(run(laterSaw, 1000)));
        EXPECT_TRUE(finite(run(laterTri, 1000)));
        EXPECT_TRUE(finite(run(laterPulse, 1000)));
    }
}

TEST(DpwRange, StartingPhaseThatIsNotFiniteStartsTheCycleAtZero)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    for (const float phase : {nan, inf, -inf})
    {
        DpwSaw saw(440.0f, phase, 44100.0f);
        DpwTri tri(440.0f, phase, 44100.0f);
        DpwPulse pulse(440.0f, phase, 44100.0f, 0.5f);
        DpwSaw plainSaw(440.0f, 0.0f, 44100.0f);
        DpwTri plainTri(440.0f, 0.0f, 44100.0f);
        for (int n = 0; n < 300; ++n)
        {
            EXPECT_EQ(saw.tick(), plainSaw.tick());
            EXPECT_EQ(tri.tick(), plainTri.tick());
            EXPECT_TRUE(std::isfinite(pulse.tick()));
        }
    }
}

// A frequency held at its floor still gives a positive, finite scale and finite output.
TEST(DpwRange, FrequencyOfZeroIsHeldAtASmallPositiveMinimum)
{
    DpwSaw zero(0.0f, 0.0f, 44100.0f);
    DpwSaw negative(-5.0f, 0.0f, 44100.0f);
    EXPECT_GT(zero.getFrequency(), 0.0f);
    EXPECT_LT(zero.getFrequency(), 0.01f);
    EXPECT_EQ(negative.getFrequency(), zero.getFrequency());
    EXPECT_EQ(zero.getScale(), (0.25f / zero.getFrequency()) * 44100.0f);
    EXPECT_TRUE(std::isfinite(zero.getScale()));
    for (const float v : run(zero, 100000))
        ASSERT_TRUE(std::isfinite(v));
}
