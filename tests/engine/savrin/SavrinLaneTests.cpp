/*
 * Checks that the kernel gives the same result whichever SIMD level runs it, and that its
 * transport starts the same way after different setups and histories. A ScopedSimdLevel or the
 * render helper picks the level, and SavrinStateData carries the channels from block to block, so
 * the order of setting, preparing and resetting it is part of what is tested. Comparisons are
 * exact and reach past the audio into the channels' rings and counters, where a difference can sit
 * before it is heard.
 */
#include "engine/savrin/SavrinKernel.h"
#include "support/SimdTestLevels.h"
#include "support/TapeEngineRig.h"
#include "support/TapeLaneRun.h"
#include "utils/platform/Random.h"
#include "utils/render/ScratchArena.h"
#include "utils/simd/SimdLevel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

// The colour's tape channels as vector lanes against the channel's own loop: every pairing, with
// every part of the tape working (transport modulation, drift, dropouts, drive, hiss) and the
// speaker's response on, in blocks of every shape.

using namespace zeq;

namespace
{

using taperig::Audio;
using taperig::noise;

// Runs one pairing at one level. The state is the caller's, so that its channels can be compared
// after the render. All other settings are fixed here, so two calls that differ in the level alone
// must agree.
Audio render(SimdLevel level, std::size_t channels, int e, int d, bool lowLatency, std::vector<float>& display,
             SavrinStateData& state)
{
    taperig::prepareUnlinked(state, 73, channels, e, d);
    state.setWowMod(0.8f);
    state.setWowRate(1.7f);
    state.setFlutterMod(0.5f);
    state.setNoiseMod(0.6f);
    state.setDegradeDepth(0.7f);
    state.setDrive(10.0f);
    state.setNoiseGain(-35.0f);
    state.setApplyLowLatency(lowLatency);
    state.setMix(0.9f);
    state.speakerConvolver.setFormat(44100.0f, static_cast<std::int32_t>(channels));
    // The decay reaches about 0.0004 of its start by the last of the 700 samples (exp(-699/90)),
    // so the response ends without an audible step.
    std::vector<float> response(700);
    for (std::size_t i = 0; i < response.size(); ++i)
        response[i] = std::exp(-static_cast<float>(i) / 90.0f) * std::cos(0.3f * static_cast<float>(i));
    state.speakerConvolver.setImpulseResponse(response.data(), static_cast<std::uint32_t>(response.size()), 44100.0f,
                                              true);

    // The response went into the convolver as samples above; nothing in this function loads a file
    // for this name.
    SavrinKernelFields fields;
    fields.speakerPath = Path("response");
    return taperig::renderInEveryShape(
        level, fields, channels, 7000, 9, display,
        [&](ScratchArena& arena, std::uint32_t n, float** pointers)
        { return runSavrinKernel(fields, 44100.0f, arena, state, n, pointers, channels); });
}

} // namespace

