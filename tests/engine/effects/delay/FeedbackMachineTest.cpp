/*
 * Tests a delay whose feedback loop runs through chains of insert effects. A small scaling insert
 * with a known gain is placed in the first chain, so levels in and after the loop can be
 * calculated, and it records the frame counts it is given. The machine renders in sub-blocks of 64
 * frames, and its gain and delay ramps are observed through the shared state between renders. The
 * last test edits a chain from a second thread while the main thread renders.
 */
#include "engine/effects/delay/FeedbackMachine.h"

#include "engine/containers/AuxEffect.h"
#include "support/effectbench/EffectBench.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cmath>
#include <limits>
#include <thread>

using namespace zeq;
using namespace zeqtest;

namespace
{

// A chain insert that scales its bus and notes the frame counts it is rendered with.
class ScaleInsert : public BasicProcessingElement
{
public:
    explicit ScaleInsert(float g) : BasicProcessingElement(String("ScaleInsert"), String("")), gain(g)
    {
        // Both states are allocated here and handed over; no test deletes them.
        setStates(new ProcessingElementState(this), new ProcessingElementState(this));
    }
    // Sent from this destructor, while the ScaleInsert part of the object still exists.
    ~ScaleInsert() override { emitDestroyed(); }

    std::int32_t getTailLength() override { return -1; }
    void renderBlock(RenderContext& context, unsigned frames, ProcessingElementState& state) override
    {
        // Only the first 16 frame counts are kept, in a fixed array, so nothing is allocated while
        // rendering. The call count keeps running beyond that.
        if (calls < seen.size())
            seen[calls] = frames;
        ++calls;
        BasicProcessingElement::renderBlock(context, frames, state);
    }
    void process(RenderContext&, ProcessingElementState&, unsigned frames, float** channels, bool&) override
    {
        for (std::uint32_t c = 0; c < getChannelCount(); ++c)
            for (unsigned i = 0; i < frames; ++i)
                channels[c][i] *= gain;
    }

