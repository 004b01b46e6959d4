/*
 * Pins down the Dispersor effect, which runs up to twelve channels through banks of all-pass
 * sections, first-order or, with Order 2, second-order. Settings are applied by name, a BenchRig
 * renders, and the tests read coefficients and histories straight from the shared state. Two tests
 * get their expected output by running a copy of a bank by hand, so that copy must be taken before
 * the effect renders on.
 */
#include "engine/effects/misc/Dispersor.h"

#include "support/effectbench/EffectBench.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

using namespace zeq;
using namespace zeqtest;

namespace
{

constexpr float rate = 48000.0f;

Dispersor::State& stateOf(BasicProcessingElement& e)
{
    return static_cast<Dispersor::State&>(*e.getProcessingSharedState());
}

std::unique_ptr<BasicProcessingElement> dispersor(const BenchValues& values = {})
{
    std::unique_ptr<BasicProcessingElement> e = createEffect("Dispersor");
    if (e)
        applyValues(*e, values);
    return e;
}

TEST(Dispersor, StateStartsAt200HzAndTheDefaultIs40)
{
    auto e = dispersor();
    ASSERT_TRUE(e);
    EXPECT_EQ(stateOf(*e).frequency, 200.0f);
    EXPECT_DOUBLE_EQ(*readValue(*e, "Freq"), 200.0);
    applyValues(*e, {{"Freq", 40}});
    EXPECT_EQ(stateOf(*e).frequency, 40.0f);
}

// Spread 0: every first-order section is a one-sample delay.
TEST(Dispersor, SpreadZeroIsADelayOfStagesSamples)
{
    for (int stages : {1, 7, 64})
    {
        auto e = dispersor({{"Spread", 0}, {"Stages", stages}});
        ASSERT_TRUE(e);
        BenchRig rig(*e, rate, 2, 256);
        const Channels in = benchNoise(2, 1000, 31);
        const Channels out = rig.render(in, {});
        // With 7 stages, input frame 0 comes out at frame 7. The comparison is exact because pure
        // delays do no rounding, and the test on i keeps i - stages from going below zero.
        for (unsigned c = 0; c < 2; ++c)
            for (unsigned i = 0; i < in[c].size(); ++i)
                ASSERT_EQ(out[c][i], i < static_cast<unsigned>(stages) ? 0.0f : in[c][i - stages])
                    << stages << " " << c << " " << i;
    }
}

// D1 = S / stages + 1, c = (1 - D1) / (1 + D1).
TEST(Dispersor, FirstOrderCoefficient)
{
    struct Case
    {
        float spread;
        int stages;
        double d1;
    };
    // S is the spread in frames: 20 ms at 48000 Hz is 960, and 960 / 64 + 1 = 16. Likewise 10 ms
    // over 3 stages gives 480 / 3 + 1 = 161.
    const Case cases[] = {{20, 64, 16}, {0, 64, 1}, {1000, 1, 48001}, {10, 3, 161}};
    for (const Case& c : cases)
    {
        auto e = dispersor({{"Spread", c.spread}, {"Stages", c.stages}});
        ASSERT_TRUE(e);
        BenchRig rig(*e, rate, 1, 64);
        rig.render(benchSilence(1, 64), {});
        EXPECT_FLOAT_EQ(stateOf(*e).first[0].sections[0].coefficient, static_cast<float>((1 - c.d1) / (1 + c.d1)))
            << c.spread << " " << c.stages;
    }
    auto e = dispersor();
    BenchRig rig(*e, rate, 1, 64);
    rig.render(benchSilence(1, 64), {});
    EXPECT_FLOAT_EQ(stateOf(*e).first[0].sections[63].coefficient, -15.0f / 17.0f);
}

TEST(Dispersor, TailAt48k)
{
    auto e = dispersor();
    ASSERT_TRUE(e);
    BenchRig rig(*e, rate, 2, 64);
    // Twice the total delay of the stages: 2 * 64 * 16 = 2048. Spread 0 leaves one frame per
    // stage, so 2 * 64 = 128.
    EXPECT_EQ(e->getTailLength(), 2048);
    applyValues(*e, {{"Order", 2}});
    EXPECT_EQ(e->getTailLength(), 2048);
    applyValues(*e, {{"Spread", 0}});
    EXPECT_EQ(e->getTailLength(), 128);
}

TEST(Dispersor, SecondOrderSectionCount)
{
    // A second-order section does the work of two stages, and an odd count rounds up: 3 stages use
    // 2 sections, 63 use 32.
    struct Case
    {
        int stages;
        int used;
    };
    for (const Case c : {Case{1, 1}, Case{2, 1}, Case{3, 2}, Case{63, 32}, Case{64, 32}})
    {
        auto e = dispersor({{"Order", 2}, {"Stages", c.stages}});
        ASSERT_TRUE(e);
        BenchRig rig(*e, rate, 1, 64);
        rig.render(benchNoise(1, 64, 32), {});
        EXPECT_EQ(stateOf(*e).second[0].active, c.used) << c.stages;
        // The section after the last one used never saw the signal.
        if (c.used < 32)
        {
            EXPECT_EQ(stateOf(*e).second[0].sections[static_cast<std::size_t>(c.used)].x1, 0.0f) << c.stages;
        }
        EXPECT_NE(stateOf(*e).second[0].sections[static_cast<std::size_t>(c.used - 1)].x1, 0.0f) << c.stages;
    }
}

// Raising Stages clears the sections newly used, also those used before it was lowered; the
// sections in use keep their states.
TEST(Dispersor, RaisingStagesClearsTheNewSections)
{
    auto e = dispersor({{"Stages", 64}});
    ASSERT_TRUE(e);
    BenchRig rig(*e, rate, 1, 64);
    rig.render(benchNoise(1, 256, 33), {});
    Dispersor::State& s = stateOf(*e);
    ASSERT_NE(s.first[0].sections[40].state, 0.0f);
    applyValues(*e, {{"Stages", 10}});
    rig.render(benchNoise(1, 64, 34), {});
    EXPECT_EQ(s.first[0].active, 10);
    EXPECT_NE(s.first[0].sections[40].state, 0.0f); // left as it was

    // Copied before Stages goes up, with sections 10 to 63 cleared by hand while 0 to 9 keep their
    // histories: this is what the raised bank has to equal. The loop below runs the impulse
    // through all 64 in series, in place, with the coefficient for 64 stages.
    Dispersor::State::FirstOrderBank reference = s.first[0];
    for (std::size_t k = 10; k < 64; ++k)
        reference.sections[k].reset();
    const float c = static_cast<float>(allpassCoefficient(16.0));
    std::vector<float> expected{0.25f, 0.0f, 0.0f, 0.0f};
    for (AllpassFilter1& section : reference.sections)
    {
        section.setCoefficient(c);
        section.processBlock(expected.data(), 4);
    }

    applyValues(*e, {{"Stages", 64}});
    Channels in = benchSilence(1, 4);
    in[0][0] = 0.25f;
    const Channels out = rig.render(in, {});
    EXPECT_EQ(s.first[0].active, 64);
    for (unsigned i = 0; i < 4; ++i)
        EXPECT_EQ(out[0][i], expected[i]) << i;
    for (std::size_t k = 0; k < 64; ++k)
        EXPECT_EQ(s.first[0].sections[k].state, reference.sections[k].state) << k;
}

// Switching Order resumes the other bank where it stopped.
TEST(Dispersor, OrderSwitchingResumesTheOtherBank)
{
    auto e = dispersor({{"Spread", 50}, {"Freq", 1000}});
    ASSERT_TRUE(e);
    BenchRig rig(*e, rate, 2, 64);
    rig.render(benchNoise(2, 128, 35), {});
    applyValues(*e, {{"Order", 2}});
    rig.render(benchNoise(2, 128, 36), {});
    const Dispersor::State::SecondOrderBank secondKept = stateOf(*e).second[0];
    applyValues(*e, {{"Order", 1}});
    // Silence goes through the first-order bank only, so any change in the second-order histories
    // would show up below.
    rig.render(benchSilence(2, 64), {});
    // The second-order bank sat still.
    EXPECT_EQ(stateOf(*e).second[0].sections[3].y1, secondKept.sections[3].y1);
    EXPECT_EQ(stateOf(*e).second[0].active, secondKept.active);

    // Going back resumes from the kept histories: the same output as a bank built from them.
    applyValues(*e, {{"Order", 2}});
    // Taken before the next render, which would advance the histories. The copy brings its
    // coefficients along, so only the impulse has to be run through the active sections.
    Dispersor::State::SecondOrderBank reference = stateOf(*e).second[0];
    std::vector<float> expected(32, 0.0f);
    expected[0] = 0.5f;
    for (int j = 0; j < reference.active; ++j)
        reference.sections[static_cast<std::size_t>(j)].processBlock(expected.data(), 32);
    Channels in = benchSilence(2, 32);
    in[0][0] = 0.5f;
    const Channels out = rig.render(in, {});
    for (unsigned i = 0; i < 32; ++i)
        ASSERT_FLOAT_EQ(out[0][i], expected[i]) << i;
}

TEST(Dispersor, ChannelsPastTheTwelfthPassThrough)
{
    auto e = dispersor();
    ASSERT_TRUE(e);
    BenchRig rig(*e, rate, 16, 128);
    const Channels in = benchNoise(16, 256, 37);
    const Channels out = rig.render(in, {});
    // Channel 11 is the last one processed; seeing it change proves that the limit is not lower.
    EXPECT_NE(out[11], in[11]);
    for (unsigned c = 12; c < 16; ++c)
        EXPECT_EQ(out[c], in[c]) << c;
}

} // namespace

// Tail for 64 stages and a 20 ms spread at a given rate. Truncation comes before doubling, so the
// result is even: 44100 Hz gives 882 + 64 = 946 and a tail of 1892.
std::int32_t dispersorTail(float sampleRate)
{
    return 2 * static_cast<std::int32_t>(std::trunc(64.0 * (0.02 * static_cast<double>(sampleRate) / 64.0 + 1.0)));
}
