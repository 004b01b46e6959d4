/*
 * Tests the chorus's state without the processor around it, except for cloning, which starts from
 * a state the engine has run. A new state holds one channel; preparation sizes its buffers and
 * copies it for a wider bus, so setters work both before and after preparation. Other tests mark
 * tapes, counters or seeds by hand and then see which setters and resets wipe the marks. The phase
 * offsets are checked as a plain function.
 */
#include "YelmorTestRig.h"

#include "engine/yelmor/YelmorProcessor.h"
#include "engine/yelmor/YelmorState.h"
#include "utils/render/ScratchArena.h"
#include "utils/vector/DspMath.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace zeq;
using yelmortest::id;
using P = YelmorParam;

TEST(YelmorState, NewStateHoldsOneChorusChannel)
{
    YelmorStateData state;
    ASSERT_EQ(state.channels.size(), 1u);
    EXPECT_TRUE(state.dryDelays.empty());
    // One channel exists already, but without dry delay lines the state does not count as ready to
    // render.
    EXPECT_FALSE(state.isReady());
    const YelmorChannel& channel = state.channels[0];
    EXPECT_EQ(channel.voices, 8u);
    // Two heads per voice for eight voices. The even index 2v sits at the base delay and the odd
    // index 2v + 1 at the chosen delay.
    EXPECT_EQ(channel.readHeads.size(), 16u);
    for (std::size_t v = 0; v < 8; ++v)
    {
        // Delays are set as float and held as double. The cast repeats that widening, since 0.06f
        // widened is not equal to the double 0.06.
        EXPECT_EQ(channel.readHeads[2 * v].getDelay(), static_cast<double>(0.06f));
        EXPECT_EQ(channel.readHeads[2 * v + 1].getDelay(), static_cast<double>(0.001f));
    }
    // Index 1 is the odd head of the first voice, the one at the chosen delay.
    EXPECT_EQ(channel.feedbackHead, 1u);
    EXPECT_EQ(channel.feedback, 0.0);
    EXPECT_EQ(channel.headGains[0], 1.0);
    EXPECT_EQ(channel.headGains[1], 0.0);
    EXPECT_NEAR(channel.wowDepth, 0.03, 1e-9);
    EXPECT_EQ(channel.wowRate, static_cast<double>(0.1f));
    EXPECT_EQ(state.mix, 1.0f);
    EXPECT_EQ(state.outputGain, 1.0f);
    // The pad is held as a gain, so the starting value of -3 dB has to be converted before it is
    // compared.
    EXPECT_EQ(state.outputPad, dbToGain(-3.0f));
    EXPECT_EQ(state.baseDelay, 0.06f);
    EXPECT_EQ(state.spread, 1.0f);
    EXPECT_TRUE(state.nrLink);
    EXPECT_FALSE(state.noiseSync);
    EXPECT_FALSE(state.applyCompander);
}

TEST(YelmorState, PrepareSizesTapeTravelAndDryPathAndCopiesTheFirstChannel)
{
    struct Case
    {
        double rate;
        std::uint64_t tape;
        std::size_t travel;
        std::uint32_t dry;
    };
    // The dry path holds 0.06 s: 44100 x 0.06 = 2646 and 48000 x 0.06 = 2880. The tape is one
    // sample short of twice that: 5292 - 1 = 5291 and 5760 - 1 = 5759.
    for (const Case c : {Case{44100.0, 5291, 165, 2646}, Case{48000.0, 5759, 179, 2880}})
    {
        YelmorStateData state;
        // Written before preparation, while only one channel exists, so the second can get these
        // values only by copying.
        state.setFeedback(-0.4f);
        state.setVoices(3);
        state.setDelay(0.005f);
        state.setSpacing(0.5f);
        state.prepareChannels(c.rate, 512, 2);
        ASSERT_TRUE(state.isReady());
        ASSERT_EQ(state.channels.size(), 2u);
        ASSERT_EQ(state.dryDelays.size(), 2u);
        for (const YelmorChannel& channel : state.channels)
        {
            EXPECT_EQ(channel.bufferLength, c.tape) << c.rate;
            EXPECT_EQ(channel.tape.size(), c.tape);
            EXPECT_EQ(channel.outputHistory.size(), c.tape);
            EXPECT_EQ(channel.pingPongHistory.size(), c.tape);
            for (const auto& ring : channel.speedRing)
                EXPECT_EQ(ring.size(), c.travel);
            EXPECT_EQ(channel.sampleCounter, 0u);
            // The second channel carries what was written into the first.
            EXPECT_FLOAT_EQ(static_cast<float>(channel.feedback), -0.4f);
            EXPECT_EQ(channel.voices, 3u);
            // Index 7 is 2 x 3 + 1, the odd head of the fourth voice. Only three voices are in
            // use, so heads of idle voices must follow the delay too.
            EXPECT_EQ(channel.readHeads[7].getDelay(), static_cast<double>(0.005f));
            EXPECT_EQ(channel.playbackHead.getSpacing(), state.channels[0].playbackHead.getSpacing());
        }
        for (const DelayLine& line : state.dryDelays)
            EXPECT_EQ(line.getDelayCapacity(), c.dry) << c.rate;
        // A narrower bus drops the surplus channels.
        state.prepareChannels(c.rate, 512, 1);
        // Channels and dry lines have to shrink together, as both are used by channel index.
        EXPECT_EQ(state.channels.size(), 1u);
        EXPECT_EQ(state.dryDelays.size(), 1u);
    }
}