// Four channel counts times 16 pairings give 64 cases per level. The odd counts 1, 3 and 5 are
// there because they do not divide evenly into lanes of two or four.
TEST(SavrinLanes, EveryPairingMatchesTheChannelLoop)
{
    for (std::size_t channels : {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{5}})
        for (int e = 0; e < 4; ++e)
            for (int d = 0; d < 4; ++d)
            {
                // Spreads the low latency mode over the pairings instead of doubling the cases:
                // sums of 0, 3 and 6 turn it on, which is 6 of the 16, such as 1/2 and 3/3.
                const bool lowLatency = (e + d) % 3 == 0;
                SCOPED_TRACE(testing::Message() << channels << " channels, " << e << "/" << d << ", low latency "
                                                << lowLatency);
                std::vector<float> scalarDisplay;
                SavrinStateData scalarState;
                // The scalar render is the reference, made once per case and then held against
                // each vector level.
                const Audio scalar = render(SimdLevel::Scalar, channels, e, d, lowLatency, scalarDisplay, scalarState);
                for (SimdLevel level : zeqtest::vectorLevels())
                {
                    std::vector<float> laneDisplay;
                    SavrinStateData laneState;
                    const Audio lanes = render(level, channels, e, d, lowLatency, laneDisplay, laneState);
                    // Operation for operation the scalar arithmetic: the same bits.
                    EXPECT_EQ(scalar, lanes) << simdLevelName(level);
                    EXPECT_EQ(scalarDisplay, laneDisplay) << simdLevelName(level);
                    for (std::size_t c = 0; c < channels; ++c)
                    {
                        // Equal audio is not enough: a wrong ring or counter would show up in
                        // later blocks, so the state left behind must match as well.
                        const SavrinChannel& a = scalarState.channels[c];
                        const SavrinChannel& b = laneState.channels[c];
                        EXPECT_EQ(a.tape, b.tape) << simdLevelName(level) << " channel " << c;
                        EXPECT_EQ(a.outputHistory, b.outputHistory) << simdLevelName(level) << " channel " << c;
                        EXPECT_EQ(a.speedRing, b.speedRing) << simdLevelName(level) << " channel " << c;
                        EXPECT_EQ(a.sampleCounter, b.sampleCounter) << simdLevelName(level) << " channel " << c;
                    }
                }
                // Stops after the first bad pairing, but only once its levels have all been
                // compared, so the report shows which of them differ without repeating itself for
                // the remaining cases.
                if (::testing::Test::HasFailure())
                    return;
            }
}

// The lane function returns whether it took the block. Each refusal below is caused by a change to
// a single channel, so the function has to look at both channels and not just the first.
TEST(SavrinLanes, SettingsTheLanesDoNotWeighTakeTheChannelLoop)
{
    for (SimdLevel level : zeqtest::vectorLevels())
    {
        ScopedSimdLevel scope(level);
        SavrinStateData state;
        state.prepareChannels(48000.0, 256, 2);
        state.resetChannels();
        Audio audio = noise(2, 64, 3);
        float* pointers[2] = {audio[0].data(), audio[1].data()};
        std::vector<float> monitor(64);
        using NR = NoiseReductionType;
        // The extra parentheses keep the preprocessor from splitting the macro's argument at the
        // comma between the template arguments.
        EXPECT_TRUE((processSavrinTapeLanes<NR::None, NR::None>(state.channels.data(), 2, pointers, 64,
                                                                 monitor.data())));
        state.channels[1].feedback = 0.5; // the channel loop feeds nothing back
        EXPECT_FALSE((processSavrinTapeLanes<NR::None, NR::None>(state.channels.data(), 2, pointers, 64,
                                                                  monitor.data())));
        // Feedback goes back to zero first, so that the next refusal can come from the counter
        // alone.
        state.channels[1].feedback = 0.0;
        state.channels[0].sampleCounter += 1; // out of step within a control step
        EXPECT_FALSE((processSavrinTapeLanes<NR::None, NR::None>(state.channels.data(), 2, pointers, 64,
                                                                  monitor.data())));
    }
}

