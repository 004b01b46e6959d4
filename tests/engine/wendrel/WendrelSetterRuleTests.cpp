// The engine's refresh writes parameters again with the values they already hold; the
// flanger's setters clear, reseed or restart nothing for those, and moving Mix touches no state.
#include "WendrelTestRig.h"

#include "utils/render/RenderThread.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace zeq;
using wendreltest::EngineRig;
using wendreltest::noise;
using P = WendrelParam;

namespace
{

constexpr std::uint32_t block = 256;

// Everything that keeps state at work: noise reduction, the gate and the hiss, dropouts,
// transport modulation, feedback, an unsynced random drift.
void makeBusy(EngineRig& rig)
{
    rig.setInt(P::NoiseReductionEncoder, 2);
    rig.setBool(P::NRLink, false);
    rig.setInt(P::NoiseReductionDecoder, 3);
    rig.setBool(P::ApplyCompander, true);
    rig.set(P::NoiseGain, -30.0f);
    rig.set(P::DegradeDepth, 0.6f);
    rig.set(P::DegradeRate, 20.0f);
    rig.set(P::WowMod, 0.4f);
    rig.set(P::NoiseMod, 0.5f);
    rig.set(P::Feedback, 0.5f);
    rig.setBool(P::NoiseSync, true);
}

// Two identical flangers (the same hiss seeds) fed the same input.
struct Twins
{
    Twins()
    {
        zeq::srand(99);
        a = std::make_unique<EngineRig>(2, block);
        zeq::srand(99);
        b = std::make_unique<EngineRig>(2, block);
        for (EngineRig* rig : {a.get(), b.get()})
        {
            zeq::srand(5);
            makeBusy(*rig);
        }
    }
    std::unique_ptr<EngineRig> a, b;
};

float largestDifference(const std::vector<std::vector<float>>& a, const std::vector<std::vector<float>>& b)
{
    float difference = 0.0f;
    for (std::size_t c = 0; c < a.size(); ++c)
        for (std::size_t i = 0; i < a[c].size(); ++i)
            difference = std::max(difference, std::fabs(a[c][i] - b[c][i]));
    return difference;
}

// A slow sine on both channels: a smooth signal, so a cleared stage shows as a click.
std::vector<std::vector<float>> sine(std::size_t frames, std::size_t start)
{
    std::vector<std::vector<float>> audio(2, std::vector<float>(frames));
    for (std::size_t c = 0; c < 2; ++c)
        for (std::size_t i = 0; i < frames; ++i)
            audio[c][i] = 0.4f * std::sin(0.02f * float(start + i) + float(c));
    return audio;
}

float largestStep(const std::vector<std::vector<float>>& audio)
{
    float step = 0.0f;
    for (const auto& channel : audio)
        for (std::size_t i = 1; i < channel.size(); ++i)
            step = std::max(step, std::fabs(channel[i] - channel[i - 1]));
    return step;
}

} // namespace

TEST(WendrelSetterRule, RewritingEveryValueInForceClearsNothing)
{
    Twins twins;
    const auto warm = noise(2, block * 20, 1);
    ASSERT_EQ(twins.a->run(warm), twins.b->run(warm));
    // What the refresh does: every parameter written into the render state again, unchanged.
    // The values arrive as the element holds them, which may differ from what the glides left in
    // the render state in the last bits; a cleared tape, filter or schedule, a new seed, would
    // differ by far more.
    twins.b->wendrel->copyValuesToSharedState();
    const auto after = noise(2, block * 40, 2);
    EXPECT_LT(largestDifference(twins.b->run(after), twins.a->run(after)), 1e-4f);
}

TEST(WendrelSetterRule, ARateAFewUlpsOffIsStoredWithoutRestartingTheDropouts)
{
    Twins twins;
    const auto warm = noise(2, block * 20, 3);
    ASSERT_EQ(twins.a->run(warm), twins.b->run(warm));
    // The rate in force as the mapping may hand it back: stored, the dropout schedule kept.
    const float nearby = std::nextafter(std::nextafter(20.0f, 30.0f), 30.0f);
    twins.b->set(P::DegradeRate, nearby);
    EXPECT_EQ(twins.b->wendrel->getRenderState().getDegradeRate(), nearby);
    const auto after = noise(2, block * 40, 4);
    const auto kept = twins.b->run(after);
    EXPECT_LT(largestDifference(kept, twins.a->run(after)), 1e-4f);
    // A new rate restarts the schedule, and the output parts from the twin's.
    twins.b->set(P::DegradeRate, 35.0f);
    EXPECT_EQ(twins.b->wendrel->getRenderState().getDegradeRate(), 35.0f);
    const auto later = noise(2, block * 40, 5);
    EXPECT_GT(largestDifference(twins.b->run(later), twins.a->run(later)), 1e-3f);
}