TEST(YelmorState, VoicePhaseOffsets)
{
    float offsets[8];
    // Voice i of n lies at 2^(i/n) - 1 of a cycle, so the spacing widens from voice to voice. For
    // i = 4 of 8 that is 2^0.5 - 1 = 0.4142.
    yelmorPhaseOffsets(8, 0.0f, offsets);
    const float eight[] = {0.0f, 0.0905f, 0.1892f, 0.2968f, 0.4142f, 0.5422f, 0.6818f, 0.8340f};
    for (int i = 0; i < 8; ++i)
        EXPECT_NEAR(offsets[i], eight[i], 1e-4f) << i;
    yelmorPhaseOffsets(2, 0.0f, offsets);
    EXPECT_EQ(offsets[0], 0.0f);
    // The second of two voices has the same exponent, 1/2, as the fifth of eight, and so the same
    // offset.
    EXPECT_NEAR(offsets[1], 0.4142f, 1e-4f);
    // The second of two channels at full spread lies half a cycle away.
    yelmorPhaseOffsets(2, 0.5f, offsets);
    EXPECT_FLOAT_EQ(offsets[0], 0.5f);
    EXPECT_NEAR(offsets[1], 0.9142f, 1e-4f);
    // These are the voice counts the setter lets through.
    for (int n = 2; n <= 8; ++n)
    {
        yelmorPhaseOffsets(static_cast<std::size_t>(n), 0.75f, offsets);
        for (int i = 0; i < n; ++i)
        {
            EXPECT_GE(offsets[i], 0.0f);
            EXPECT_LT(offsets[i], 1.0f);
            // For voice 1 of 2: 1.4142 + 0.75 - 1 = 1.1642, which wraps to 0.1642. The order of
            // the float operations matters, because the result is compared exactly and regrouping
            // the sum could change its last bit.
            const float expected = std::fmod(std::pow(2.0f, float(i) / float(n)) + 0.75f - 1.0f, 1.0f);
            EXPECT_EQ(offsets[i], expected);
        }
    }
}

TEST(YelmorState, VoicesClearTheTapeOnlyWhenTheCountChanges)
{
    YelmorStateData state;
    state.prepareChannels(44100.0, 256, 2);
    for (YelmorChannel& channel : state.channels)
    {
        // A new tape holds zeros and a new counter is 0, so these marks show at once whether
        // something was reset.
        channel.tape.assign(channel.tape.size(), 0.25);
        channel.sampleCounter = 640;
    }
    // The count in force written again (the engine's refresh does so) keeps the tape.
    state.setVoices(8);
    // A state starts with eight voices, so the write above changed nothing.
    for (const YelmorChannel& channel : state.channels)
    {
        EXPECT_EQ(channel.tape[17], 0.25);
        EXPECT_EQ(channel.sampleCounter, 640u);
    }
    state.setMix(0.3f);
    // Moving the mix touches the blend only and leaves the marks standing.
    EXPECT_EQ(state.channels[1].tape[17], 0.25);
    // A new count resets every channel.
    state.setVoices(4);
    EXPECT_EQ(state.getVoices(), 4);
    for (const YelmorChannel& channel : state.channels)
    {
        EXPECT_EQ(channel.voices, 4u);
        EXPECT_EQ(channel.tape[17], 0.0);
        EXPECT_EQ(channel.sampleCounter, 0u);
    }
    // Out of range is held to 2..8.
    state.setVoices(1);
    // The request for 1 is raised to 2 and 99 is lowered to 8; neither is refused.
    EXPECT_EQ(state.getVoices(), 2);
    state.setVoices(99);
    EXPECT_EQ(state.getVoices(), 8);
}

TEST(YelmorState, HeadTimesFollowDelayAndLowLatency)
{
    YelmorStateData state;
    state.prepareChannels(48000.0, 256, 2);
    state.setDelay(0.004f);
    state.setLowLatencyMode(true);
    // Low latency shortens the base delay from 0.06 s to 0.01 s and leaves the chosen delay alone.
    EXPECT_EQ(state.baseDelay, 0.01f);
    EXPECT_EQ(state.getDelay(), 0.004f);
    for (const YelmorChannel& channel : state.channels)
        for (std::size_t v = 0; v < 8; ++v)
        {
            // Both kinds of head are checked in every channel, because the mode has to move the
            // even heads without disturbing the odd ones.
            EXPECT_EQ(channel.readHeads[2 * v].getDelay(), static_cast<double>(0.01f));
            EXPECT_EQ(channel.readHeads[2 * v + 1].getDelay(), static_cast<double>(0.004f));
        }
    state.setLowLatencyMode(false);
    EXPECT_EQ(state.baseDelay, 0.06f);
    // The last even head, 2 x 7, of the last channel: the one a loop that stops early would miss.
    EXPECT_EQ(state.channels[1].readHeads[14].getDelay(), static_cast<double>(0.06f));
}

