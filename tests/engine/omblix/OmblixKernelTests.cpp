// The echo's block: where the heads read, the mix, the per-mode routines and their slicing.
#include "OmblixTestRig.h"

#include "utils/platform/Random.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>

using namespace zeq;
using omblixtest::EngineRig;
using omblixtest::noise;
using P = OmblixParam;

namespace
{

// The heads read blank tape until the tape has travelled their distance past them, so the
// impulses come once every head is in place: at sample `start`.
constexpr std::size_t start = 48000 * 4;

std::vector<std::vector<float>> impulse(std::size_t channels, std::size_t frames, float value)
{
    std::vector<std::vector<float>> audio(channels, std::vector<float>(start + frames, 0.0f));
    for (auto& channel : audio)
        channel[start] = value;
    return audio;
}

// A slow sine on every channel: a smooth signal, so a cleared stage shows as a click.
std::vector<std::vector<float>> sine(std::size_t channels, std::size_t frames, std::size_t start)
{
    std::vector<std::vector<float>> audio(channels, std::vector<float>(frames));
    for (std::size_t c = 0; c < channels; ++c)
        for (std::size_t i = 0; i < frames; ++i)
            audio[c][i] = 0.4f * std::sin(0.02f * float(start + i) + float(c));
    return audio;
}

float largestDifference(const std::vector<std::vector<float>>& a, const std::vector<std::vector<float>>& b)
{
    float difference = 0.0f;
    for (std::size_t c = 0; c < a.size(); ++c)
        for (std::size_t i = 0; i < a[c].size(); ++i)
            difference = std::max(difference, std::fabs(a[c][i] - b[c][i]));
    return difference;
}

float largestStep(const std::vector<std::vector<float>>& audio)
{
    float step = 0.0f;
    for (const auto& channel : audio)
        for (std::size_t i = 1; i < channel.size(); ++i)
            step = std::max(step, std::fabs(channel[i] - channel[i - 1]));
    return step;
}

// The largest magnitude outside the given positions.
// The largest magnitude from the impulse on, outside the given positions after it.
float largestElsewhere(const std::vector<float>& channel, std::initializer_list<std::size_t> at)
{
    float largest = 0.0f;
    for (std::size_t i = start; i < channel.size(); ++i)
        if (std::find(at.begin(), at.end(), i - start) == at.end())
            largest = std::max(largest, std::fabs(channel[i]));
    return largest;
}

// Everything that keeps state at work: hiss and dropouts, all four heads, transport
// modulation, feedback and an unsynced random drift.
void makeBusy(EngineRig& rig)
{
    rig.set(P::NoiseGain, -40.0f);
    rig.set(P::DegradeDepth, 0.5f);
    rig.set(P::WowMod, 0.5f);
    rig.set(P::FlutterMod, 0.3f);
    rig.set(P::NoiseMod, 0.5f);
    rig.set(P::Feedback, 0.6f);
    rig.set(P::Mix, 0.7f);
    rig.set(P::Drive, 6.0f);
    for (std::size_t k = 0; k < 4; ++k)
    {
        rig.set(omblixDelayParam(k), 0.003f * float(k + 1) + 0.01f);
        rig.set(omblixLevelParam(k), 0.6f);
        rig.set(omblixPanParam(k), -0.6f + 0.4f * float(k));
    }
    rig.setBool(P::NoiseSync, true);
}

// Two identical echoes (the same hiss seeds), set up alike.
struct Twins
{
    Twins(std::uint32_t channels, std::uint32_t block, void (*setup)(EngineRig&))
    {
        zeq::srand(99);
        a = std::make_unique<EngineRig>(channels, block);
        zeq::srand(99);
        b = std::make_unique<EngineRig>(channels, block);
        for (EngineRig* rig : {a.get(), b.get()})
            setup(*rig);
    }
    std::unique_ptr<EngineRig> a, b;
};

} // namespace

TEST(OmblixKernel, AnImpulseThroughHeadOneLandsOneSampleBeforeItsTime)
{
    for (const float rate : {48000.0f, 44100.0f})
    {
        EngineRig rig(1, 512, rate);
        rig.makeClean();
        rig.set(P::Mix, 1.0f);
        const auto out = rig.run(impulse(1, 16384, 0.5f));
        const auto at = static_cast<std::size_t>(0.25f * rate) - 1;
        EXPECT_NEAR(out[0][start + at], 0.5f, 1e-4f) << rate;
        EXPECT_LT(largestElsewhere(out[0], {at}), 1e-6f) << rate;
    }
}

