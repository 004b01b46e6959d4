/*
 * Drives ChorusFlangerModel directly, with no effect element around it. A setter stores a value by
 * index, and a change that matters to the sound calls back and updates the kernel; the tests
 * therefore compare the stored parameter, the callback count and the kernel's targets. Delay,
 * depth and rate are not independent, since together they decide the modulation excursion and the
 * delay the first voice really gets. The audio tests at the end check that long delays stay finite
 * and that both render entry points agree.
 */
#include "engine/effects/modulation/ChorusFlangerModel.h"

#include "support/effectbench/EffectBench.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

using namespace zeq;
using Model = ChorusFlangerModel;

TEST(ChorusFlangerModel, TablesAndDefaults)
{
    Model m(48000.0f, 2, 256);
    EXPECT_EQ(m.floatParameterCount(), 21u);
    EXPECT_EQ(m.boolParameterCount(), 2u);
    EXPECT_EQ(m.intParameterCount(), 0u);
    EXPECT_EQ(std::string(m.getName().c_str()), "ChorusFlangerModel");
    const struct
    {
        // Indices are positions in the float table, which runs from 0 to 20. Parameter numbers are
        // part of what is tested, so inserting an entry would shift the later rows.
        unsigned index;
        const char* name;
        double value, minimum, maximum;
    } rows[] = {{0, "Dry gain", 1, 0, 4},           {2, "Wet gain 2", 0.5, 0, 4},
                {3, "Delay time 1", 10, 2, 100},    {7, "Delay mod. rate 1", 2, 0.1, 20},
                {9, "Feedback gain", 0.5, 0, 1},    {12, "Gain mod. rate 1", 3, 0.1, 20},
                {15, "Distortion 2", 1, 0, 10},     {16, "Low-pass cutoff", 10000, 20, 50000},
                {18, "Transience speed", 5, 0.01, 100}, {20, "Trans. enhancer (wet)", 0.5, 0, 4}};
    for (const auto& r : rows)
    {
        const LiteParameter* p = m.floatParameter(r.index);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(std::string(p->name), r.name);
        EXPECT_NEAR(p->defaultValue, r.value, 1e-6);
        EXPECT_NEAR(p->minimum, r.minimum, 1e-6);
        EXPECT_NEAR(p->maximum, r.maximum, 1e-6);
        // A new model must start at the listed default, not merely report it in the table.
        EXPECT_FLOAT_EQ(m.getFloatParameter(r.index), static_cast<float>(r.value));
    }
    EXPECT_EQ(std::string(m.boolParameter(0)->name), "Pitch shift");
    EXPECT_EQ(std::string(m.boolParameter(1)->name), "Pre mono");
    EXPECT_TRUE(m.getBoolParameter(0));
    EXPECT_TRUE(m.getBoolParameter(1));
    // The kernel flag is the inverse of the Pitch shift switch: the switch is on by default, so
    // the delay is not fixed.
    EXPECT_FALSE(m.getKernel().fixedDelay);
}