    float gain;
    std::array<unsigned, 16> seen{};
    std::size_t calls = 0;
};

FeedbackMachine::State& stateOf(FeedbackMachine& m)
{
    // The cast is unchecked: it relies on the machine's shared state being a
    // FeedbackMachine::State.
    return static_cast<FeedbackMachine::State&>(*m.getSharedState());
}

AuxEffect& firstChain(FeedbackMachine& m)
{
    // Needs at least one chain, since front() on an empty list is undefined. A new machine has
    // one; after removeAllAuxEffects this must not be called.
    return *m.getAuxEffects().front();
}

TEST(FeedbackMachine, LoopDelayIsAtLeast64Samples)
{
    // 0.002 s at 22050 Hz is 44.1 samples and is raised to 64. With a loop at least as long as a
    // sub-block, a sub-block reads only what earlier ones wrote.
    EXPECT_EQ(FeedbackMachine::loopDelay(0.002f, 22050.0f), 64.0f);
    EXPECT_EQ(FeedbackMachine::loopDelay(0.005f, 48000.0f), 240.0f);
    // NaN fails every comparison, so the bounds must be arranged to land on a limit: 64 for the
    // delay, 2 for the loop value.
    EXPECT_EQ(FeedbackMachine::loopDelay(std::numeric_limits<float>::quiet_NaN(), 48000.0f), 64.0f);
    EXPECT_EQ(FeedbackMachine::boundLoop(std::numeric_limits<float>::quiet_NaN()), 2.0f);
    EXPECT_EQ(FeedbackMachine::boundLoop(-7.0f), -2.0f);
    EXPECT_EQ(FeedbackMachine::boundLoop(1.5f), 1.5f);
}

TEST(FeedbackMachine, AnOddBlockRunsInSubBlocksOf64)
{
    FeedbackMachine m;
    // The chain holds the insert; this pointer is kept only to read its counters.
    auto* probe = new ScaleInsert(1.0f);
    firstChain(m).addInsert(probe);
    BenchRig rig(m, 44100.0f, 1, 200);
    rig.render(benchNoise(1, 200, 1), {});
    // Calls from the first render are left out of the count. 200 frames then split into 64 + 64 +
    // 64 + 8.
    const std::size_t first = probe->calls;
    rig.render(benchNoise(1, 200, 2), {});
    ASSERT_EQ(probe->calls - first, 4u);
    EXPECT_EQ(probe->seen[first + 0], 64u);
    EXPECT_EQ(probe->seen[first + 1], 64u);
    EXPECT_EQ(probe->seen[first + 2], 64u);
    EXPECT_EQ(probe->seen[first + 3], 8u);
}

TEST(FeedbackMachine, OneChainIsAPlainFeedbackDelay)
{
    FeedbackMachine m;
    m.setFloatParameter(FeedbackMachine::delayTimeId(), 0.01f); // 100 samples at 10 kHz
    m.setFloatParameter(FeedbackMachine::mixId(), 1.0f);
    firstChain(m).addInsert(new ScaleInsert(1.0f));
    BenchRig rig(m, 10000.0f, 1, 256);
    Channels in = benchSilence(1, 450);
    in[0][0] = 1.0f;
    const Channels out = rig.render(in, {});
    for (unsigned i = 0; i < 450; ++i)
    {
        // The first echo comes at full height and each later one at half the last: 1 at frame 100,
        // 0.5 at 200, 0.25 at 300, 0.125 at 400. Frame 0 stays silent because mix 1 has no dry
        // part.
        const float expected = i % 100 == 0 && i > 0 ? std::pow(0.5f, float(i / 100 - 1)) : 0.0f;
        ASSERT_NEAR(out[0][i], expected, 1e-6f) << i;
    }
}

TEST(FeedbackMachine, MixGainsAndNoChains)
{
    FeedbackMachine m;
    m.setFloatParameter(FeedbackMachine::delayTimeId(), 0.01f);
    firstChain(m).addInsert(new ScaleInsert(1.0f));
    BenchRig rig(m, 10000.0f, 1, 256);
    Channels in = benchSilence(1, 150);
    in[0][0] = 1.0f;
    Channels out = rig.render(in, {});
    // The unset mix gives dry and wet the same gain, the root of 0.5.
    EXPECT_NEAR(out[0][0], std::sqrt(0.5f), 1e-6f);
    EXPECT_NEAR(out[0][100], std::sqrt(0.5f), 1e-6f);

    FeedbackMachine bare;
    bare.removeAllAuxEffects();
    // Without chains there is no wet signal, and the dry gain is the root of 1 - 0.36, so 0.8.
    bare.setFloatParameter(FeedbackMachine::mixId(), 0.36f);
    BenchRig rigBare(bare, 10000.0f, 1, 256);
    const Channels noise = benchNoise(1, 600, 3);
    out = rigBare.render(noise, {});
    for (unsigned i = 0; i < 600; ++i)
        ASSERT_NEAR(out[0][i], noise[0][i] * 0.8f, 1e-6f) << i;
}

TEST(FeedbackMachine, LoopStaysWithinTwoWithAChainThatDoubles)
{
    FeedbackMachine m;
    m.setFloatParameter(FeedbackMachine::feedbackId(), 1.0f);
    m.setFloatParameter(FeedbackMachine::mixId(), 1.0f);
    // Feedback 1 and a gain of 2 would double the signal on each pass, so only the bound on the
    // loop stops it growing.
    firstChain(m).addInsert(new ScaleInsert(2.0f));
    BenchRig rig(m, 8000.0f, 2, 128);
    const Channels out = rig.render(benchNoise(2, 8000, 4), {});
    float peak = 0.0f;
    for (const auto& ch : out)
        for (float v : ch)
        {
            // Must come before the maximum: std::max(peak, NaN) returns peak and would hide the
            // NaN.
            ASSERT_TRUE(std::isfinite(v));
            peak = std::max(peak, std::fabs(v));
        }
    EXPECT_LE(peak, 4.0f); // twice what the loop may hold
    EXPECT_GT(peak, 3.0f); // the loop did reach its bound
    for (std::size_t c = 0; c < 2; ++c)
    {
        const DelayLine& line = *stateOf(m).loopLines[c];
        for (std::uint32_t i = 0; i < line.getBufferSize(); ++i)
            ASSERT_LE(std::fabs(line.getData()[i]), 2.0f) << c << " " << i;
    }
}

TEST(FeedbackMachine, GainsGlideByTheSubBlockShareOfTheRest)
{
    FeedbackMachine m;
    m.setFloatParameter(FeedbackMachine::mixId(), 0.0f);
    BenchRig rig(m, 44100.0f, 1, 64);
    // Lets the gains settle at mix 0 before the step.
    rig.render(benchSilence(1, 64), {});
    m.setFloatParameter(FeedbackMachine::mixId(), 1.0f);
    rig.render(benchSilence(1, 64 * 69), {});
    // Each sub-block covers 64 / 4410 of what is left, 4410 frames being 0.1 s. After 69
    // sub-blocks, about one time constant, some 0.365 of the step remains.
    const double rest = std::pow(1.0 - 64.0 / 4410.0, 69.0);
    std::printf("after %d frames the wet gain has %.4f of its step left\n", 64 * 69, 1.0 - stateOf(m).wetRamp.current());
    EXPECT_NEAR(1.0 - stateOf(m).wetRamp.current(), rest, 2e-3);
    EXPECT_NEAR(rest, 0.37, 0.01);
    // The dry gain falls from 1 to 0 while the wet one rises, so its value is itself the share
    // left.
    EXPECT_NEAR(stateOf(m).dryRamp.current(), 1.0 - (1.0 - rest), 2e-3);
}

TEST(FeedbackMachine, DelayGlidesLessThanASamplePerFrame)
{
    FeedbackMachine m;
    m.setFloatParameter(FeedbackMachine::delayTimeId(), 0.005f);
    BenchRig rig(m, 48000.0f, 1, 64);
    rig.render(benchSilence(1, 64), {});
    EXPECT_EQ(stateOf(m).delayRamps[0].current(), 240.0f);
    // The target is 48000 samples away. A share like that of the gains would move 640 samples in
    // the first sub-block; the glide must stay below 64, so the read position never runs
    // backwards. Fifty blocks cannot reach the target, so the delay must rise in each.
    m.setFloatParameter(FeedbackMachine::delayTimeId(), 1.005f);
    float last = 240.0f;
    for (int b = 0; b < 50; ++b)
    {
        rig.render(benchSilence(1, 64), {});
        const float now = stateOf(m).delayRamps[0].current();
        ASSERT_GT(now, last);
        ASSERT_LT(now - last, 64.0f) << b;
        last = now;
    }
}

TEST(FeedbackMachine, CloneSharesTheLoopLines)
{
    FeedbackMachine m;
    BenchRig rig(m, 8000.0f, 2, 64);
    ScratchArena arena(8192);
    auto* copy = static_cast<FeedbackMachine::State*>(m.getSharedState()->clone(arena));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->loopLines[0].get(), stateOf(m).loopLines[0].get());
    EXPECT_EQ(copy->mix, stateOf(m).mix);
    EXPECT_EQ(copy->delayRamps[1].current(), stateOf(m).delayRamps[1].current());
    ElementState::destroyInArena(copy);
}

