/*
 * Renders the same echo configuration once through the scalar loops and once for each vector level
 * on offer, and demands bit-equal audio, monitor display and end state. render prepares a state,
 * applies one Setting on top of a fixed set of busy values and drives runOmblixBlock through the
 * shared block shapes. The state belongs to the caller, so the histories and counters it ends with
 * can be compared after the audio. The second test calls the lane routine directly and reads from
 * its result whether it took the channels or declined them.
 */
#include "engine/omblix/OmblixKernel.h"
#include "support/SimdTestLevels.h"
#include "support/TapeEngineRig.h"
#include "support/TapeLaneRun.h"
#include "utils/platform/Random.h"
#include "utils/render/ScratchArena.h"
#include "utils/simd/SimdLevel.h"

#include <gtest/gtest.h>

#include <vector>

// The echo's channels as vector lanes against the scalar loops: normal and ping-pong, every
// pairing, with every part of the model working (all heads, pans, feedback, transport
// modulation, drift, dropouts, drive, hiss), in blocks of every shape.

using namespace zeq;

namespace
{

using taperig::Audio;
using taperig::noise;

// One combination under test; encoder and decoder run from 0 to 3, and the other values come from
// applyBusySettings.
struct Setting
{
    bool pingPong;
    int encoder;
    int decoder;
    int feedbackHead; // 4: the longest active head
};

void applyBusySettings(OmblixStateData& state, const Setting& s)
{
    // Unlinked before the types are chosen: a linked decoder follows the encoder, and unequal
    // pairs such as 1/3 would collapse into equal ones.
    state.setNrLink(false);
    state.setNoiseReductionEncoder(s.encoder);
    state.setNoiseReductionDecoder(s.decoder);
    const float levels[4] = {0.8f, 0.0f, 0.5f, 0.3f}; // one silent head among them
    const float pans[4] = {-0.7f, 0.2f, 0.0f, 0.9f};
    for (std::size_t k = 0; k < omblixHeadCount; ++k)
    {
        state.setLevel(k, levels[k]);
        state.setPan(k, pans[k]);
    }
    // Counted from 0, so 2 feeds back the third head, which sounds at level 0.5.
    state.setFeedbackHead(s.feedbackHead);
    state.setPingPongMode(s.pingPong);
    state.setSpread(0.3f);
    state.setWowMod(0.6f);
    state.setWowRate(1.1f);
    state.setFlutterMod(0.4f);
    state.setNoiseMod(0.5f);
    state.setDegradeDepth(0.6f);
    state.setDegradeRate(25.0f);
    state.setFeedback(0.7f);
    state.setDrive(9.0f);
    state.setNoiseGain(-40.0f);
    state.setMix(0.8f);
}

// Leaves its results in display and state as well as in the returned audio; the caller passes a
// fresh pair for each level.
Audio render(SimdLevel level, std::size_t channels, const Setting& s, std::vector<float>& display,
             OmblixStateData& state)
{
    // Seeded again on every call, so that the scalar render and each lane render draw the same
    // sequence; otherwise their hiss would differ whatever the arithmetic did.
    zeq::srand(57); // the hiss generators' seeds
    state.prepareChannels(44100.0, channels);
    state.resetChannels();
    state.applyHeadTimes(false, 120.0f);
    applyBusySettings(state, s);
    state.applyHeadTimes(false, 120.0f);

    // New fields for each render, so nothing kept there by one level can reach the next.
    OmblixKernelFields fields;
    return taperig::renderInEveryShape(
        level, fields, channels, 6000, 5, display,
        [&](ScratchArena& arena, std::uint32_t n, float** pointers)
        { return runOmblixBlock(fields, 120.0f, arena, state, n, pointers, channels); });
}

} // namespace

TEST(OmblixLanes, EveryModeAndPairingMatchesTheScalarLoops)
{
    // Gives 2 x 4 x 4 = 32 settings. The feedback head changes with the pairing: 1/1 has an even
    // sum and takes 4, 1/2 an odd one and takes 2.
    std::vector<Setting> settings;
    for (bool pingPong : {false, true})
        for (int e = 0; e < 4; ++e)
            for (int d = 0; d < 4; ++d)
                settings.push_back({pingPong, e, d, (e + d) % 2 == 0 ? 4 : 2});
    // Counts of 3 and 5 cannot be divided evenly into groups of two or four lanes, so remainders
    // are covered too.
    for (std::size_t channels : {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{5}})
        for (const Setting& s : settings)
        {
            SCOPED_TRACE(testing::Message() << channels << " channels, ping-pong " << s.pingPong << ", " << s.encoder
                                            << "/" << s.decoder << ", feedback head " << s.feedbackHead);
            std::vector<float> scalarDisplay;
            OmblixStateData scalarState;
            const Audio scalar = render(SimdLevel::Scalar, channels, s, scalarDisplay, scalarState);
            for (SimdLevel level : zeqtest::vectorLevels())
            {
                std::vector<float> laneDisplay;
                OmblixStateData laneState;
                const Audio lanes = render(level, channels, s, laneDisplay, laneState);
                // Operation for operation the scalar arithmetic: the same bits.
                EXPECT_EQ(scalar, lanes) << simdLevelName(level);
                EXPECT_EQ(scalarDisplay, laneDisplay) << simdLevelName(level);
                for (std::size_t c = 0; c < channels; ++c)
                {
                    // Equal audio alone could hide a history or counter that has drifted and would
                    // be heard only in later blocks.
                    const OmblixChannel& a = scalarState.channels[c];
                    const OmblixChannel& b = laneState.channels[c];
                    EXPECT_EQ(a.outputHistory, b.outputHistory) << simdLevelName(level) << " channel " << c;
                    EXPECT_EQ(a.pingPongHistory, b.pingPongHistory) << simdLevelName(level) << " channel " << c;
                    EXPECT_EQ(a.speedRing, b.speedRing) << simdLevelName(level) << " channel " << c;
                    EXPECT_EQ(a.sampleCounter, b.sampleCounter) << simdLevelName(level) << " channel " << c;
                }
            }
            // Ends at the first failing setting; otherwise one wrong operation could repeat its
            // report over 128 combinations of setting and channel count.
            if (::testing::Test::HasFailure())
                return;
        }
}

TEST(OmblixLanes, LanesRunForAlikeChannelsAndStepAsideOtherwise)
{
    for (SimdLevel level : zeqtest::vectorLevels())
    {
        ScopedSimdLevel scope(level);
        // A new state for each level, because the counter is put out of step below.
        OmblixStateData state;
        state.prepareChannels(48000.0, 2);
        state.resetChannels();
        Audio audio = noise(2, 64, 3);
        float* pointers[2] = {audio[0].data(), audio[1].data()};
        std::vector<float> monitor(64);
        // The inner parentheses keep the comma between the template arguments from splitting the
        // macro's argument. The same pointers serve as input and output, so the lanes work in
        // place.
        EXPECT_TRUE((processOmblixChannelLanes<NoiseReductionType::None, NoiseReductionType::None>(
            state, 0, 2, pointers, pointers, 64, monitor.data(), false)));
        // Channels out of step within a control step run one by one.
        state.channels[1].sampleCounter += 1;
        // Channel 1 is now one sample ahead of channel 0, and false reports that the lanes did not
        // take the pair.
        EXPECT_FALSE((processOmblixChannelLanes<NoiseReductionType::None, NoiseReductionType::None>(
            state, 0, 2, pointers, pointers, 64, monitor.data(), false)));
    }
}