TEST(WendrelSetterRule, MovingMixWhileAudioPlaysKeepsTheOutputContinuousAndClearsNothing)
{
    Twins twins;
    std::size_t at = 0;
    const auto next = [&](std::size_t frames)
    {
        auto input = sine(frames, at);
        at += frames;
        return input;
    };
    const auto warm = next(block * 20);
    twins.a->run(warm);
    twins.b->run(warm);
    const unsigned mix = wendrelParameterId(P::Mix);
    // A host moving Mix back and forth, one change per block, as automation does.
    float steadyStep = 0.0f, movingStep = 0.0f, inputStep = 0.0f;
    for (int k = 0; k < 40; ++k)
    {
        twins.b->wendrel->changeFloatParameter(mix, k % 2 == 0 ? 0.3f : 0.9f, true);
        const auto input = next(block);
        inputStep = std::max(inputStep, largestStep(input));
        steadyStep = std::max(steadyStep, largestStep(twins.a->run(input)));
        movingStep = std::max(movingStep, largestStep(twins.b->run(input)));
    }
    // Mix glides between the wet and the dry signal: no click beyond the steps they take.
    EXPECT_LT(movingStep, 1.5f * std::max(steadyStep, inputStep) + 0.01f);
    // Back to where it was; once the glide has arrived the outputs agree, so no tape, filter,
    // generator or schedule was touched. Not to the last bit: after each change the engine writes
    // every value again through its envelope's mapping, the rate of 20 Hz as 20.0000019, which moves the
    // dropout schedule by a fraction of a sample; a cleared stage or a restarted schedule differs by far
    // more.
    twins.b->wendrel->changeFloatParameter(mix, 1.0f, true);
    for (int k = 0; k < 2000 && twins.b->wendrel->getRenderState().mix != 1.0f; ++k)
    {
        const auto input = next(block);
        twins.a->run(input);
        twins.b->run(input);
    }
    ASSERT_EQ(twins.b->wendrel->getRenderState().mix, 1.0f);
    const auto tail = next(block * 8);
    EXPECT_LT(largestDifference(twins.b->run(tail), twins.a->run(tail)), 1e-3f);
}

TEST(WendrelSetterRule, ChangesOtherParametersShowAreAnnouncedOffTheAudioThread)
{
    EngineRig rig(2, block);
    struct Recorder : Trackable
    {
        void onChanged(const Element&, unsigned int id)
        {
            ids.push_back(id);
            if (onRenderThread())
                duringRender = true;
        }
        std::vector<unsigned> ids;
        bool duringRender = false;
    } recorder;
    rig.wendrel->getSignals().parameterChanged.connect(&recorder, &Recorder::onChanged);
    // Choosing an encoder while linked sets the decoder too: its change must be announced, but
    // the render applies it, so the announcement waits for the message thread.
    rig.wendrel->changeIntParameter(wendrelParameterId(P::NoiseReductionEncoder), 2, true);
    recorder.ids.clear();
    rig.run(noise(2, block, 6));
    EXPECT_FALSE(recorder.duringRender);
    const unsigned decoder = wendrelParameterId(P::NoiseReductionDecoder);
    const auto saw = [&]
    {
        return std::find(recorder.ids.begin(), recorder.ids.end(), decoder) != recorder.ids.end();
    };
    EXPECT_FALSE(saw());
    // The channel's delivery, as its timer on the message thread runs it.
    auto* channel = AsyncSignal<const Element&, unsigned int>::Channel::getInstance();
    ASSERT_NE(channel, nullptr);
    channel->timerCallback();
    EXPECT_TRUE(saw());
    EXPECT_FALSE(recorder.duringRender);
    rig.wendrel->getSignals().parameterChanged.disconnect(&recorder, &Recorder::onChanged);
}
