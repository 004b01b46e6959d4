// Non-finite samples (hosts and upstream plug-ins do emit them) never poison the flanger.
#include "WendrelTestRig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

using namespace zeq;
using wendreltest::EngineRig;
using wendreltest::noise;
using P = WendrelParam;

namespace
{

constexpr std::uint32_t block = 512;

// std::isfinite rejects NaN and both infinities, so one such sample in one channel fails the whole
// signal. Audio with no samples passes.
bool allFinite(const std::vector<std::vector<float>>& audio)
{
    for (const auto& channel : audio)
        for (float x : channel)
            if (!std::isfinite(x))
                return false;
    return true;
}

// Silence is finite too, so the tests ask for energy as well: a result near 0.0 tells a muted
// flanger from one that recovered. The squares are summed in double to keep small ones from being
// rounded away.
double energy(const std::vector<std::vector<float>>& audio)
{
    double sum = 0.0;
    for (const auto& channel : audio)
        for (float x : channel)
            sum += double(x) * x;
    return sum;
}

// Every stage at work and pushed hard: feedback, drive, gains, noise reduction, fast LFO.
void makeExtreme(EngineRig& rig)
{
    rig.set(P::Feedback, 1.0f);
    rig.set(P::Drive, 40.0f);
    rig.set(P::InputGain, 40.0f);
    rig.set(P::OutputGain, 40.0f);
    rig.set(P::OutputPad, 15.0f);
    rig.set(P::NoiseGain, -20.0f);
    rig.set(P::LFOFreq, 10.0f);
    rig.set(P::MaxRelativeDelay, 0.015f);
    rig.set(P::Speed, 1.3f);
    rig.set(P::WowMod, 1.0f);
    rig.set(P::FlutterMod, 1.0f);
    rig.set(P::NoiseMod, 1.0f);
    rig.set(P::DegradeDepth, 1.0f);
    rig.set(P::Mix, 0.5f);
    rig.setBool(P::ApplyCompander, true);
    rig.setInt(P::NoiseReductionEncoder, 2);
    // The link goes off before the decoder is chosen, so that the pair can end up unequal, with
    // encoder 2 and decoder 3.
    rig.setBool(P::NRLink, false);
    rig.setInt(P::NoiseReductionDecoder, 3);
}

struct Input
{
    const char* name;
    float value;
    bool wholeBlock; // else one sample per channel
};

} // namespace

TEST(WendrelNonFinite, InputOfNaNOrInfinityLeavesTheOutputFiniteFromTheNextBlockOn)
{
    const float inf = std::numeric_limits<float>::infinity();
    const Input inputs[] = {
        {"NaN block", std::numeric_limits<float>::quiet_NaN(), true},
        {"+Inf block", inf, true},
        {"-Inf block", -inf, true},
        {"one NaN", std::numeric_limits<float>::quiet_NaN(), false},
        {"one +Inf", inf, false},
        {"one -Inf", -inf, false},
    };
    for (bool extreme : {false, true})
        for (const Input& input : inputs)
        {
            SCOPED_TRACE(std::string(input.name) + (extreme ? ", extreme settings" : ", defaults"));
            EngineRig rig(2, block);
            if (extreme)
                makeExtreme(rig);
            // Ten blocks are 5120 frames, more than the 2880 of the base delay, so the heads are
            // already reading recorded sound when the bad block arrives.
            rig.run(noise(2, block * 10, 1));
            auto bad = noise(2, block, 2);
            for (auto& channel : bad)
            {
                if (input.wholeBlock)
                    std::fill(channel.begin(), channel.end(), input.value);
                else
                    channel[100] = input.value;
            }
            // The output of the bad block itself is dropped unchecked: the promise tested here
            // starts with the block after it.
            rig.run(bad);
            // Past the base delay (0.06 s = 5.6 blocks), so what was recorded then is heard.
            const auto after = rig.run(noise(2, block * 12, 3));
            EXPECT_TRUE(allFinite(after));
            EXPECT_GT(energy(after), 1.0); // still sounding
        }
}

TEST(WendrelNonFinite, StateThatBecameNonFiniteIsStartedAfreshAndTheNextBlockIsSound)
{
    EngineRig rig(2, block);
    rig.run(noise(2, block * 8, 4));
    // A state poisoned some other way: the tape of one machine.
    WendrelStateData& state = rig.wendrel->getRenderState();
    // The whole tape is filled, so the read heads meet NaN wherever they stand in the next block.
    std::fill(state.channels[0].reference.tape.begin(), state.channels[0].reference.tape.end(),
              std::numeric_limits<double>::quiet_NaN());
    const auto poisoned = rig.run(noise(2, block, 5));
    EXPECT_TRUE(allFinite(poisoned)); // given out as silence
    // The restarted tape is empty, and 8 blocks are 4096 frames: after 2880 frames of delay about
    // 1200 are left in which the new input must be heard.
    const auto next = rig.run(noise(2, block * 8, 6));
    EXPECT_TRUE(allFinite(next));
    EXPECT_GT(energy(next), 1.0);
}
