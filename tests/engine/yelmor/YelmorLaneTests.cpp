/*
 * Renders the same chorus once with scalar code and once per vector level, then demands identical
 * audio, display data and channel state. The helper configures a caller-owned state and renders it
 * in several block shapes, so the caller can still inspect that state afterwards. A second test
 * calls the lane routine directly and reads its return value, which tells whether it took the
 * channels or declined them.
 */
#include "YelmorTestRig.h"

#include "engine/yelmor/YelmorKernel.h"
#include "support/SimdTestLevels.h"
#include "support/TapeLaneRun.h"
#include "utils/render/ScratchArena.h"
#include "utils/simd/SimdLevel.h"

#include <gtest/gtest.h>

#include <vector>

using namespace zeq;
using yelmortest::Audio;
using yelmortest::noise;

namespace
{

// The chorus of `channels` channels over blocks of several shapes at one SIMD level.
Audio render(SimdLevel level, std::size_t channels, int e, int d, std::vector<float>& display,
             YelmorStateData& state)
{
    // Preparation comes before the setters, so the values below land on channels that already
    // exist and replace what the preparation chose.
    taperig::prepareUnlinked(state, 31, channels, e, d);
    state.setWowMod(0.9f);
    state.setWowRate(1.3f);
    state.setNoiseMod(0.6f);
    state.setFlutterMod(0.4f);
    state.setFeedback(-0.6f);
    state.setDegradeDepth(0.5f);
    state.setDrive(9.0f);
    state.setSpread(0.8f);
    state.setVoices(6);
    state.setMix(0.7f);

    // The render call and the lambda share this one object, so it must outlive the whole run.
    TapeKernelFields fields;
    return taperig::renderInEveryShape(
        level, fields, channels, 5000, 21, display,
        [&](ScratchArena& arena, std::uint32_t n, float** pointers)
        { return runYelmorKernel(fields, 44100.0f, arena, state, n, pointers, channels); });
}

} // namespace

TEST(YelmorLanes, EveryPairingMatchesTheScalarLoops)
{
    // Two channels make an even group, while three and five leave one over at any even lane width,
    // so leftover channels are compared too.
    for (std::size_t channels : {std::size_t{2}, std::size_t{3}, std::size_t{5}})
        for (int e = 0; e < 4; ++e)
            for (int d = 0; d < 4; ++d)
            {
                SCOPED_TRACE(testing::Message() << channels << " channels, " << e << "/" << d);
                std::vector<float> scalarDisplay;
                // A fresh state for each pairing keeps tape, counters and seeds of an earlier
                // render out of this one.
                YelmorStateData scalarState;
                const Audio scalar = render(SimdLevel::Scalar, channels, e, d, scalarDisplay, scalarState);
                for (SimdLevel level : zeqtest::vectorLevels())
                {
                    // The vector run starts from its own new state, as the scalar run did; sharing
                    // one would start it on a used tape.
                    std::vector<float> laneDisplay;
                    YelmorStateData laneState;
                    const Audio lanes = render(level, channels, e, d, laneDisplay, laneState);
                    // Operation for operation the scalar arithmetic: the same bits.
                    EXPECT_EQ(scalar, lanes) << simdLevelName(level);
                    EXPECT_EQ(scalarDisplay, laneDisplay) << simdLevelName(level);
                    for (std::size_t c = 0; c < channels; ++c)
                    {
                        // Equal audio alone could hide a difference that only shows in later
                        // blocks, so what the channels carry forward must agree as well.
                        EXPECT_EQ(scalarState.channels[c].outputHistory, laneState.channels[c].outputHistory);
                        EXPECT_EQ(scalarState.channels[c].speedRing, laneState.channels[c].speedRing);
                        EXPECT_EQ(scalarState.channels[c].sampleCounter, laneState.channels[c].sampleCounter);
                    }
                }
            }
}

TEST(YelmorLanes, LanesRunForAlikeChannelsAndStepAsideOtherwise)
{
    for (SimdLevel level : zeqtest::vectorLevels())
    {
        // The level applies for the lifetime of this object, so it stands inside the loop and ends
        // with each pass.
        ScopedSimdLevel scope(level);
        YelmorStateData state;
        state.prepareChannels(48000.0, 256, 2);
        state.resetChannels();
        Audio audio = noise(2, 64, 3);
        float* pointers[2] = {audio[0].data(), audio[1].data()};
        std::vector<float> display(64);
        // The extra parentheses are needed: the comma between the template arguments would
        // otherwise split the macro's argument in two.
        EXPECT_TRUE((processYelmorChannelLanes<NoiseReductionType::None, NoiseReductionType::None>(
            state.channels.data(), 2, 0, 2, 1.0f, pointers, 64, display.data())));
        // Channels out of step within a control step run one by one.
        state.channels[1].sampleCounter += 1;
        // Only one counter moved, by a single sample, and that is enough for the routine to return
        // false.
        EXPECT_FALSE((processYelmorChannelLanes<NoiseReductionType::None, NoiseReductionType::None>(
            state.channels.data(), 2, 0, 2, 1.0f, pointers, 64, display.data())));
    }
}
