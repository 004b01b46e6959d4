/*
 * Feeds constant levels, steps, noise and impulses through a compressor with gate, look-ahead and
 * makeup, and compares the result with closed formulas. Each test prepares a core, sets its
 * parameters, processes buffers in place and then reads the output or the gain getters. Long
 * constant inputs give the smoothers time to settle before a static value is checked, while
 * single-frame calls record how a gain moves over time. The look-ahead delays the output by its
 * length minus one frame, and the sample comparisons shift by that amount.
 */
#include "engine/dsp/dynamics/CompressorCore.h"

#include <gtest/gtest.h>

#include "tests/support/TestSignals.h"
#include "utils/vector/DspMath.h"

#include <cmath>
#include <vector>

namespace zeq
{
namespace
{

// Channels of one test signal, processed in blocks of 512.
struct Signal
{
    Signal(std::size_t channels, std::size_t frames, float value = 0.0f)
        : data(channels, std::vector<float>(frames, value))
    {
    }
    // Overwrites data with the output. The frame count comes from channel 0, so there must be at
    // least one channel and the others must be as long. The last block may be short: 3000 frames
    // are five blocks of 512 and one of 440.
    void run(CompressorCore& core)
    {
        std::vector<float*> pointers(data.size());
        const std::size_t frames = data[0].size();
        for (std::size_t done = 0; done < frames; done += 512)
        {
            for (std::size_t c = 0; c < data.size(); ++c)
                pointers[c] = data[c].data() + done;
            core.process(static_cast<std::uint32_t>(std::min<std::size_t>(512, frames - done)), pointers.data());
        }
    }
    std::vector<std::vector<float>> data;
};

// The maximum block of 512 given here must cover the steps that Signal::run takes.
CompressorCore prepared(double rate, std::uint32_t channels)
{
    CompressorCore core;
    core.prepare(rate, 512, channels);
    return core;
}

TEST(CompressorCore, UnityRatiosAreAPureDelayTimesTheMakeup)
{
    // The look-ahead is about 1 ms in whole frames, so 44.1 becomes 44.
    for (auto [rate, length] : std::vector<std::pair<double, std::uint32_t>>{{44100.0, 44}, {48000.0, 48}})
    {
        CompressorCore core = prepared(rate, 2);
        core.setRatio(1.0f);
        core.setGateRatio(1.0f);
        core.setThreshold(-40.0f);
        core.setMakeup(6.0f);
        EXPECT_EQ(core.getLookAheadLength(), length);
        Signal s(2, 3000);
        s.data[0] = zeqtest::noise(3000, 1);
        s.data[1] = zeqtest::noise(3000, 2);
        const Signal input = s;
        s.run(core);
        const float makeup = dbToGain(6.0f);
        // A look-ahead of L frames delays by L - 1, here 43 or 47, and the output is zero until
        // then.
        const std::size_t delay = length - 1;
        for (std::size_t c = 0; c < 2; ++c)
        {
            for (std::size_t i = 0; i < delay; ++i)
                EXPECT_EQ(s.data[c][i], 0.0f);
            for (std::size_t i = delay; i < 3000; ++i)
                ASSERT_NEAR(s.data[c][i], makeup * input.data[c][i - delay], 1e-5f) << rate << " " << i;
        }
    }
}

TEST(CompressorCore, StaticCurveAboveAndBelowTheThreshold)
{
    struct Case
    {
        float thresholdDb, ratio, levelDb;
    };
    // Worked example for the first row: 0 dB is 20 dB over the threshold, so the gain is 20 * (1/4
    // - 1) = -15 dB. The last two rows lie below their thresholds and expect 0 dB.
    const Case table[] = {{-20.0f, 4.0f, 0.0f}, {-20.0f, 4.0f, -10.0f}, {-30.0f, 2.0f, -6.0f},
                          {-10.0f, 10.0f, -2.0f}, {-20.0f, 4.0f, -26.0f}, {0.0f, 8.0f, -3.0f}};
    for (const Case& t : table)
    {
        CompressorCore core = prepared(48000.0, 1);
        core.setThreshold(t.thresholdDb);
        core.setRatio(t.ratio);
        const float level = dbToGain(t.levelDb);
        // One second of constant level lets detector and gain settle, so the last sample shows the
        // static curve.
        Signal s(1, 48000, level);
        s.run(core);
        const float gain = s.data[0].back() / level;
        const float overDb = std::max(0.0f, t.levelDb - t.thresholdDb);
        const float wantDb = overDb * (1.0f / t.ratio - 1.0f);
        EXPECT_NEAR(20.0f * std::log10(gain), wantDb, 0.01f) << t.thresholdDb << " " << t.ratio << " " << t.levelDb;
    }
}

TEST(CompressorCore, AutoMakeupBringsFullScaleBackToUnity)
{
    CompressorCore core = prepared(48000.0, 2);
    core.setThreshold(-20.0f);
    core.setRatio(4.0f);
    core.setAutoMakeup(true);
    // The getter returns the reduction itself, not its inverse: 20 dB over at 4:1 is -15 dB, or
    // 10^(-15/20) = 0.178. That is why the settled compressor gain can be compared with it
    // directly below.
    EXPECT_NEAR(core.getAutoMakeupGain(), std::pow(10.0f, -0.75f), 1e-5f);
    // A steady full-scale RMS signal: a square wave of +-1 on both channels.
    Signal s(2, 48000);
    // The sign flips every 24 frames but the square is constantly 1, so the RMS level stays steady
    // at full scale.
    for (std::size_t i = 0; i < 48000; ++i)
        s.data[0][i] = s.data[1][i] = (i / 24) % 2 == 0 ? 1.0f : -1.0f;
    s.run(core);
    EXPECT_NEAR(core.getSmoothedCompressorGain(), core.getAutoMakeupGain(), 2e-3f);
    for (std::size_t i = 47000; i < 48000; ++i)
        ASSERT_NEAR(std::fabs(s.data[0][i]), 1.0f, 0.02f) << i;
    core.setAutoMakeup(false);
    core.setRatio(1.0f);
    EXPECT_EQ(core.getAutoMakeupGain(), 1.0f);
}

// Frames after a change until the raw compressor gain has covered 1 - 1/e of its way.
std::size_t timeConstant(const std::vector<float>& gains, float from, float to)
{
    // From 1 down to 0.178 the mark is 1 - 0.822 * 0.632 = 0.48. If it is never reached, the full
    // size is returned, which then fails the caller's upper bound.
    const float mark = from + (to - from) * (1.0f - std::exp(-1.0f));
    for (std::size_t i = 0; i < gains.size(); ++i)
        if ((to < from && gains[i] <= mark) || (to > from && gains[i] >= mark))
            return i;
    return gains.size();
}

TEST(CompressorCore, AttackAndReleaseFollowTheirTimes)
{
    const double rate = 48000.0;
    CompressorCore core = prepared(rate, 1);
    core.setThreshold(-20.0f);
    core.setRatio(4.0f);
    core.setAttack(10.0f);
    core.setRelease(100.0f);
    std::vector<float> gains;
    float x = 1.0f;
    float* channel = &x;
    for (int i = 0; i < 24000; ++i)
    {
        // process overwrites x with its output, so the input must be written again before each
        // call.
        x = 1.0f;
        core.process(1, &channel);
        gains.push_back(core.getCompressorGain());
    }
    const float target = std::pow(10.0f, -0.75f);
    EXPECT_NEAR(gains.back(), target, 1e-3f);
    // t ms gives the time constant t / 2 ms: 240 frames for 10 ms (the level detector adds a few).
    const std::size_t attack = timeConstant(gains, 1.0f, target);
    EXPECT_GE(attack, 235u);
    EXPECT_LE(attack, 280u);

    gains.clear();
    for (int i = 0; i < 48000; ++i)
    {
        x = 0.0f;
        core.process(1, &channel);
        gains.push_back(core.getCompressorGain());
    }
    const std::size_t release = timeConstant(gains, target, 1.0f);
    // 100 ms means a time constant of 50 ms, which is 2400 frames at 48000 Hz.
    EXPECT_GE(release, 2395u);
    EXPECT_LE(release, 2410u);
    EXPECT_NEAR(gains.back(), 1.0f, 1e-4f);
}

TEST(CompressorCore, LookAheadLowersTheGainBeforeTheTransientComesOut)
{
    CompressorCore core = prepared(48000.0, 1);
    core.setThreshold(-20.0f);
    core.setRatio(10.0f);
    // By the t / 2 rule this attack has a time constant of 2.4 frames, far shorter than the 47
    // frames by which the signal is delayed.
    core.setAttack(0.1f);
    core.setRelease(100.0f);
    Signal s(1, 2000);
    for (std::size_t i = 1000; i < 2000; ++i)
        s.data[0][i] = 1.0f;
    s.run(core);
    const std::size_t delay = core.getLookAheadLength() - 1;
    EXPECT_EQ(s.data[0][1000 + delay - 1], 0.0f);
    // The first delayed sample of the step is already well compressed (the target is about 0.13).
    EXPECT_GT(s.data[0][1000 + delay], 0.0f);
    EXPECT_LT(s.data[0][1000 + delay], 0.3f);
}

TEST(CompressorCore, MixZeroGivesTheDelayedInput)
{
    CompressorCore core = prepared(44100.0, 1);
    core.setThreshold(-40.0f);
    core.setRatio(20.0f);
    core.setMakeup(12.0f);
    core.setMix(0.0f);
    Signal s(1, 4000);
    s.data[0] = zeqtest::noise(4000, 3);
    const std::vector<float> input = s.data[0];
    s.run(core);
    // 43 is the delay at 44100 Hz. The comparison is exact, so neither the 12 dB of makeup nor the
    // gain reduction may touch the unmixed signal.
    for (std::size_t i = 43; i < 4000; ++i)
        ASSERT_EQ(s.data[0][i], input[i - 43]);
}

TEST(CompressorCore, GateExpandsBelowItsThreshold)
{
    CompressorCore core = prepared(48000.0, 1);
    core.setGateThreshold(-40.0f);
    core.setGateRatio(2.0f);
    const float level = dbToGain(-60.0f);
    Signal s(1, 96000, level);
    s.run(core);
    // Target (level / G)^(ratio - 1): 20 dB under the threshold at ratio 2 is 20 dB down.
    EXPECT_NEAR(20.0f * std::log10(s.data[0].back() / level), -20.0f, 0.05f);
}

TEST(CompressorCore, LevelAtTheGateThresholdRisesAtTheReleaseRate)
{
    const double rate = 48000.0;
    CompressorCore core = prepared(rate, 1);
    core.setAttack(0.0f); // the level detector then follows every sample exactly
    core.setGateThreshold(-60.0f);
    core.setGateRatio(3.0f);
    core.setGateAttack(1.0f);
    core.setGateRelease(50.0f);
    const float threshold = dbToGain(-60.0f);
    float x = 0.0f;
    float* channel = &x;
    for (int i = 0; i < 20000; ++i)
    {
        x = 0.1f * threshold;
        core.process(1, &channel);
    }
    // A level at a tenth of the threshold with ratio 3 has the target 0.1^2 = 0.01, so the gate is
    // nearly shut by now.
    EXPECT_LT(core.getGateGain(), 0.05f);
    for (int i = 0; i < 2; ++i)
    {
        x = threshold;
        core.process(1, &channel);
    }
    const float start = core.getGateGain();
    const int steps = 2400;
    for (int i = 0; i < steps; ++i)
    {
        x = threshold;
        core.process(1, &channel);
    }
    // 50 ms gives a time constant of 1200 frames. After 2400 steps the distance to 1 has shrunk to
    // e^-2 = 0.135 of its start, so the gain is near 0.87; the 1 ms gate attack, with 24 frames,
    // would already have reached 1.
    const double release = std::exp(-2000.0 / (50.0 * rate));
    const double want = 1.0 - (1.0 - start) * std::pow(release, steps);
    EXPECT_NEAR(core.getGateGain(), want, 2e-3);
    // Well short of where the gate attack would have taken it.
    EXPECT_LT(core.getGateGain(), 0.9f);
}

TEST(CompressorCore, EveryChannelOfAWideBusIsProcessed)
{
    const std::uint32_t channels = 16;
    CompressorCore core = prepared(48000.0, channels);
    core.setRatio(1.0f);
    core.setMakeup(-6.0f);
    EXPECT_EQ(core.getChannelCount(), channels);
    Signal s(channels, 1000);
    // Each channel gets its own seed, so swapped or repeated channels would not match.
    for (std::uint32_t c = 0; c < channels; ++c)
        s.data[c] = zeqtest::noise(1000, c + 10);
    const Signal input = s;
    s.run(core);
    for (std::uint32_t c = 0; c < channels; ++c)
        for (std::size_t i = 47; i < 1000; ++i)
            ASSERT_NEAR(s.data[c][i], dbToGain(-6.0f) * input.data[c][i - 47], 1e-5f) << c;
}

TEST(CompressorCore, UnpreparedCoresLeaveTheSignalAndResetClears)
{
    CompressorCore idle;
    Signal s(1, 100, 0.5f);
    s.run(idle);
    EXPECT_EQ(s.data[0], std::vector<float>(100, 0.5f));

    CompressorCore core = prepared(48000.0, 1);
    core.setThreshold(-20.0f);
    Signal loud(1, 4800, 1.0f);
    loud.run(core);
    EXPECT_LT(core.getCompressorGain(), 0.5f);
    core.reset();
    EXPECT_EQ(core.getCompressorGain(), 1.0f);
    EXPECT_EQ(core.getSmoothedCompressorGain(), 1.0f);
    EXPECT_EQ(core.getGateGain(), 1.0f);
    // 47 frames equal the delay, so the impulse at frame 0 would come out just after this buffer.
    // Anything nonzero here would be left over from the loud signal.
    Signal after(1, 47, 0.0f);
    after.data[0][0] = 1.0f;
    after.run(core);
    for (float v : after.data[0])
        EXPECT_EQ(v, 0.0f); // the look-ahead was cleared and the impulse is still inside it

    core.setRatio(0.0f); // ignored
    core.setRatio(-3.0f);
    // The curve depends on 1 / ratio, so storing a ratio of 0 could make the output infinite or
    // NaN.
    Signal again(1, 4800, 1.0f);
    again.run(core);
    for (float v : again.data[0])
        ASSERT_TRUE(std::isfinite(v));
}

} // namespace
} // namespace zeq
