/*
 * Compares the two phasers with a reference all-pass chain, with each other and with their own
 * input, and looks into their states for what the output can't show. A BenchRig prepares an
 * element for a rate, a width and a block size, and its renders advance the element's shared
 * state. The static casts on that state rely on the element's concrete type. Exact comparisons are
 * used where two paths must do the same arithmetic, and tolerances where the reference works in
 * double.
 */
#include "engine/effects/modulation/Phaser.h"

#include "support/effectbench/EffectBench.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace zeq;
using namespace zeqtest;

namespace
{

constexpr float rate = 44100.0f;

// Takes a pointer to member rather than an id, so the same call serves Phaser and CrossPhaser:
// each class looks the field up in its own parameterIds().
template <class E> void set(E& e, unsigned PhaserParameterIds::*id, float v)
{
    e.setFloatParameter(E::parameterIds().*id, v);
}

TEST(Phaser, DepthZeroPassesTheInput)
{
    Phaser p;
    set(p, &PhaserParameterIds::depth, 0.0f);
    BenchRig rig(p, rate, 2, 512);
    const Channels in = benchNoise(2, 3000, 1);
    EXPECT_EQ(rig.render(in, {}), in);
    // The chain ran all the same.
    const auto& s = static_cast<const PhaserStateBase&>(*p.getProcessingSharedState());
    // The sixth stage of channel 0 holds a value, so depth zero mutes the chain's contribution
    // without skipping its processing. The chain is therefore already filled when the depth is
    // raised later.
    EXPECT_NE(s.chains[0][5].state, 0.0f);
}

// Six first-order all-passes y = -a x + x1 + a y1 in double, at a fixed corner.
std::vector<float> sixAllPasses(const std::vector<float>& x, double a)
{
    std::vector<double> v(x.begin(), x.end());
    for (int stage = 0; stage < 6; ++stage)
    {
        // Each stage starts from silence with its own memory, as a freshly prepared chain does.
        double x1 = 0.0, y1 = 0.0;
        for (double& s : v)
        {
            const double y = -a * s + x1 + a * y1;
            x1 = s;
            y1 = y;
            // Written back in place, so the next stage takes this stage's output as its input.
            s = y;
        }
    }
    return std::vector<float>(v.begin(), v.end());
}

TEST(Phaser, WithoutFeedbackTheOutputIsTheDryPlusTheChain)
{
    // Equal limits leave the sweep no room, so the all-pass coefficient is constant and the
    // reference can use one value for the whole render.
    for (float corner : {300.0f, 2000.0f, 12000.0f})
    {
        Phaser p;
        set(p, &PhaserParameterIds::feedback, 0.0f);
        set(p, &PhaserParameterIds::minFreq, corner);
        set(p, &PhaserParameterIds::maxFreq, corner); // a static phaser
        set(p, &PhaserParameterIds::depth, 0.6f);
        BenchRig rig(p, rate, 1, 512);
        const Channels in = benchNoise(1, 4000, 2);
        const Channels out = rig.render(in, {});
        // The corner is normalised as 2 f / rate without a tangent. For 2000 Hz x is about 0.0907
        // and a about 0.834; for 12000 Hz x is about 0.544 and a about 0.295.
        const double x = static_cast<double>(2.0f / rate * corner);
        const std::vector<float> chain = sixAllPasses(in[0], (1.0 - x) / (1.0 + x));
        for (unsigned i = 0; i < 4000; ++i)
            ASSERT_NEAR(out[0][i], in[0][i] + 0.6f * chain[i], 2e-4f) << corner << " Hz, frame " << i;
    }
}

// A strong feedback makes the Phaser report -1 instead of a length, while the CrossPhaser reports
// 4410 frames, a tenth of a second at 44.1 kHz, in each of these rows. The Phaser's switch lies
// somewhere between 0.7 and 0.9.
TEST(Phaser, TailsFollowTheFeedback)
{
    const struct
    {
        float feedback;
        std::int32_t phaser;
        std::int32_t cross;
    } cases[] = {{0.95f, -1, 4410}, {0.9f, -1, 4410}, {0.7f, 4410, 4410}, {0.0f, 4410, 4410}};
    for (const auto& c : cases)
    {
        Phaser p;
        CrossPhaser x;
        BenchRig pr(p, rate, 2, 64);
        BenchRig xr(x, rate, 2, 64);
        pr.render(benchNoise(2, 64, 3), {});
        set(p, &PhaserParameterIds::feedback, c.feedback);
        set(x, &PhaserParameterIds::feedback, c.feedback);
        EXPECT_EQ(p.getTailLength(), c.phaser) << c.feedback;
        EXPECT_EQ(x.getTailLength(), c.cross) << c.feedback;
    }
}

TEST(CrossPhaser, StereoLfosStartHalfACycleApartAndMonoIsThePhaser)
{
    CrossPhaser stereo;
    BenchRig stereoRig(stereo, rate, 2, 64);
    const auto& s = static_cast<const CrossPhaserState&>(*stereo.getProcessingSharedState());
    ASSERT_EQ(s.lfos.size(), 2u);
    EXPECT_EQ(s.lfos[0].phase, 0u);
    // Half of the 2^32 steps in a cycle, so the right channel starts 180 degrees after the left.
    EXPECT_EQ(s.lfos[1].phase, 1u << 31);
    EXPECT_EQ(s.lfos[1].table, waveTables[0]);

    CrossPhaser mono;
    Phaser phaser;
    BenchRig monoRig(mono, rate, 1, 512);
    BenchRig phaserRig(phaser, rate, 1, 512);
    const Channels in = benchNoise(1, 5000, 4);
    // With one channel the phase-zero LFO is what remains, so the outputs must agree bit for bit.
    EXPECT_EQ(monoRig.render(in, {}), phaserRig.render(in, {}));
}

TEST(CrossPhaser, ChannelsSweepInOppositePhase)
{
    CrossPhaser x;
    Phaser p;
    BenchRig xr(x, rate, 2, 512);
    BenchRig pr(p, rate, 2, 512);
    // The same noise on both channels, so a difference between the outputs can come from the sweep
    // alone.
    const Channels in(2, benchNoise(1, 4000, 5)[0]);
    const Channels crossOut = xr.render(in, {});
    const Channels phaserOut = pr.render(in, {});
    EXPECT_EQ(phaserOut[0], phaserOut[1]);
    EXPECT_NE(crossOut[0], crossOut[1]);
    // The left LFO starts at phase zero like the Phaser's, so the left channels are identical; the
    // right one is where the two effects part.
    EXPECT_EQ(crossOut[0], phaserOut[0]);
}

TEST(Phaser, WideBusesKeepAFeedbackMemoryPerChannel)
{
    for (unsigned width : {6u, 8u, 12u})
    {
        Phaser p;
        BenchRig rig(p, rate, width, 512);
        // Identical input on each channel must give identical output. A feedback memory shared
        // between channels would feed one channel's last sample into the next and break that.
        const Channels in(width, benchNoise(1, 3000, 6)[0]);
        const Channels out = rig.render(in, {});
        float peak = 0.0f;
        EXPECT_TRUE(allFinite(out, peak)) << width;
        const auto& s = static_cast<const PhaserStateBase&>(*p.getProcessingSharedState());
        EXPECT_EQ(s.feedbackMemory.size(), width);
        EXPECT_EQ(s.chains.size(), width);
        for (unsigned c = 1; c < width; ++c)
            EXPECT_EQ(out[c], out[0]) << width << " channels, channel " << c;
        EXPECT_NE(out[0], in[0]);
    }
}

TEST(Phaser, ChannelsAddedAfterPreparationPassUntouched)
{
    for (int cross = 0; cross < 2; ++cross)
    {
        std::unique_ptr<BasicProcessingElement> e = createEffect(cross ? "CrossPhaser" : "Phaser");
        ASSERT_TRUE(e);
        BenchRig rig(*e, rate, 2, 512);
        // A render state prepared for two channels meets a bus of twelve.
        ScratchArena arena(1 << 20);
        // The state is created while the element is prepared for two channels, so it has chains
        // for channels 0 and 1. It lives in the arena, which therefore has to outlast it.
        auto* state = dynamic_cast<ProcessingElementState*>(e->createState(arena));
        ASSERT_NE(state, nullptr);
        rig.setWidth(12);
        rig.useState(state);
        const Channels in = benchNoise(12, 2000, 7);
        const Channels out = rig.render(in, {});
        float peak = 0.0f;
        EXPECT_TRUE(allFinite(out, peak));
        EXPECT_NE(out[0], in[0]);
        // Channels 2 to 11 have no chain in this state and must come out exactly as they went in,
        // with no access past the end of the chains.
        for (unsigned c = 2; c < 12; ++c)
            EXPECT_EQ(out[c], in[c]) << c;
        // The rig lets go of the state before it is destroyed, so it is never left holding a dead
        // pointer.
        rig.useState(nullptr);
        ElementState::destroyInArena(state);
    }
}

TEST(Phaser, ClonesCopyTheChainsAndTheFeedbackMemory)
{
    Phaser p;
    BenchRig rig(p, rate, 2, 512);
    rig.render(benchNoise(2, 900, 8), {});
    ScratchArena arena(1 << 16);
    auto& source = static_cast<PhaserState&>(*p.getProcessingSharedState());
    auto* clone = static_cast<PhaserState*>(source.clone(arena));
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(clone->lfo.phase, source.lfo.phase);
    ASSERT_EQ(clone->chains.size(), 2u);
    // Different storage with equal contents: the clone has to go on from the same point without
    // writing into the source. The marker value 99 written below proves that in the other
    // direction.
    EXPECT_NE(clone->chains.data(), source.chains.data());
    EXPECT_EQ(clone->chains[1][3].state, source.chains[1][3].state);
    EXPECT_EQ(clone->feedbackMemory[1], source.feedbackMemory[1]);
    const float kept = source.chains[1][3].state;
    clone->chains[1][3].state = 99.0f;
    clone->feedbackMemory[1] = 99.0f;
    EXPECT_EQ(source.chains[1][3].state, kept);
    EXPECT_NE(source.feedbackMemory[1], 99.0f);
    // Reset keeps what the chains hold.
    source.reset();
    EXPECT_EQ(source.chains[1][3].state, kept);
    ElementState::destroyInArena(clone);

    CrossPhaser x;
    BenchRig xr(x, rate, 2, 512);
    xr.render(benchNoise(2, 900, 8), {});
    auto& xs = static_cast<CrossPhaserState&>(*x.getProcessingSharedState());
    auto* xc = static_cast<CrossPhaserState*>(xs.clone(arena));
    ASSERT_NE(xc, nullptr);
    ASSERT_EQ(xc->lfos.size(), 2u);
    EXPECT_NE(xc->lfos.data(), xs.lfos.data());
    EXPECT_EQ(xc->lfos[1].phase, xs.lfos[1].phase);
    ElementState::destroyInArena(xc);
}

} // namespace
