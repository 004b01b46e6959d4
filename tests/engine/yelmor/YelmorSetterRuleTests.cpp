// The engine's refresh writes parameters again with the values they already hold; the chorus's
// setters clear, reseed or restart nothing for those: Voices resets the channels only for a new
// count, never because Mix moved.
#include "YelmorTestRig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>

using namespace zeq;
using yelmortest::Audio;
using yelmortest::EngineRig;
using yelmortest::noise;
using P = YelmorParam;

namespace
{

constexpr std::uint32_t block = 256;

// Two identical choruses (the same hiss seeds) with everything that keeps state at work.
struct Twins
{
    Twins()
    {
        for (std::unique_ptr<EngineRig>* rig : {&a, &b})
        {
            zeq::srand(99);
            *rig = std::make_unique<EngineRig>(2, block);
            zeq::srand(5);
            (*rig)->setInt(P::Voices, 5);
            (*rig)->setInt(P::NoiseReductionEncoder, 2);
            (*rig)->setBool(P::ApplyCompander, true);
            (*rig)->set(P::NoiseGain, -40.0f);
            (*rig)->set(P::DegradeDepth, 0.6f);
            (*rig)->set(P::WowMod, 0.5f);
            (*rig)->set(P::NoiseMod, 0.5f);
            (*rig)->set(P::Feedback, 0.5f);
            (*rig)->setBool(P::NoiseSync, true);
        }
    }
    std::unique_ptr<EngineRig> a, b;
};

float largestDifference(const Audio& a, const Audio& b)
{
    float difference = 0.0f;
    for (std::size_t c = 0; c < a.size(); ++c)
        for (std::size_t i = 0; i < a[c].size(); ++i)
            difference = std::max(difference, std::fabs(a[c][i] - b[c][i]));
    return difference;
}

} // namespace

TEST(YelmorSetterRule, RewritingEveryValueInForceClearsNothing)
{
    Twins twins;
    const auto warm = noise(2, block * 20, 1);
    ASSERT_EQ(twins.a->run(warm), twins.b->run(warm));
    // What the refresh does: every parameter written into the render state again, unchanged.
    twins.b->yelmor->copyValuesToSharedState();
    const auto after = noise(2, block * 40, 2);
    EXPECT_LT(largestDifference(twins.b->run(after), twins.a->run(after)), 1e-4f);
}

TEST(YelmorSetterRule, MovingMixWhileAudioPlaysKeepsTheChorus)
{
    Twins twins;
    const auto warm = noise(2, block * 20, 3);
    twins.a->run(warm);
    twins.b->run(warm);
    const unsigned mix = yelmorParameterId(P::Mix);
    // A host moving Mix back and forth, one change per block, as automation does.
    for (int k = 0; k < 20; ++k)
    {
        twins.b->yelmor->changeFloatParameter(mix, k % 2 == 0 ? 0.3f : 0.9f, true);
        const auto input = noise(2, block, 10 + k);
        twins.a->run(input);
        twins.b->run(input);
        ASSERT_NE(twins.b->state().channels[0].sampleCounter, 0u) << k;
    }
    twins.b->yelmor->changeFloatParameter(mix, 1.0f, true);
    for (int k = 0; k < 2000 && twins.b->state().mix != 1.0f; ++k)
    {
        const auto input = noise(2, block, 100 + k);
        twins.a->run(input);
        twins.b->run(input);
    }
    ASSERT_EQ(twins.b->state().mix, 1.0f);
    // Once the glide has arrived the outputs agree: no tape was cleared, no schedule restarted.
    const auto tail = noise(2, block * 8, 7);
    EXPECT_LT(largestDifference(twins.b->run(tail), twins.a->run(tail)), 1e-3f);
    EXPECT_EQ(twins.b->state().channels[1].sampleCounter, twins.a->state().channels[1].sampleCounter);
}
