// A grain or copying player in a keygroup given a sample of more channels than it had: its bus in
// the keygroup follows the new channel count, so every channel it renders has a bus channel.
#include "GranularTestSupport.h"
#include "engine/oscillators/OscillatorTypes.h"
#include "engine/oscillators/granular/GranularOscillator.h"
#include "engine/oscillators/granular/MultiGrainOscillator.h"
#include "engine/oscillators/granular/PSOLAOscillator.h"
#include "support/VoiceHarness.h"
#include "utils/render/Bus.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace
{

using namespace zeq;

struct PlayerCase
{
    const char* name;
    SampleBasedOscillator* (*make)();
};

class GranularKeygroupBus : public ::testing::TestWithParam<PlayerCase>
{
};

// Left silent, right a tone: what reaches the right side came through the second channel.
std::vector<float> rightOnly(int frames)
{
    const std::vector<float> tone = granulartest::tone(441.0, frames, 48000);
    std::vector<float> v(2 * static_cast<std::size_t>(frames), 0.0f);
    for (int i = 0; i < frames; ++i)
        v[2 * static_cast<std::size_t>(i) + 1] = tone[static_cast<std::size_t>(i)];
    return v;
}

TEST_P(GranularKeygroupBus, FollowsAStereoSampleLoadedAfterAMonoOne)
{
    registerOscillatorTypes();
    granulartest::Folder folder;
    const std::string mono = folder.wav("mono.wav", granulartest::tone(441.0, 24000, 48000), 1, 48000);
    const std::string stereo = folder.wav("stereo.wav", rightOnly(24000), 2, 48000);
    SampleBasedOscillator* player = GetParam().make();
    player->loadSample(String(mono.c_str()));

    unsigned channelsAfterLoad = 0;
    zeqtest::VoiceScript script;
    script.maxFrames = 4800;
    script.stopWhenFinished = false;
    script.beforeSpan = [&](std::uint64_t at)
    {
        if (at != 0)
            return;
        ASSERT_NE(player->getBus(0), nullptr);
        ASSERT_EQ(player->getBus(0)->getChannelCount(), 1u);
        player->loadSample(String(stereo.c_str()));
        channelsAfterLoad = player->getBus(0)->getChannelCount();
    };
    zeqtest::VoiceHarness harness(48000.0f);
    const zeqtest::VoiceRun run = harness.playInProgram(player, script);
    EXPECT_EQ(channelsAfterLoad, 2u);
    ASSERT_EQ(run.channels.size(), 2u);
    bool finite = true;
    for (const std::vector<float>& channel : run.channels)
        for (float v : channel)
            finite = finite && std::isfinite(v);
    EXPECT_TRUE(finite);
    std::printf("%s: peaks %g left, %g right\n", GetParam().name, static_cast<double>(run.peak(0)),
                static_cast<double>(run.peak(1)));
    // The sides stay apart: the left of the sample is silent.
    EXPECT_LT(run.peak(0), 1e-4f);
    EXPECT_GT(run.peak(1), 0.01f);
}

SampleBasedOscillator* makePsola()
{
    return new PSOLAOscillator();
}
SampleBasedOscillator* makeGranular()
{
    return new GranularOscillator();
}
SampleBasedOscillator* makeMultiGrain()
{
    return new MultiGrainOscillator();
}

INSTANTIATE_TEST_SUITE_P(Players, GranularKeygroupBus,
                         ::testing::Values(PlayerCase{"PSOLA", &makePsola},
                                           PlayerCase{"Granular", &makeGranular},
                                           PlayerCase{"MultiGrain", &makeMultiGrain}),
                         [](const ::testing::TestParamInfo<PlayerCase>& info)
                         { return std::string(info.param.name); });

} // namespace