TEST(ChorusFlangerModel, OnlyChangesCallBackAndBadIndicesAreRejected)
{
    Model m(44100.0f, 1, 64);
    // Taken as a baseline because construction may already have called back; only differences from
    // it are compared.
    const std::uint32_t start = m.getCallbackCount();
    m.setFloatParameter(Model::DelayTime1, 10.0f); // already stored
    m.setBoolParameter(Model::PitchShift, true);
    // NaN compares unequal to everything, so a plain "has it changed" test would let it through.
    // It must be dropped without a callback, leaving the default 1.
    m.setFloatParameter(Model::DryGain, std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(m.getCallbackCount(), start);
    EXPECT_EQ(m.getFloatParameter(Model::DryGain), 1.0f);

    // 21 is the first index past the float table and 2 the first past the two switches. The
    // integer table is empty, so index 0 is already out of range there. Writes are ignored, and
    // reads give 0 or a null entry.
    m.setFloatParameter(21, 3.0f);
    m.setFloatParameter(1000000, 3.0f);
    m.setBoolParameter(2, false);
    m.setIntParameter(0, 5);
    EXPECT_EQ(m.getCallbackCount(), start);
    EXPECT_EQ(m.getFloatParameter(21), 0.0f);
    EXPECT_EQ(m.floatParameter(21), nullptr);
    EXPECT_EQ(m.getIntParameter(0), 0);

    m.setFloatParameter(Model::DryGain, 2.0f);
    EXPECT_EQ(m.getCallbackCount(), start + 1);
    EXPECT_EQ(m.getKernel().dryGainTarget, 2.0f);
    // This value has no callback: it can be read back, but the count stays at the one change made
    // by the dry gain.
    m.setFloatParameter(Model::WetGain2, 1.0f); // stored only
    EXPECT_EQ(m.getCallbackCount(), start + 1);
    EXPECT_EQ(m.getFloatParameter(Model::WetGain2), 1.0f);
}

TEST(ChorusFlangerModel, ExcursionDelayAndDepth)
{
    struct Row
    {
        float delay, depth, rate;
        // Excursion is (2^(depth/12) - 1) / (12 x rate) seconds. The voice delay is the larger of
        // that and the requested milliseconds, and the fraction is excursion over voice delay.
        // Depth 0.3 at rate 2 gives 0.01748 / 24 = 0.000728, and over 0.00665 that is 0.1095. In
        // the second row the excursion of 0.3452 exceeds the requested 2 ms, so it becomes the
        // delay and the fraction is 1.
        double excursion, voiceDelay, fraction;
    };
    const Row rows[] = {
        {6.65f, 0.3f, 2.0f, 0.000728, 0.00665, 0.1095},
        {2.0f, 6.0f, 0.1f, 0.3452, 0.3452, 1.0},
        {9.834f, 0.7f, 3.0f, (std::exp2(0.7 / 12) - 1) / 36.0, 0.009834, (std::exp2(0.7 / 12) - 1) / 36.0 / 0.009834},
        {20.0f, 0.0f, 5.0f, 0.0, 0.02, 0.0},
    };
    for (const Row& r : rows)
    {
        Model m(44100.0f, 2, 128);
        m.setFloatParameter(Model::DelayModRate1, r.rate);
        m.setFloatParameter(Model::DelayModDepth1, r.depth);
        m.setFloatParameter(Model::DelayTime1, r.delay);
        const auto& v = m.getKernel().voiceTargets[0];
        // The tolerance has a fixed part and a relative part; without the fixed part, the row with
        // depth 0 would demand an exact match.
        EXPECT_NEAR(m.getModulationExcursion(), r.excursion, 2e-6 + 1e-3 * r.excursion) << r.delay;
        EXPECT_NEAR(v.delayTime, r.voiceDelay, 1e-6 + 1e-3 * r.voiceDelay) << r.delay;
        EXPECT_NEAR(v.delayModDepth, r.fraction, 1e-3) << r.delay;
        EXPECT_FLOAT_EQ(v.delayModRate, r.rate);
    }
    // The second voice's delay and depth recompute voice 1's delay but leave its depth fraction.
    Model m(44100.0f, 1, 128);
    m.setFloatParameter(Model::DelayModDepth1, 0.3f);
    const float fraction = m.getKernel().voiceTargets[0].delayModDepth;
    m.setFloatParameter(Model::DelayTime2, 50.0f);
    EXPECT_EQ(m.getKernel().voiceTargets[0].delayModDepth, fraction);
}

TEST(ChorusFlangerModel, DelayIsHeldToTheKernelHistory)
{
    // A deep slow sweep asks for 0.345 s, more than the history holds at 96 kHz.
    Model m(96000.0f, 2, 512);
    m.setFloatParameter(Model::DelayModRate1, 0.1f);
    m.setFloatParameter(Model::DelayModDepth1, 6.0f);
    m.setFloatParameter(Model::DelayTime1, 2.0f);
    // Confirms the premise first: 0.345 s is about 33,100 frames at 96 kHz. If the history were
    // ever made longer than that, this line would fail instead of the limit going untested.
    EXPECT_GT(m.getModulationExcursion() * 96000.0f, static_cast<float>(m.getKernel().longestDelay()));
    EXPECT_NEAR(m.getKernel().voiceTargets[0].delayTime * 96000.0f, m.getKernel().longestDelay(), 0.5);
    std::vector<float> left(4096), right(4096);
    for (std::size_t i = 0; i < left.size(); ++i)
        left[i] = right[i] = std::sin(0.01f * static_cast<float>(i));
    float* channels[] = {left.data(), right.data()};
    // All 4096 frames go in one call, eight times the 512 given to the constructor, with the delay
    // at its limit. A read outside the history could show up as a value that is not finite.
    m.process(4096, channels);
    for (float v : left)
        ASSERT_TRUE(std::isfinite(v));
}

TEST(ChorusFlangerModel, TransienceSpeedAndSwitchesReachTheKernel)
{
    Model m(48000.0f, 2, 64);
    // The top of the range acts as a switch: 100 becomes 10000 in the kernel, while 99 is passed
    // on as it is.
    m.setFloatParameter(Model::TransienceSpeed, 100.0f);
    EXPECT_EQ(m.getKernel().transienceSpeed, 10000.0f);
    m.setFloatParameter(Model::TransienceSpeed, 99.0f);
    EXPECT_EQ(m.getKernel().transienceSpeed, 99.0f);
    m.setFloatParameter(Model::TransEnhancerWet, 3.0f);
    m.setFloatParameter(Model::TransEnhancerDry, 1.5f);
    EXPECT_EQ(m.getKernel().wetEnhancer, 3.0f);
    EXPECT_EQ(m.getKernel().dryEnhancer, 1.5f);
    // Turning Pitch shift off sets fixedDelay, the opposite sense, whereas Pre mono reaches its
    // kernel flag unchanged.
    m.setBoolParameter(Model::PitchShift, false);
    EXPECT_TRUE(m.getKernel().fixedDelay);
    m.setBoolParameter(Model::PreMono, false);
    EXPECT_FALSE(m.getKernel().preMono);
    m.setFloatParameter(Model::LowPassCutoff, 2000.0f);
    EXPECT_EQ(m.getKernel().getLowPassCutoff(), 2000.0f);
    // Reset keeps the values.
    m.prepare();
    EXPECT_EQ(m.getFloatParameter(Model::LowPassCutoff), 2000.0f);
    EXPECT_TRUE(m.getKernel().fixedDelay);
}

TEST(ChorusFlangerModel, InterleavedRenderMatchesSeparateChannels)
{
    // Two equal models are needed because a render leaves history behind; a second pass through
    // the same one would start from different delay contents.
    Model a(44100.0f, 2, 128), b(44100.0f, 2, 128);
    const zeqtest::Channels in = zeqtest::benchNoise(2, 300, 7);
    std::vector<float> interleaved(600);
    for (std::size_t i = 0; i < 300; ++i)
    {
        interleaved[2 * i] = in[0][i];
        interleaved[2 * i + 1] = in[1][i];
    }
    // 300 frames are more than twice the 128 given to both constructors, so the agreement has to
    // hold beyond a single block. Both calls work in place, and the results must match exactly.
    a.processInterleaved(300, interleaved.data());
    zeqtest::Channels separate = in;
    float* channels[] = {separate[0].data(), separate[1].data()};
    b.process(300, channels);
    for (std::size_t i = 0; i < 300; ++i)
    {
        ASSERT_EQ(interleaved[2 * i], separate[0][i]) << i;
        ASSERT_EQ(interleaved[2 * i + 1], separate[1][i]) << i;
    }
}