TEST(OmblixKernel, HeadLevelsPansAndTheOutputGainsShapeTheEcho)
{
    EngineRig rig(2, 512);
    rig.makeClean();
    rig.set(P::Mix, 1.0f);
    rig.set(P::Level1, 1.0f);
    rig.set(P::Level2, 1.0f);
    rig.set(P::Delay2, 0.1f);
    rig.set(P::Pan2, -1.0f);
    rig.set(P::OutputGain, 6.0f);
    rig.set(P::OutputPad, -3.0f);
    const auto out = rig.run(impulse(2, 13000, 0.5f));
    // Two heads at level 1 are halved; head 2 sounds only on the left, sqrt(2) louder.
    const float gain = dbToGain(6.0f) * dbToGain(-3.0f);
    EXPECT_NEAR(out[0][start + 4799], 0.25f * std::sqrt(2.0f) * gain, 1e-4f);
    EXPECT_LT(std::fabs(out[1][start + 4799]), 1e-6f);
    EXPECT_NEAR(out[0][start + 11999], 0.25f * gain, 1e-4f);
    EXPECT_NEAR(out[1][start + 11999], 0.25f * gain, 1e-4f);
}

TEST(OmblixKernel, MixZeroPassesTheInputWhileTheTapeRuns)
{
    EngineRig rig(2, 512);
    rig.set(P::Mix, 0.0f);
    rig.set(P::Feedback, 0.9f);
    const auto input = noise(2, 512 * 20, 3);
    EXPECT_EQ(rig.run(input), input);
    EXPECT_EQ(rig.state().channels[0].sampleCounter, 512u * 20u);
}

TEST(OmblixKernel, SlicesOfSevenFramesGiveTheSameSamplesAsWholeBlocksForEveryPairing)
{
    for (const bool pingPong : {false, true})
        for (int e = 0; e < 4; ++e)
            for (int d = 0; d < 4; ++d)
            {
                SCOPED_TRACE(::testing::Message() << "ping-pong " << pingPong << " E " << e << " D " << d);
                zeq::srand(11);
                EngineRig whole(2, 512);
                zeq::srand(11);
                EngineRig sliced(2, 512);
                for (EngineRig* rig : {&whole, &sliced})
                {
                    makeBusy(*rig);
                    rig->setBool(P::PingPongMode, pingPong);
                    rig->set(P::Spread, 0.3f);
                    rig->setBool(P::NRLink, false);
                    rig->setBool(P::ApplyCompander, true);
                    rig->setInt(P::NoiseReductionEncoder, e);
                    rig->setInt(P::NoiseReductionDecoder, d);
                }
                ASSERT_EQ(static_cast<int>(whole.state().channels[1].encoderType), e);
                ASSERT_EQ(static_cast<int>(whole.state().channels[1].decoderType), d);
                const auto input = noise(2, 2048, 4);
                const auto a = whole.run(input);
                const auto b = sliced.run(input, 7);
                EXPECT_EQ(a, b);
                EXPECT_GT(largestDifference(a, input), 1e-3f);
            }
}

TEST(OmblixKernel, PingPongRepeatsAlternateBetweenTheSides)
{
    struct Case
    {
        float spread;
        float evenFirst, oddFirst, evenSecond, oddSecond;
    };
    const float r2 = std::sqrt(2.0f);
    // Spread 1: the even side carries the earlier reading v, the odd one the tape's result y;
    // spread 0: both carry v + y.
    for (const Case c : {Case{1.0f, 0.0f, r2, r2, 0.0f}, Case{0.0f, 1.0f, 1.0f, 1.0f, 1.0f}})
    {
        SCOPED_TRACE(c.spread);
        EngineRig rig(2, 512);
        rig.makeClean();
        rig.set(P::Mix, 1.0f);
        rig.setBool(P::PingPongMode, true);
        rig.set(P::Spread, c.spread);
        rig.set(P::Feedback, 0.5f);
        // The mean of both inputs: 0.5.
        auto input = impulse(2, 24576, 0.0f);
        input[0][start] = 0.25f;
        input[1][start] = 0.75f;
        const auto out = rig.run(input);
        EXPECT_NEAR(out[0][start + 11999], 0.5f * c.evenFirst, 1e-4f);
        EXPECT_NEAR(out[1][start + 11999], 0.5f * c.oddFirst, 1e-4f);
        EXPECT_NEAR(out[0][start + 23998], 0.5f * c.evenSecond, 1e-4f);
        EXPECT_NEAR(out[1][start + 23998], 0.5f * c.oddSecond, 1e-4f);
        EXPECT_LT(largestElsewhere(out[0], {11999, 23998}), 1e-5f);
    }
}

TEST(OmblixKernel, PingPongOnAMonoBusHearsTheInputUndivided)
{
    EngineRig rig(1, 512);
    rig.makeClean();
    rig.set(P::Mix, 1.0f);
    rig.setBool(P::PingPongMode, true);
    rig.set(P::Spread, 0.0f);
    const auto out = rig.run(impulse(1, 12288, 0.5f));
    EXPECT_NEAR(out[0][start + 11999], 0.5f, 1e-4f);
}