TEST(FeedbackMachine, ConcurrentChainEditsWhileTheMachineRenders)
{
    FeedbackMachine m;
    m.setFloatParameter(FeedbackMachine::feedbackId(), 0.9f);
    m.setFloatParameter(FeedbackMachine::mixId(), 1.0f);
    AuxEffect& chain = firstChain(m);
    chain.addInsert(new ScaleInsert(1.5f));
    BenchRig rig(m, 8000.0f, 2, 64);
    std::atomic<bool> done{false};
    std::thread editor(
        [&]
        {
            // The insert at index 0 stays; the added one sits at index 1 and is removed in the
            // same pass, so the chain ends with one insert however many passes run.
            for (int i = 0; i < 300 && !done.load(); ++i)
            {
                chain.addInsert(new ScaleInsert(0.5f));
                chain.removeInsertAt(1);
            }
        });
    float peak = 0.0f;
    bool finite = true;
    for (int b = 0; b < 300; ++b)
    {
        const Channels out = rig.render(benchNoise(2, 64, static_cast<unsigned>(b)), {});
        // Once a block is not finite, the later ones are no longer scanned, and the test fails
        // anyway.
        finite = finite && allFinite(out, peak);
    }
    // Set before the join so the editor can stop early. Joining also comes before the chain size
    // is read, so that read does not race with an edit.
    done.store(true);
    editor.join();
    EXPECT_TRUE(finite);
    EXPECT_LE(peak, 3.0f + 1e-5f); // 1.5 times what the loop holds
    EXPECT_EQ(chain.getInsertEffects().size(), 1u);
}

} // namespace