TEST(YelmorState, ResetSeedsEveryChannelAlikeAndNoiseSyncSetsThemApart)
{
    YelmorStateData state;
    state.prepareChannels(44100.0, 256, 2);
    // Turning the switch on is enough to give the channels different seeds; no reset is called.
    state.setNoiseSync(true);
    EXPECT_NE(state.channels[0].driftStateA, state.channels[1].driftStateA);
    state.setNoiseSync(false);
    for (const YelmorChannel& channel : state.channels)
    {
        // Fixed values rather than a comparison between channels, so a change to the seeding shows
        // even when both channels change alike.
        EXPECT_EQ(channel.driftStateA, 0x10d67b56);
        EXPECT_EQ(channel.driftStateB, 0x21acb647);
        EXPECT_EQ(channel.dropoutStateA, 16807);
        EXPECT_EQ(channel.dropoutStateB, 0x10d63af1);
    }
    for (YelmorChannel& channel : state.channels)
    {
        // One seed from each pair and one sample of history are spoiled, so that a reset that
        // skips either kind is noticed.
        channel.driftStateA = 5;
        channel.dropoutStateB = 6;
        channel.outputHistory[3] = 1.0;
    }
    state.resetChannels();
    for (const YelmorChannel& channel : state.channels)
    {
        EXPECT_EQ(channel.driftStateA, 0x10d67b56);
        EXPECT_EQ(channel.dropoutStateB, 0x10d63af1);
        EXPECT_EQ(channel.outputHistory[3], 0.0);
    }
}

TEST(YelmorState, CloneCarriesTheTapesAndEveryProcessorValue)
{
    yelmortest::EngineRig rig(2, 256);
    // The values differ from the defaults, so a member the clone fails to copy cannot pass by
    // chance.
    rig.set(P::Mix, 0.6f);
    rig.set(P::OutputGain, 5.0f);
    rig.set(P::OutputPad, 2.0f);
    rig.set(P::Spread, 0.25f);
    rig.setBool(P::LowLatencyMode, true);
    rig.setBool(P::ApplyCompander, true);
    rig.setInt(P::NoiseReductionEncoder, 2);
    // Four blocks of noise put content on the tapes and move the counters; without them the
    // comparison below would be between zeros.
    rig.run(yelmortest::noise(2, 256 * 4, 5));

    ScratchArena arena(4 * 1024 * 1024);
    // The clone is built in arena memory, so it is ended with destroyInArena and never with
    // delete, and the arena has to outlive it.
    ElementState* cloned = rig.state().clone(arena);
    auto* clone = dynamic_cast<YelmorProcessor::State*>(cloned);
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(clone->mix, 0.6f);
    // Gains are set in dB and held as factors. Converting with the same function allows an exact
    // comparison.
    EXPECT_EQ(clone->outputGain, dbToGain(5.0f));
    EXPECT_EQ(clone->outputPad, dbToGain(2.0f));
    EXPECT_EQ(clone->spread, 0.25f);
    EXPECT_TRUE(clone->lowLatency);
    EXPECT_EQ(clone->baseDelay, 0.01f);
    EXPECT_TRUE(clone->applyCompander);
    EXPECT_EQ(clone->storedEncoderType, 2);
    ASSERT_EQ(clone->channels.size(), 2u);
    ASSERT_EQ(clone->dryDelays.size(), 2u);
    // The second channel is compared, since a clone that copied only the first would otherwise go
    // unnoticed.
    EXPECT_EQ(clone->channels[1].tape, rig.state().channels[1].tape);
    EXPECT_EQ(clone->channels[1].sampleCounter, rig.state().channels[1].sampleCounter);
    EXPECT_TRUE(clone->isReady());
    // The clone is not to be used after this; its values were all read above.
    ElementState::destroyInArena(cloned);

    // An unprepared state's clone has no dry lines and renders nothing rather than reach for one.
    YelmorProcessor unprepared;
    ElementState* fresh = unprepared.getRenderState().clone(arena);
    auto* freshClone = dynamic_cast<YelmorProcessor::State*>(fresh);
    ASSERT_NE(freshClone, nullptr);
    EXPECT_FALSE(freshClone->isReady());
    // A block of 0.5 rather than zeros, so that even silence written into it would be seen.
    std::vector<float> block(64, 0.5f);
    float* pointers[1] = {block.data()};
    TapeKernelFields fields;
    // The kernel reports success although it has nothing to render, and the input stays in the
    // block as it was.
    EXPECT_TRUE(runYelmorKernel(fields, 44100.0f, arena, *freshClone, 64, pointers, 1));
    for (float x : block)
        EXPECT_EQ(x, 0.5f);
    ElementState::destroyInArena(fresh);
}