TEST(OmblixKernel, MovingMixWhileAudioPlaysKeepsTheOutputContinuousAndClearsNothing)
{
    constexpr std::uint32_t block = 256;
    Twins twins(2, block, [](EngineRig& rig) { rig.set(P::Feedback, 0.5f); });
    std::size_t at = 0;
    const auto next = [&](std::size_t frames)
    {
        auto input = sine(2, frames, at);
        at += frames;
        return input;
    };
    const auto warm = next(block * 60);
    ASSERT_EQ(twins.a->run(warm), twins.b->run(warm));
    const unsigned mix = omblixParameterId(P::Mix);
    float steadyStep = 0.0f, movingStep = 0.0f, inputStep = 0.0f, peak = 0.0f;
    for (int k = 0; k < 40; ++k)
    {
        twins.b->omblix->changeFloatParameter(mix, k % 2 == 0 ? 0.1f : 0.9f, true);
        const auto input = next(block);
        inputStep = std::max(inputStep, largestStep(input));
        const auto steady = twins.a->run(input);
        steadyStep = std::max(steadyStep, largestStep(steady));
        for (const auto& channel : steady)
            for (float x : channel)
                peak = std::max(peak, std::fabs(x));
        movingStep = std::max(movingStep, largestStep(twins.b->run(input)));
    }
    // Mix moves between the wet and the dry signal in the engine's 32-frame steps, which an
    // echo (wet and dry far apart) shows as small steps; a cleared tape, filter or record stage
    // would drop the echo at once, a step of the order of the signal itself.
    EXPECT_LT(movingStep, std::max(steadyStep, inputStep) + 0.1f * peak);
    // Back where it was: once the glide has arrived the twins agree, so the tape was kept.
    twins.b->omblix->changeFloatParameter(mix, 0.3f, true);
    for (int k = 0; k < 2000 && twins.b->state().mix != 0.3f; ++k)
    {
        const auto input = next(block);
        twins.a->run(input);
        twins.b->run(input);
    }
    ASSERT_EQ(twins.b->state().mix, 0.3f);
    const auto tail = next(block * 8);
    EXPECT_LT(largestDifference(twins.b->run(tail), twins.a->run(tail)), 1e-4f);
}

TEST(OmblixKernel, RewritingEveryValueInForceClearsNothing)
{
    Twins twins(2, 256,
                [](EngineRig& rig)
                {
                    makeBusy(rig);
                    rig.setBool(P::ApplyCompander, true);
                    rig.setInt(P::NoiseReductionEncoder, 2);
                    rig.setBool(P::PingPongMode, true);
                });
    const auto warm = noise(2, 256 * 40, 1);
    ASSERT_EQ(twins.a->run(warm), twins.b->run(warm));
    // What the engine's refresh does: every value written into the render state again. A
    // cleared tape, filter or schedule, a new seed or a moved head would part the twins.
    twins.b->omblix->copyValuesToSharedState();
    const auto after = noise(2, 256 * 40, 2);
    EXPECT_LT(largestDifference(twins.b->run(after), twins.a->run(after)), 1e-4f);
}

TEST(OmblixKernel, TheFeedbackHeadFeedsBackWhateverItsLevel)
{
    struct Case
    {
        int head;                // "Head 1".."Head 4", 4 "Last"
        std::size_t firstRepeat; // the first echo of the first echo
    };
    // Head 1 at 0.25 s is heard; head 2 at 0.1 s is silent but, chosen, its reading feeds back.
    for (const Case c : {Case{4, 11999 + 11999}, Case{1, 11999 + 4799}})
    {
        SCOPED_TRACE(c.head);
        EngineRig rig(1, 512);
        rig.makeClean();
        rig.set(P::Mix, 1.0f);
        rig.set(P::Delay2, 0.1f);
        rig.set(P::Feedback, 0.5f);
        rig.setInt(P::FeedbackHead, c.head);
        const auto out = rig.run(impulse(1, 24576, 0.5f));
        EXPECT_NEAR(out[0][start + 11999], 0.5f, 1e-4f);
        EXPECT_NEAR(out[0][start + c.firstRepeat], 0.25f, 1e-4f);
        EXPECT_LT(largestElsewhere(out[0], {11999, c.firstRepeat, c.firstRepeat + (c.firstRepeat - 11999)}),
                  1e-4f);
    }
}

TEST(OmblixKernel, NoFeedbackAndNoEchoWithoutAnActiveHead)
{
    EngineRig rig(1, 512);
    rig.makeClean();
    rig.set(P::Mix, 1.0f);
    rig.set(P::Level1, 0.0f);
    rig.set(P::Feedback, 1.0f);
    const auto out = rig.run(impulse(1, 30000, 0.5f));
    EXPECT_LT(largestElsewhere(out[0], {}), 1e-6f);
}

TEST(OmblixKernel, AnUnpreparedStateLeavesTheBuffersAlone)
{
    OmblixProcessor o;
    ScratchArena arena(1 << 16);
    std::vector<float> samples(64, 0.5f);
    float* pointers[1] = {samples.data()};
    EXPECT_FALSE(runOmblixBlock(o, 120.0f, arena, o.getRenderState(), 64, pointers, 1));
    EXPECT_EQ(samples, std::vector<float>(64, 0.5f));
}
