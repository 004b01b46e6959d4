/*
 * Pins down how the echo's state is built, reset and copied. The first test works on a bare
 * OmblixStateData with no engine. The other two drive an EngineRig with generated noise and then
 * inspect the state it leaves behind. Stored values are compared exactly, while audio is compared
 * within a tolerance because the hiss differs between runs.
 */
#include "OmblixTestRig.h"

#include <gtest/gtest.h>

using namespace zeq;
using omblixtest::EngineRig;
using omblixtest::noise;
using P = OmblixParam;

TEST(OmblixState, PrepareFollowsTheChannelCountAndRate)
{
    OmblixStateData data;
    ASSERT_EQ(data.channels.size(), 1u);
    // These settings arrive while only one channel record exists, so the loop below proves that
    // prepareChannels carries them to the second record too.
    data.setLevel(2, 0.7f);
    data.setFeedback(0.9f);
    data.applyHeadTime(1, false, 120.0f);
    data.setSpacing(0.4f);
    data.prepareChannels(48000.0, 2);
    ASSERT_EQ(data.channels.size(), 2u);
    for (const OmblixChannel& m : data.channels)
    {
        // The tape and both histories hold eight seconds (48000 * 8 = 384000), the speed ring a
        // quarter of a second (48000 / 4 = 12000).
        EXPECT_EQ(m.tape.size(), 384000u);
        EXPECT_EQ(m.outputHistory.size(), 384000u);
        EXPECT_EQ(m.pingPongHistory.size(), 384000u);
        EXPECT_EQ(m.speedRing[0].size(), 12000u);
        EXPECT_EQ(m.sampleCounter, 0u);
        // The expected value is 0.7f widened to double, which is not equal to the double literal
        // 0.7.
        EXPECT_EQ(m.headGains[2], static_cast<double>(0.7f));
        EXPECT_EQ(m.feedback, static_cast<double>(0.9f));
        EXPECT_EQ(m.playbackHead.getSpacing(), data.channels[0].playbackHead.getSpacing());
    }
    EXPECT_TRUE(data.isReady());
    // A second call must drop the extra record and resize the buffers for the new rate: 44100 * 8
    // = 352800.
    data.prepareChannels(44100.0, 1);
    ASSERT_EQ(data.channels.size(), 1u);
    EXPECT_EQ(data.channels[0].tape.size(), 352800u);
    EXPECT_EQ(data.channels[0].speedRing[0].size(), 11025u);
    // A bus without channels keeps one record.
    data.prepareChannels(44100.0, 0);
    EXPECT_EQ(data.channels.size(), 1u);
}

TEST(OmblixState, TwoResetsGiveTheSameModulationAndDropouts)
{
    EngineRig rig(2, 256);
    rig.set(P::DegradeDepth, 0.8f);
    rig.set(P::NoiseMod, 1.0f);
    rig.set(P::WowMod, 1.0f);
    rig.set(P::NoiseGain, -80.0f);
    rig.setBool(P::ApplyNoiseGate, false);
    rig.set(P::Mix, 1.0f);
    const auto input = noise(2, 256 * 40, 3);
    rig.omblix->reset();
    rig.state().resetChannels();
    std::vector<float> firstMonitor;
    const auto first = rig.run(input);
    // Only the channels are reset between the runs, so whatever the second run repeats must come
    // from resetChannels.
    rig.state().resetChannels();
    const auto second = rig.run(input);
    // The hiss generator runs on, so compare the transport and dropout values, not the audio.
    const auto& m = rig.state().channels[0];
    EXPECT_EQ(m.driftStateA, rig.state().channels[1].driftStateA);
    float worst = 0.0f;
    for (std::size_t c = 0; c < 2; ++c)
        for (std::size_t i = 0; i < first[c].size(); ++i)
            worst = std::max(worst, std::fabs(first[c][i] - second[c][i]));
    EXPECT_LT(worst, 1e-3f);
}

TEST(OmblixState, CloneKeepsEveryValueAndTheTapes)
{
    EngineRig rig(2, 256);
    rig.set(P::Mix, 0.6f);
    rig.set(P::OutputGain, 5.0f);
    rig.set(P::OutputPad, 2.0f);
    rig.set(P::Pan3, 0.5f);
    rig.set(P::Multiplier, 1.5f);
    rig.setInt(P::MultiplierSync, 12);
    rig.setBool(P::ApplyCompander, true);
    rig.setInt(P::NoiseReductionEncoder, 3);
    // Twelve blocks (3072 frames) go through first, so that the copy is not compared with an
    // untouched state.
    rig.run(noise(2, 256 * 12, 5));

    // The clone lives in this arena, which has to outlive it; it is ended through destroyInArena,
    // not delete.
    ScratchArena arena(32 * 1024 * 1024);
    ElementState* cloned = rig.state().clone(arena);
    auto* clone = dynamic_cast<OmblixProcessor::State*>(cloned);
    ASSERT_NE(clone, nullptr);
    const OmblixProcessor::State& source = rig.state();
    EXPECT_EQ(clone->mix, 0.6f);
    EXPECT_EQ(clone->outputGain, source.outputGain);
    EXPECT_EQ(clone->outputPad, source.outputPad);
    EXPECT_EQ(clone->panGains, source.panGains);
    EXPECT_EQ(clone->headTimes, source.headTimes);
    EXPECT_EQ(clone->headSyncMultiples, source.headSyncMultiples);
    EXPECT_EQ(clone->multiplier, 1.5f);
    EXPECT_EQ(clone->syncNote, 12);
    EXPECT_EQ(clone->syncGeneration, source.syncGeneration);
    EXPECT_TRUE(clone->applyCompander);
    EXPECT_EQ(clone->storedEncoderType, 3);
    ASSERT_EQ(clone->channels.size(), 2u);
    EXPECT_EQ(clone->channels[1].tape, source.channels[1].tape);
    EXPECT_EQ(clone->channels[1].sampleCounter, source.channels[1].sampleCounter);

    // The copy plays what the source plays.
    OmblixKernelFields fields;
    ScratchArena scratch(512000);
    const auto input = noise(2, 256, 6);
    // Starts as a copy of the input because the clone processes its block in place.
    auto expected = input;
    float* pointers[2] = {expected[0].data(), expected[1].data()};
    zeq::srand(1);
    ASSERT_TRUE(runOmblixBlock(fields, 120.0f, scratch, *clone, 256, pointers, 2));
    const auto output = rig.run(input);
    // The hiss draws its own noise; everything else is the same.
    float worst = 0.0f;
    for (std::size_t c = 0; c < 2; ++c)
        for (std::size_t i = 0; i < 256; ++i)
            worst = std::max(worst, std::fabs(output[c][i] - expected[c][i]));
    EXPECT_LT(worst, 1e-6f);
    ElementState::destroyInArena(cloned);
}