TEST(SavrinLanes, TransportValuesSetAfterThePreparationRunAsIfSetBefore)
{
    // The transport runs the speaker's latency ahead from its first block; values that arrive
    // between the preparation and that block must be the ones it runs ahead on.
    auto setTransport = [](SavrinStateData& state)
    {
        state.setWowMod(0.9f);
        state.setWowRate(1.3f);
        state.setFlutterMod(0.7f);
        state.setFlutterRate(40.0f);
        state.setNoiseMod(0.8f);
        state.setNoiseRate(60.0f);
    };
    // The scalar level is in the list itself, since here each level is compared with its own
    // second pass and not with the scalar render.
    std::vector<SimdLevel> levels{SimdLevel::Scalar};
    for (SimdLevel level : zeqtest::vectorLevels())
        levels.push_back(level);
    for (SimdLevel level : levels)
    {
        ScopedSimdLevel scope(level);
        Audio outputs[2];
        std::vector<TapeBuffer> rings[2];
        // Pass 0 sets the transport before the preparation and pass 1 after it. Equal results
        // therefore also need prepareChannels to keep values that were set earlier.
        for (int late = 0; late < 2; ++late)
        {
            // Seeded again in each pass, before the state is built; otherwise the two passes would
            // draw different hiss and never match.
            zeq::srand(29); // the hiss generators' seeds
            SavrinStateData state;
            if (late == 0)
                setTransport(state);
            state.prepareChannels(48000.0, 512, 2);
            if (late == 1)
                setTransport(state);
            SavrinKernelFields fields;
            ScratchArena arena(1 << 20);
            Audio audio = noise(2, 6000, 5);
            // Twelve blocks of 500 frames, each within the 512 the state was prepared for.
            for (std::uint32_t at = 0; at < 6000; at += 500)
            {
                float* pointers[2] = {audio[0].data() + at, audio[1].data() + at};
                EXPECT_TRUE(runSavrinKernel(fields, 48000.0f, arena, state, 500, pointers, 2));
            }
            outputs[late] = audio;
            // Copies, because the state ends with this pass. The rings show the transport's speed
            // directly, apart from what the tape does to the sound.
            rings[late] = {state.channels[0].speedRing[0], state.channels[1].speedRing[0]};
        }
        EXPECT_EQ(outputs[0], outputs[1]) << simdLevelName(level);
        EXPECT_EQ(rings[0], rings[1]) << simdLevelName(level);
    }
}

TEST(SavrinLanes, AResetRunsTheLeadAgainFromTheRestartedTransport)
{
    // The random drift alone (no wow or flutter, whose phases run on, and no hiss): after a reset
    // the transport's lead must come from the reseeded drift, not from the steps the history
    // before the reset ran ahead, so that different histories give the same start.
    std::vector<SimdLevel> levels{SimdLevel::Scalar};
    for (SimdLevel level : zeqtest::vectorLevels())
        levels.push_back(level);
    for (SimdLevel level : levels)
    {
        ScopedSimdLevel scope(level);
        SavrinStateData state;
        state.prepareChannels(48000.0, 512, 2);
        state.setWowMod(0.0f);
        state.setFlutterMod(0.0f);
        state.setNoiseMod(0.8f);
        state.setNoiseRate(60.0f);
        state.setApplyRecordHead(false);
        SavrinKernelFields fields;
        ScratchArena arena(1 << 20);
        // Takes the audio by value and renders in place, so the shared input stays as it was for
        // the second round.
        auto run = [&](Audio audio, std::uint32_t block)
        {
            const auto frames = static_cast<std::uint32_t>(audio[0].size());
            for (std::uint32_t at = 0; at < frames; at += block)
            {
                // The last block may be shorter: 3001 frames in blocks of 97 leave 91, and 7777 in
                // blocks of 250 leave 27.
                const std::uint32_t n = std::min(block, frames - at);
                float* pointers[2] = {audio[0].data() + at, audio[1].data() + at};
                EXPECT_TRUE(runSavrinKernel(fields, 48000.0f, arena, state, n, pointers, 2));
            }
            return audio;
        };
        const Audio input = noise(2, 6000, 8);
        Audio outputs[2];
        TapeBuffer rings[2];
        const std::pair<std::size_t, std::uint32_t> histories[2] = {{3001, 97}, {7777, 250}};
        for (int r = 0; r < 2; ++r)
        {
            // Both rounds use the same state without preparing it again, so the second history
            // comes on top of the whole first round and the reset alone must clear what they left.
            // The output of the history is dropped.
            run(noise(2, histories[r].first, 20 + r), histories[r].second);
            state.resetChannels();
            outputs[r] = run(input, 500);
            rings[r] = state.channels[0].speedRing[0];
        }
        EXPECT_EQ(outputs[0], outputs[1]) << simdLevelName(level);
        EXPECT_EQ(rings[0], rings[1]) << simdLevelName(level);
        // The drift is there to restart: the speed moved.
        const auto [low, high] = std::minmax_element(rings[0].begin(), rings[0].end());
        EXPECT_LT(*low, *high) << simdLevelName(level);
    }
}
