/*
 * Checks the BoxModeler effect's cabinet convolution, microphone delays, stereo spread and
 * handling of out-of-range values. Tests build an element by type name, attach a BenchRig that
 * fixes the rate and channel count, and then read the prepared state beside the rendered output.
 * The selected response lives in that state, so its taps serve both as the thing under test and as
 * the input to a direct reference convolution. Response lengths are quoted at 44100 Hz and scale
 * with the rate.
 */
#include "engine/effects/lofi/BoxModeler.h"

#include "engine/dsp/cabinets/BoxModels.h"
#include "engine/effects/EffectConventions.h"
#include "engine/parameters/ParameterInfo.h"
#include "support/AllocationCounter.h"
#include "support/DirectConvolution.h"
#include "support/effectbench/EffectBench.h"

#include <gtest/gtest.h>

#include <memory>

using namespace zeq;
using namespace zeqtest;

namespace
{

std::unique_ptr<BasicProcessingElement> boxes(const BenchValues& values = {})
{
    std::unique_ptr<BasicProcessingElement> e = createEffect("BoxModeler");
    if (e)
        applyValues(*e, values);
    return e;
}

// Unchecked cast: only a BoxModeler element may be passed.
BoxModelerState& stateOf(BasicProcessingElement& e)
{
    return static_cast<BoxModelerState&>(*e.getProcessingSharedState());
}

// Head and delayed tail together equal the convolution with the whole response, whatever the
// host block size, for responses longer and shorter than the head.
TEST(BoxModeler, PartitionedConvolutionEqualsDirectConvolution)
{
    const struct
    {
        int model, mic;
        // Two responses exceed the 1024-tap head and need the delayed tail; the 111-tap one fits
        // in the head and must have none.
        std::size_t length;
    } responses[] = {{13, 1, 1954}, {9, 0, 111}, {7, 1, 1735}};
    // The sizes cover single frames, lengths that don't divide 1024, and 1025, which is one frame
    // beyond the head and also the rig's limit.
    const unsigned blockSizes[] = {1, 7, 100, 1000, 1025};
    for (const auto& r : responses)
        for (unsigned block : blockSizes)
        {
            auto e = boxes({{"Model", r.model}, {"MicType", r.mic}});
            ASSERT_TRUE(e);
            BenchRig rig(*e, 44100.0f, 1, 1025);
            const BoxModelerState& s = stateOf(*e);
            ASSERT_NE(s.current(), nullptr);
            ASSERT_EQ(s.current()->taps.size(), r.length);
            EXPECT_EQ(s.current()->tail != nullptr, r.length > 1024);
            EXPECT_EQ(e->getTailLength(), static_cast<std::int32_t>(r.length));
            const Channels in = benchNoise(1, 5000, 40 + block);
            const unsigned pattern[] = {block};
            const Channels out = rig.render(in, pattern);
            const std::vector<double> expected = directConvolution(in[0], s.current()->taps, in[0].size());
            EXPECT_LT(relativeError(out[0], expected), 1e-5) << r.model << "/" << r.mic << " blocks of " << block;
        }
}

TEST(BoxModeler, ResponsesAreResampledToTheRate)
{
    auto e = boxes({{"Model", 13}, {"MicType", 1}});
    ASSERT_TRUE(e);
    BenchRig rig(*e, 96000.0f, 1, 256);
    const auto n = static_cast<double>(stateOf(*e).current()->taps.size());
    // 1954 x 96000 / 44100 is about 4253.6, and the margin of 4 taps leaves room for the
    // resampler's rounding at the ends.
    EXPECT_NEAR(n, 1954.0 * 96000.0 / 44100.0, 4.0);
}

TEST(BoxModeler, ChangingModelWhileRenderingTakesNoHeap)
{
    auto e = boxes();
    ASSERT_TRUE(e);
    BenchRig rig(*e, 48000.0f, 2, 256);
    // One render runs before counting starts, and its noise buffers are allocated out here, so
    // neither enters the count.
    rig.render(benchNoise(2, 512, 3), {});
    AllocationCounter::clear();
    {
        AllocationCounter::Scope counting;
        // The sequence passes from 13/1, over 2100 taps at this rate, to 9/0 with about 121, so
        // the tail partition has to appear and disappear without touching the heap.
        for (int model : {13, 4, 9, 20})
            for (int mic : {2, 0, 1})
            {
                applyValues(*e, {{"Model", model}, {"MicType", mic}});
                rig.renderBlock(256, false);
            }
    }
    if (AllocationCounter::available())
        EXPECT_EQ(AllocationCounter::count(), 0);
    else
        GTEST_LOG_(INFO) << "allocation counting needs a sanitizer build";
}

TEST(BoxModeler, MicrophoneDelaysInSamplesAt48k)
{
    const struct
    {
        float separation;
        std::uint32_t left, right;
    } cases[] = {{10.0f, 480, 0}, {-30.0f, 0, 1440}, {0.0f, 0, 0}, {30.0f, 1440, 0}};
    // Separation acts as milliseconds: 10 x 48 = 480 frames. A positive value delays the left side
    // and a negative one the right, so one side stays at 0.
    for (const auto& c : cases)
    {
        auto e = boxes({{"Separation", c.separation}});
        ASSERT_TRUE(e);
        BenchRig rig(*e, 48000.0f, 2, 64);
        const BoxModelerState& s = stateOf(*e);
        ASSERT_EQ(s.micDelays.size(), 2u);
        EXPECT_EQ(s.micDelays[0]->getDelaySamples(), c.left) << c.separation;
        EXPECT_EQ(s.micDelays[1]->getDelaySamples(), c.right) << c.separation;
        // Mix 0: the stereo pair only goes through the delays (and the width step's rounding).
        applyValues(*e, {{"Mix", 0}});
        Channels in = benchNoise(2, 3000, 5);
        const Channels out = rig.render(in, {});
        // Checking starts at frame 2000, beyond the largest delay of 1440, so the index i - delay
        // can't wrap below zero.
        for (unsigned i = 2000; i < 3000; ++i)
        {
            ASSERT_NEAR(out[0][i], in[0][i - c.left], 1e-6f) << i;
            ASSERT_NEAR(out[1][i], in[1][i - c.right], 1e-6f) << i;
        }
    }
    auto mono = boxes({{"Separation", 10}});
    ASSERT_TRUE(mono);
    BenchRig rig(*mono, 48000.0f, 1, 64);
    // With a single channel there is no pair to offset, so no delay lines exist even with
    // Separation set.
    EXPECT_TRUE(stateOf(*mono).micDelays.empty());
}

TEST(BoxModeler, SpreadZeroGivesTheMidOnBothSides)
{
    auto e = boxes({{"Spread", 0}, {"Model", 2}});
    ASSERT_TRUE(e);
    BenchRig rig(*e, 44100.0f, 2, 128);
    const Channels out = rig.render(benchNoise(2, 1000, 6), {});
    // Equality is exact, with no tolerance, because both sides must carry the very same samples.
    EXPECT_EQ(out[0], out[1]);
}

TEST(BoxModeler, ValuesOutsideTheTablesUseTheFirstResponse)
{
    auto e = boxes();
    ASSERT_TRUE(e);
    BenchRig rig(*e, 44100.0f, 1, 64);
    e->setIntParameter(BoxModeler::modelId(), 40);
    // The first response, model 0 with microphone 0, has 880 taps at 44100 Hz.
    EXPECT_EQ(e->getTailLength(), 880);
    e->setIntParameter(BoxModeler::modelId(), 9);
    EXPECT_EQ(e->getTailLength(), 111);
    e->setIntParameter(BoxModeler::micTypeId(), -3);
    // Model 9 is still valid here, yet a bad microphone alone sends the whole choice back to the
    // first response, not to 9/0 with its 111 taps.
    EXPECT_EQ(e->getTailLength(), 880);
    const ParameterDescription<int>& model = e->getIntParameterInfo(BoxModeler::modelId())->getDescription();
    EXPECT_EQ(model.valueToText(e.get(), 13), "FX - Electric Shock");
    // Text for an index outside the names is the plain number, so an odd stored value stays
    // readable.
    EXPECT_EQ(model.valueToText(e.get(), 40), "40");
    EXPECT_EQ(model.valueToText(e.get(), -1), "-1");
}

} // namespace
