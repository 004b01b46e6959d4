// Levels, delays, side chains and monitor feeds of the dynamics effects, on small rigs.
#include "engine/effects/dynamics/BrickwallLimiter.h"
#include "engine/effects/dynamics/Ducker.h"
#include "engine/effects/dynamics/LookAheadMaximizer.h"
#include "engine/elements/ElementRegistry.h"
#include "engine/elements/ElementXml.h"
#include "support/AllocationCounter.h"
#include "support/effectbench/EffectBench.h"
#include "utils/render/Bus.h"
#include "utils/render/RenderThread.h"

#include <gtest/gtest.h>

#include <tinyxml2.h>

#include <atomic>
#include <cmath>
#include <numbers>
#include <thread>

namespace
{

using zeqtest::AllocationCounter;
using zeqtest::applyValues;
using zeqtest::BenchRig;
using zeqtest::Channels;

// Every effect type and the rows of the effect registry, as the engine registers them.
std::unique_ptr<zeq::ProcessingElement> createProcessingEffect(const std::string& key)
{
    // Registration is repeated for each element made, so a test finds its key whether it runs
    // alone or in any order. Both calls therefore have to tolerate repeats.
    zeq::registerEffectTypes();
    zeq::ElementRegistry::instance().registerEffects();
    return zeqtest::createProcessingEffect(key);
}

Channels sine(float amplitude, float hz, float fs, unsigned frames, unsigned channels = 1)
{
    Channels c(channels, std::vector<float>(frames));
    // The phase is computed in double from the frame index rather than summed up, so it does not
    // drift over long signals. All channels carry the same samples.
    for (unsigned ch = 0; ch < channels; ++ch)
        for (unsigned i = 0; i < frames; ++i)
            c[ch][i] = amplitude * static_cast<float>(std::sin(2.0 * std::numbers::pi * hz * i / fs));
    return c;
}

float peakOf(const std::vector<float>& x, std::size_t from)
{
    // A start at or past the end yields 0. std::max(p, NaN) keeps p, so a NaN sample goes unseen
    // here; tests that care about NaN use allFinite.
    float p = 0.0f;
    for (std::size_t i = from; i < x.size(); ++i)
        p = std::max(p, std::fabs(x[i]));
    return p;
}

// The largest |out[i] - gain x in[i - delay]| from `from` on.
float delayedError(const std::vector<float>& out, const std::vector<float>& in, unsigned delay, float gain,
                   std::size_t from)
{
    float e = 0.0f;
    // Starting no earlier than `delay` keeps i - delay from wrapping below zero. The first `delay`
    // output frames are therefore not compared, and tests that need them silent check them
    // separately.
    for (std::size_t i = std::max<std::size_t>(from, delay); i < out.size(); ++i)
        e = std::max(e, std::fabs(out[i] - gain * in[i - delay]));
    return e;
}

float dbToGain(float db)
{
    // Amplitude decibels: -20 dB gives 0.1 and 6 dB about 1.995.
    return std::pow(10.0f, db / 20.0f);
}

// Uneven sizes, down to a single frame, make ramps and delay lines cross block borders at odd
// places. None may exceed 512, the block size the rigs using this list are prepared with.
const unsigned blocks[] = {512, 17, 256, 1, 333};

class AtBothRates : public ::testing::TestWithParam<float>
{
};

// The cast to int gives names such as 44100; std::to_string on the float would add a decimal
// point, which a test name may not contain.
INSTANTIATE_TEST_SUITE_P(Dynamics, AtBothRates, ::testing::Values(44100.0f, 48000.0f),
                         [](const auto& info) { return std::to_string(static_cast<int>(info.param)); });

TEST_P(AtBothRates, OptimusDefaultsLiftQuietSignalsAndHoldPeaksAtTheCeiling)
{
    const float fs = GetParam();
    // Truncation comes before the doubling, so the delay is an even number of frames: 44 x 2 = 88,
    // or 48 x 2 = 96 at 48 kHz.
    const unsigned lookahead = 2 * static_cast<unsigned>(fs * 2.0f * 0.0005f); // 88 at 44.1 kHz
    const unsigned frames = static_cast<unsigned>(fs * 2.0f);
    // Levels are judged over the last half second, which leaves the gain 1.5 seconds to settle.
    const std::size_t settled = frames - static_cast<unsigned>(fs * 0.5f);
    {
        auto e = createProcessingEffect("Optimus");
        ASSERT_NE(e, nullptr);
        BenchRig rig(*e, fs, 1, 512);
        const Channels in = sine(dbToGain(-20.0f), 997.0f, fs, frames);
        const Channels out = rig.render(in, blocks);
        // -20 dBFS in, -14.1 dBFS out: lifted by Ceiling - Threshold, delayed by the look-ahead.
        EXPECT_NEAR(peakOf(out[0], settled), dbToGain(-14.1f), 2e-3f);
        EXPECT_LT(delayedError(out[0], in[0], lookahead, dbToGain(5.9f), settled), 1e-3f);
        // One frame off must be clearly worse, otherwise the check above would not pin the delay.
        // At 997 Hz the lifted sine moves by up to about 0.028 from one frame to the next at 44.1
        // kHz, well over the limit.
        EXPECT_GT(delayedError(out[0], in[0], lookahead + 1, dbToGain(5.9f), settled), 1e-2f);
    }
    {
        auto e = createProcessingEffect("Optimus");
        BenchRig rig(*e, fs, 1, 512);
        const Channels in = sine(1.0f, 997.0f, fs, frames);
        const Channels out = rig.render(in, blocks);
        EXPECT_NEAR(peakOf(out[0], settled), dbToGain(-0.1f), 2e-3f);
        // Checked from frame 0, so the look-ahead has to catch the very first peaks as well; the
        // factor 1.0001 leaves room for rounding.
        EXPECT_LE(peakOf(out[0], 0), dbToGain(-0.1f) * 1.0001f) << "a peak passed the ceiling";
    }
}

TEST(OptimusTest, KneeTreatsLevelsBelowItsBottomAsTheThreshold)
{
    // Knee 3 dB at Threshold -10 dB: -20 dB is treated as -10 dB, so it is lifted by the full
    // Ceiling - Threshold; -7 dB or more is treated as itself.
    const float fs = 44100.0f;
    const unsigned frames = 88200;
    auto e = createProcessingEffect("Optimus");
    applyValues(*e, {{"Threshold", -10}, {"Knee", 3}, {"Ceiling", -10}});
    BenchRig rig(*e, fs, 1, 512);
    const Channels quiet = sine(dbToGain(-20.0f), 500.0f, fs, frames);
    const Channels out = rig.render(quiet, blocks);
    EXPECT_NEAR(peakOf(out[0], frames / 2), dbToGain(-20.0f), 1e-3f); // Ceiling = Threshold: no lift
    auto f = createProcessingEffect("Optimus");
    // Ceiling is now 6 dB over Threshold, so the quiet sine rises from -20 dB to -14 dB, 0.1
    // becoming about 0.2.
    applyValues(*f, {{"Threshold", -10}, {"Knee", 3}, {"Ceiling", -4}});
    BenchRig rig2(*f, fs, 1, 512);
    const Channels lifted = rig2.render(quiet, blocks);
    EXPECT_NEAR(peakOf(lifted[0], frames / 2), dbToGain(-14.0f), 2e-3f);
}

TEST(MaximizerTest, ReprepareClearsTheDelayLine)
{
    const float fs = 44100.0f;
    auto e = createProcessingEffect("Maximizer");
    BenchRig rig(*e, fs, 1, 512);
    rig.render(sine(0.5f, 440.0f, fs, 4096), {});
    // Rate and block size are the same as before, so a cleared line cannot be the by-product of a
    // change of size.
    e->prepareTree(fs, 512);
    const Channels out = rig.render(zeqtest::benchSilence(1, 512), {});
    EXPECT_EQ(peakOf(out[0], 0), 0.0f) << "audio from before the prepare replayed";
}

TEST(OptimusTest, LookaheadChangesWhileRenderingAllocateNothing)
{
    const float fs = 48000.0f;
    auto e = createProcessingEffect("Optimus");
    BenchRig rig(*e, fs, 2, 512);
    const Channels in = sine(0.8f, 300.0f, fs, 2048, 2);
    // The lengths grow, shrink, repeat the longest and include a fraction. No prepare happens in
    // between, so room for 20 ms has to exist before the first block is rendered.
    const float lengths[] = {2, 20, 1, 13.5f, 20, 2};
    for (float ms : lengths)
    {
        applyValues(*e, {{"Lookahead", ms}});
        const Channels out = rig.render(in, blocks);
        float peak = 0.0f;
        ASSERT_TRUE(zeqtest::allFinite(out, peak)) << ms;
    }
    EXPECT_EQ(rig.arenaFailures, 0);
    EXPECT_EQ(rig.allocationFailures, 0) << "a block or a Lookahead change took heap memory";
    if (!AllocationCounter::available())
        std::printf("allocation counting needs a sanitizer build; only the arena was checked\n");
}

TEST(OptimusTest, ANanInputDoesNotLatch)
{
    const float fs = 44100.0f;
    for (const char* key : {"Optimus", "Maximizer", "BrickwallLimiter", "CompExp", "Compressor", "Limiter", "Gate", "GateKeeper", "Ducker", "Compander"})
    {
        auto e = createProcessingEffect(key);
        BenchRig rig(*e, fs, 1, 256);
        Channels in = sine(0.5f, 440.0f, fs, 256);
        // A single NaN in the middle of a block, after valid audio, reaches detectors and delay
        // lines that are already running.
        in[0][100] = std::numeric_limits<float>::quiet_NaN();
        rig.render(in, {});
        // A full second follows, of which the last 4410 frames are checked, so an effect may take
        // up to 0.9 seconds to flush the NaN from its lines and envelopes.
        const Channels after = rig.render(sine(0.5f, 440.0f, fs, 44100), {});
        EXPECT_TRUE(std::isfinite(after[0].back())) << key;
        float peak = 0.0f;
        std::vector<float> tail(after[0].end() - 4410, after[0].end());
        EXPECT_TRUE(zeqtest::allFinite({tail}, peak)) << key << ": non-finite output a second after a NaN";
    }
}

TEST_P(AtBothRates, BrickwallLimiterDefaultsBringPeaksToZeroDecibels)
{
    const float fs = GetParam();
    const unsigned frames = static_cast<unsigned>(fs);
    auto e = createProcessingEffect("BrickwallLimiter");
    BenchRig rig(*e, fs, 1, 512);
    // 6 dB is an amplitude of about 1.995, so the peaks have to be roughly halved to reach 1.
    const Channels in = sine(dbToGain(6.0f), 1000.0f, fs, frames);
    const Channels out = rig.render(in, blocks);
    EXPECT_LE(peakOf(out[0], 0), 1.0001f);
    EXPECT_NEAR(peakOf(out[0], frames / 2), 1.0f, 1e-3f);
    // A signal under 0 dBFS passes unchanged, 262 frames late.
    auto f = createProcessingEffect("BrickwallLimiter");
    BenchRig rig2(*f, fs, 1, 512);
    const Channels low = sine(0.9f, 1000.0f, fs, frames);
    const Channels passed = rig2.render(low, blocks);
    // The delay is 262 frames at both rates: it is fixed in frames, not in milliseconds.
    EXPECT_LT(delayedError(passed[0], low[0], 262, 1.0f, 0), 1e-6f);
    // delayedError skips the frames before the delay, so this loop checks that the line starts out
    // empty.
    for (unsigned i = 0; i < 262; ++i)
        ASSERT_EQ(passed[0][i], 0.0f) << i;
}

TEST_P(AtBothRates, BrickwallLimiterMarginLiftsQuietSignals)
{
    const float fs = GetParam();
    const unsigned frames = static_cast<unsigned>(fs);
    auto e = createProcessingEffect("BrickwallLimiter");
    applyValues(*e, {{"Threshold", -6}, {"Margin", -1}});
    BenchRig rig(*e, fs, 1, 512);
    const Channels quiet = sine(0.1f, 1000.0f, fs, frames);
    const Channels out = rig.render(quiet, blocks);
    // The lift is Margin - Threshold = -1 - (-6) = 5 dB. The input at -20 dB lies under the
    // threshold, so 0.1 comes out as about 0.178.
    EXPECT_LT(delayedError(out[0], quiet[0], 262, dbToGain(5.0f), frames / 2), 1e-4f);

    auto f = createProcessingEffect("BrickwallLimiter");
    applyValues(*f, {{"Threshold", -6}, {"Margin", -1}});
    BenchRig rig2(*f, fs, 1, 512);
    const Channels loud = sine(1.0f, 1000.0f, fs, frames);
    const Channels limited = rig2.render(loud, blocks);
    // A full-scale input ends at the Margin itself, -1 dB or about 0.891.
    EXPECT_NEAR(peakOf(limited[0], frames / 2), dbToGain(-1.0f), 1e-3f);
}

TEST(BrickwallLimiterTest, MixZeroIsTheDryInputDelayed)
{
    auto e = createProcessingEffect("BrickwallLimiter");
    // Threshold -20 would limit the noise heavily, so any share of the wet signal would break the
    // exact comparison below.
    applyValues(*e, {{"Mix", 0}, {"Threshold", -20}});
    BenchRig rig(*e, 44100.0f, 2, 512);
    const Channels in = zeqtest::benchNoise(2, 4000, 5);
    const Channels out = rig.render(in, blocks);
    for (unsigned c = 0; c < 2; ++c)
    {
        EXPECT_EQ(delayedError(out[c], in[c], 262, 1.0f, 0), 0.0f) << c;
        EXPECT_EQ(peakOf({out[c].begin(), out[c].begin() + 262}, 0), 0.0f);
    }
}

TEST(BrickwallLimiterTest, TheTailCoversTheDelay)
{
    // Release 10 ms at 22050 Hz is 220 frames, less than the delay: the tail must still cover
    // the delayed frames.
    auto e = createProcessingEffect("BrickwallLimiter");
    applyValues(*e, {{"Release", 10}});
    BenchRig rig(*e, 22050.0f, 1, 512);
    // 10 ms at 22050 Hz is 220.5, cut to 220. The expected tail is the sum, 482 frames, not the
    // longer of the two parts.
    EXPECT_EQ(e->getTailLength(), 220 + 262);
}

// The delay comes to 43 frames at 44.1 kHz (44.1 rounds to 44) and 47 at 48 kHz.
TEST_P(AtBothRates, CompExpAutoMakeUpAndLookahead)
{
    const float fs = GetParam();
    // The core's ring of round(fs / 1000) frames delays by one frame less.
    const unsigned delay = static_cast<unsigned>(std::lround(fs / 1000.0f)) - 1;
    const unsigned frames = static_cast<unsigned>(fs);
    const Channels quiet = sine(dbToGain(-40.0f), 1000.0f, fs, frames);
    // Below CompThreshold -20 dB at CompRatio 4, the automatic make-up adds 20 x (1 - 1/4) dB.
    auto e = createProcessingEffect("CompExp");
    applyValues(*e, {{"AutoMakeUp", 1}, {"CompThreshold", -20}, {"CompRatio", 4}});
    BenchRig rig(*e, fs, 1, 512);
    const Channels out = rig.render(quiet, blocks);
    // The make-up is 20 x 0.75 = 15 dB, which takes -40 dB to -25 dB. The allowed error is one
    // percent of the input amplitude, 0.0001.
    EXPECT_LT(delayedError(out[0], quiet[0], delay, dbToGain(15.0f), frames / 2), dbToGain(-40.0f) * 0.01f);
    // CompRatio 1: the make-up divisor is 1 and AutoMakeUp changes nothing.
    auto f = createProcessingEffect("CompExp");
    applyValues(*f, {{"AutoMakeUp", 1}, {"CompThreshold", -20}, {"CompRatio", 1}});
    BenchRig rig2(*f, fs, 1, 512);
    const Channels same = rig2.render(quiet, blocks);
    EXPECT_LT(delayedError(same[0], quiet[0], delay, 1.0f, frames / 2), dbToGain(-40.0f) * 0.01f);
}

TEST(CompExpTest, MixZeroIsTheDryInputDelayed)
{
    for (const float fs : {44100.0f, 48000.0f})
    {
        // The core's ring of round(fs / 1000) frames delays by one frame less.
    const unsigned delay = static_cast<unsigned>(std::lround(fs / 1000.0f)) - 1;
        auto e = createProcessingEffect("CompExp");
        // The low threshold and the 12 dB of make-up would change the wet signal strongly, so an
        // exact match shows that none of it is mixed in and that the dry path has the same delay.
        applyValues(*e, {{"Mix", 0}, {"CompThreshold", -40}, {"MakeUpGain", 12}});
        BenchRig rig(*e, fs, 2, 512);
        const Channels in = zeqtest::benchNoise(2, 4000, 2);
        const Channels out = rig.render(in, blocks);
        for (unsigned c = 0; c < 2; ++c)
            EXPECT_EQ(delayedError(out[c], in[c], delay, 1.0f, 0), 0.0f) << fs << " channel " << c;
    }
}

TEST(CompressorTest, ASustainedPeakHoldsTheGainAtItsTarget)
{
    // Ratio 0, Threshold 0.5: a peak of 1.0 sets the target 1 - 0.5 x 1.001 = 0.4995; with the
    // peak sustained each release step is followed by a new attack.
    const float fs = 44100.0f;
    auto e = createProcessingEffect("Compressor");
    applyValues(*e, {{"Ratio", 0}, {"Threshold", 0.5}, {"Attack", 0.001}, {"Release", 0.1}});
    BenchRig rig(*e, fs, 1, 512);
    // A constant 1.0 puts a peak in every frame; a sine would let the gain recover between its
    // crests.
    const Channels in(1, std::vector<float>(22050, 1.0f));
    const Channels out = rig.render(in, blocks);
    float low = 2.0f, high = 0.0f;
    // The first quarter of a second, with the initial attack, is left out of the range.
    for (std::size_t i = 11025; i < out[0].size(); ++i)
    {
        low = std::min(low, out[0][i]);
        high = std::max(high, out[0][i]);
    }
    EXPECT_NEAR(low, 0.4995f, 1e-4f);
    // Release 0.1 s is 4410 frames, so one release step is about 0.5 / 4410 = 0.0001. The limit
    // allows a few such steps but not a real recovery.
    EXPECT_LT(high - low, 1e-3f);
    // Under the threshold no ramp starts.
    auto f = createProcessingEffect("Compressor");
    applyValues(*f, {{"Ratio", 0}, {"Threshold", 0.5}});
    BenchRig rig2(*f, fs, 1, 512);
    const Channels quiet = sine(0.4f, 440.0f, fs, 8192);
    // Delay 0 and gain 1 from the first frame on: the Compressor has no look-ahead to allow for.
    EXPECT_LT(delayedError(rig2.render(quiet, blocks)[0], quiet[0], 0, 1.0f, 0), 1e-6f);
}

TEST(GateTest, AQuietSignalKeepsUnityGainAndMixZeroPasses)
{
    const float fs = 44100.0f;
    auto e = createProcessingEffect("Gate");
    // The sine stays under Threshold and is still expected at gain 1. This Gate must not attenuate
    // such a signal, unlike GateKeeper, which shuts on a quiet one.
    applyValues(*e, {{"Threshold", 0.5}});
    BenchRig rig(*e, fs, 1, 512);
    const Channels quiet = sine(0.4f, 440.0f, fs, 8192);
    EXPECT_LT(delayedError(rig.render(quiet, blocks)[0], quiet[0], 0, 1.0f, 0), 1e-6f);
    auto f = createProcessingEffect("Compressor");
    // The settings would squash a 0.9 sine, so an exact copy shows that Mix 0 leaves out the wet
    // path.
    applyValues(*f, {{"Mix", 0}, {"Ratio", 0}, {"Threshold", 0.1}});
    BenchRig rig2(*f, fs, 1, 512);
    const Channels loud = sine(0.9f, 440.0f, fs, 8192);
    EXPECT_EQ(delayedError(rig2.render(loud, blocks)[0], loud[0], 0, 1.0f, 0), 0.0f);
}

TEST_P(AtBothRates, LimiterBelowTheThresholdIsGainTimesTwoDelayed)
{
    const float fs = GetParam();
    const unsigned delay = fs == 44100.0f ? 43 : 47;
    auto e = createProcessingEffect("Limiter");
    // The output factor is Gain x 2 = 3. Even after Gain the sine peaks at 0.2 x 1.5 = 0.3, under
    // Threshold 0.5, so no limiting takes part.
    applyValues(*e, {{"Threshold", 0.5}, {"Ceiling", 1}, {"Mix", 1}, {"Gain", 1.5}});
    BenchRig rig(*e, fs, 2, 512);
    const Channels in = sine(0.2f, 500.0f, fs, 8192, 2);
    const Channels out = rig.render(in, blocks);
    for (unsigned c = 0; c < 2; ++c)
    {
        EXPECT_LT(delayedError(out[c], in[c], delay, 3.0f, 0), 1e-5f) << c;
        // The same comparison one frame later has to fail, which pins the delay exactly.
        EXPECT_GT(delayedError(out[c], in[c], delay + 1, 3.0f, 0), 1e-3f) << c;
    }
    // Mix 0: Gain x input, delayed.
    auto f = createProcessingEffect("Limiter");
    // At Mix 0 the factor is 2, from Gain alone: the dry path includes Gain but not the extra
    // doubling.
    applyValues(*f, {{"Threshold", 0.1}, {"Mix", 0}, {"Gain", 2}});
    BenchRig rig2(*f, fs, 2, 512);
    const Channels loud = sine(0.9f, 500.0f, fs, 8192, 2);
    EXPECT_LT(delayedError(rig2.render(loud, blocks)[0], loud[0], delay, 2.0f, 0), 1e-5f);
}

TEST(LimiterTest, ASinglePeakLeavesAtTheSpecifiedOvershoot)
{
    const float fs = 48000.0f;
    auto e = createProcessingEffect("Limiter");
    applyValues(*e, {{"Gain", 1}, {"Threshold", 0.5}, {"Ceiling", 1}, {"Release", 0.1}, {"Mix", 1}});
    BenchRig rig(*e, fs, 2, 512);
    Channels in(2, std::vector<float>(20000, 0.0f));
    in[0][1000] = 1.0f;
    in[1][1000] = 1.0f;
    const Channels out = rig.render(in, blocks);
    // When the peak leaves, 47 frames after it entered, the gain has covered 47 of 48 steps from 1
    // to 0.5, which is 0.5104. Doubled, that is 1.0208, a little over the Ceiling of 1. The second
    // channel has to match, here written as a literal.
    EXPECT_NEAR(out[0][1000 + 47], (1.0f - 0.5f * 47.0f / 48.0f) * 2.0f, 1e-4f);
    EXPECT_NEAR(out[1][1000 + 47], 1.0208333f, 1e-4f);
}

TEST(LimiterTest, OtherBusesPassUnchanged)
{
    // One and four channels bypass the Limiter completely: no Gain of 4, no limiting and no delay,
    // unlike the stereo buses tested above.
    for (const unsigned width : {1u, 4u})
    {
        auto e = createProcessingEffect("Limiter");
        applyValues(*e, {{"Gain", 4}, {"Threshold", 0.1}});
        BenchRig rig(*e, 44100.0f, width, 512);
        const Channels in = zeqtest::benchNoise(width, 3000, 4);
        const Channels out = rig.render(in, blocks);
        for (unsigned c = 0; c < width; ++c)
            EXPECT_EQ(delayedError(out[c], in[c], 0, 1.0f, 0), 0.0f) << width << " channels";
    }
}

TEST(CompanderTest, ASavedCompanderReloadsUnderItsTag)
{
    auto saved = createProcessingEffect("Compander");
    ASSERT_NE(saved, nullptr);
    applyValues(*saved, {{"CompanderMode", 1}, {"CompanderType", 0}});
    zeq::XmlSaveContext save;
    std::vector<char> text;
    saved->toXmlText(text, save);
    tinyxml2::XMLDocument doc;
    ASSERT_EQ(doc.Parse(text.data(), text.size()), tinyxml2::XML_SUCCESS);
    ASSERT_NE(doc.RootElement(), nullptr);
    // The root element is a wrapper; the saved effect is its first child.
    const tinyxml2::XMLElement* node = doc.RootElement()->FirstChildElement();
    ASSERT_NE(node, nullptr);
    const std::string tag = node->Name();
    // The tag differs from the key "Compander" used to create the element, so the registry has to
    // make the type under both names.
    EXPECT_EQ(tag, "CompanderFX");
    // A tree is recreated from its tags.
    auto loaded = createProcessingEffect(tag);
    ASSERT_NE(loaded, nullptr) << "a saved tree names a type the registry cannot make";
    zeq::XmlLoadContext load;
    ASSERT_TRUE(zeq::Element::loadFromXmlText(*loaded, text, load));
    EXPECT_EQ(zeqtest::readValue(*loaded, "CompanderMode"), 1.0);
    EXPECT_EQ(zeqtest::readValue(*loaded, "CompanderType"), 0.0);
}

TEST(DynamicsTest, APrepareAtALowerRateKeepsTheDelayInsideItsLines)
{
    // Rendered at 96 kHz to a write position past the shorter lines of 22.05 kHz, then prepared
    // again there: the dry path at Mix 0 is the input delayed exactly as at a fresh start.
    const struct
    {
        // CompExp's delay follows from its ring: 22.05 rounds to 22 frames, less one is 21.
        // BrickwallLimiter keeps 262 at any rate.
        const char* key;
        unsigned delay;
    } cases[] = {{"CompExp", 21}, {"Limiter", 21}, {"BrickwallLimiter", 262}};
    for (const auto& c : cases)
    {
        auto e = createProcessingEffect(c.key);
        applyValues(*e, {{"Mix", 0}});
        {
            // At 96 kHz CompExp's ring has 96 frames, and 1095 frames leave its position at 1095 -
            // 11 x 96 = 39, beyond the 22 frames it has at 22.05 kHz. The inner scope ends this
            // rig before the next one attaches to the same element.
            BenchRig fast(*e, 96000.0f, 2, 512);
            fast.render(zeqtest::benchNoise(2, 1000 + 95, 3), blocks);
        }
        BenchRig slow(*e, 22050.0f, 2, 512);
        const Channels in = zeqtest::benchNoise(2, 3000, 6);
        const Channels out = slow.render(in, blocks);
        for (unsigned ch = 0; ch < 2; ++ch)
            EXPECT_LT(delayedError(out[ch], in[ch], c.delay, 1.0f, c.delay), 1e-6f) << c.key << " channel " << ch;
    }
}

TEST(DuckerTest, GainLaws)
{
    // The first argument is how far the ducking has gone, the second its depth in dB. At half way
    // with 20 dB, the linear law gives 1 - 0.5 x 0.9 = 0.55, while the decibel law gives -10 dB,
    // about 0.316. A depth of 0 dB has to give 1 in both.
    EXPECT_FLOAT_EQ(zeq::Ducker::linearGain(1.0f, 20.0f), 0.1f);
    EXPECT_FLOAT_EQ(zeq::Ducker::linearGain(0.5f, 20.0f), 0.55f);
    EXPECT_FLOAT_EQ(zeq::Ducker::linearGain(0.0f, 20.0f), 1.0f);
    EXPECT_FLOAT_EQ(zeq::Ducker::decibelGain(1.0f, 20.0f), 0.1f);
    EXPECT_NEAR(zeq::Ducker::decibelGain(0.5f, 20.0f), 0.316227766f, 1e-6f);
    EXPECT_FLOAT_EQ(zeq::Ducker::linearGain(0.7f, 0.0f), 1.0f);
    EXPECT_FLOAT_EQ(zeq::Ducker::decibelGain(0.7f, 0.0f), 1.0f);
}

// An element with bus 0 and, when given, a side-chain bus 1, rendered in blocks.
class TwoBusRig
{
public:
    // The order matters: buffers get their final size, then their addresses are collected for the
    // buses, and the buses are attached before prepareTree, so the element is prepared with the
    // layout it will render.
    TwoBusRig(zeq::ProcessingElement& e, float fs, unsigned mainChannels, unsigned sideChannels)
        : element(e), mainBuffers(mainChannels, std::vector<float>(block)),
          sideBuffers(sideChannels, std::vector<float>(block))
    {
        context.setSampleRate(fs);
        for (auto& b : mainBuffers)
            mainPointers.push_back(b.data());
        for (auto& b : sideBuffers)
            sidePointers.push_back(b.data());
        mainBus = std::make_unique<zeq::Bus>(mainChannels, block, mainPointers.data());
        element.setBus(0, mainBus.get());
        if (sideChannels > 0)
        {
            sideBus = std::make_unique<zeq::Bus>(sideChannels, block, sidePointers.data());
            element.setBus(1, sideBus.get());
        }
        element.prepareTree(fs, static_cast<int>(block));
    }
    ~TwoBusRig()
    {
        // The element belongs to the caller and outlives the rig, while the buses do not.
        // Detaching them here keeps the element from holding dangling pointers.
        element.setBus(0, nullptr);
        if (sideBus)
            element.setBus(1, nullptr);
    }

    // Channels are reused in turn when the rig has more than the input, so `main` must not be
    // empty, nor `side` when there is a side bus. `side` must also be at least as long as `main`.
    Channels render(const Channels& main, const Channels& side)
    {
        const std::size_t frames = main[0].size();
        Channels out(mainBuffers.size(), std::vector<float>(frames));
        for (std::size_t p = 0; p < frames; p += block)
        {
            // The last block takes what is left: 44100 frames make 172 blocks of 256 and one of
            // 68.
            const unsigned n = static_cast<unsigned>(std::min<std::size_t>(block, frames - p));
            for (std::size_t c = 0; c < mainBuffers.size(); ++c)
                std::copy_n(main[c % main.size()].begin() + static_cast<std::ptrdiff_t>(p), n, mainBuffers[c].begin());
            for (std::size_t c = 0; c < sideBuffers.size(); ++c)
                std::copy_n(side[c % side.size()].begin() + static_cast<std::ptrdiff_t>(p), n, sideBuffers[c].begin());
            // Pointers, length and silent flag are set anew for each block, so nothing the element
            // changed on the bus carries over into the next.
            mainBus->setChannelPointers(mainPointers.data());
            mainBus->setNumFrames(n);
            mainBus->setSilent(false);
            if (sideBus)
            {
                sideBus->setChannelPointers(sidePointers.data());
                sideBus->setNumFrames(n);
                sideBus->setSilent(false);
            }
            // Lives to the end of the loop body, so the state lookup, refresh, render and endBlock
            // all run inside it.
            const zeq::RenderThreadScope rendering;
            zeq::ProcessingElementState* state = element.renderStateFor(context);
            EXPECT_NE(state, nullptr);
            // EXPECT_NE does not end the function, so this return prevents the dereference below;
            // the frames not yet rendered stay zero.
            if (state == nullptr)
                return out;
            element.refreshState(context, static_cast<int>(n), *state);
            element.renderBlock(context, n, *state);
            context.endBlock(n);
            for (std::size_t c = 0; c < mainBuffers.size(); ++c)
                std::copy_n(mainBuffers[c].begin(), n, out[c].begin() + static_cast<std::ptrdiff_t>(p));
        }
        return out;
    }

    static constexpr unsigned block = 256;
    zeq::ProcessingElement& element;
    zeq::RenderContext context;
    std::vector<std::vector<float>> mainBuffers, sideBuffers;
    // These point into the buffers above, which must not be resized once the constructor has run.
    std::vector<float*> mainPointers, sidePointers;
    std::unique_ptr<zeq::Bus> mainBus, sideBus;
};

struct SideChainCase
{
    std::string name;
    std::string key;
    unsigned sideChannels;       // 0: no bus 1
    float mainLevel;             // amplitude of the main sine
    // One entry for each side channel; empty for the cases without bus 1.
    std::vector<float> sideLevels; // amplitude per side-chain channel
    float expectedGain;          // of the main input at the end
};

class SideChain : public ::testing::TestWithParam<SideChainCase>
{
};

TEST_P(SideChain, KeysOnTheRightSignal)
{
    const SideChainCase& c = GetParam();
    const float fs = 44100.0f;
    const unsigned frames = 44100;
    auto e = createProcessingEffect(c.key);
    ASSERT_NE(e, nullptr);
    TwoBusRig rig(*e, fs, 1, c.sideChannels);
    const Channels main = sine(c.mainLevel, 1000.0f, fs, frames);
    Channels side;
    for (float level : c.sideLevels)
        side.push_back(sine(level, 1000.0f, fs, frames)[0]);
    // Keeps `side` from being empty, since render takes the channel index modulo its size. The
    // silence is not read when the rig has no side bus.
    if (side.empty())
        side.push_back(std::vector<float>(frames, 0.0f));
    const Channels out = rig.render(main, side);
    // The last tenth of a second holds 100 cycles of the sine, so the ratio of peaks gives the
    // settled gain whatever the delay of the effect.
    const float gain = peakOf(out[0], frames - 4410) / c.mainLevel;
    EXPECT_NEAR(gain, c.expectedGain, c.expectedGain * 0.02f + 1e-4f) << c.name;
}

// Threshold -10 dB is about 0.316, so 0.9 lies above it and 0.01 below. The shut gate leaves 40 dB
// less, a gain of 0.01, and full ducking 20 dB less, 0.1. Keyed cases give main and key opposite
// levels where possible, so an effect listening to the wrong signal fails. In the wide cases the
// first side channel disagrees with the others.
INSTANTIATE_TEST_SUITE_P(
    Dynamics, SideChain,
    ::testing::Values(
        // GateKeeper defaults: Threshold -10 dB, floor 40 dB down.
        SideChainCase{"gateKeyedOpen", "GateKeeper", 1, 0.01f, {0.9f}, 1.0f},
        SideChainCase{"gateKeyedShut", "GateKeeper", 1, 0.9f, {0.01f}, 0.01f},
        SideChainCase{"gateOnItselfOpen", "GateKeeper", 0, 0.9f, {}, 1.0f},
        SideChainCase{"gateOnItselfShut", "GateKeeper", 0, 0.01f, {}, 0.01f},
        SideChainCase{"gateWideKeyUsesItsFirstChannel", "GateKeeper", 4, 0.9f, {0.0f, 0.9f, 0.9f, 0.9f}, 0.01f},
        SideChainCase{"gateWideKeyOpens", "GateKeeper", 4, 0.01f, {0.9f, 0.0f, 0.0f, 0.0f}, 1.0f},
        // Ducker defaults: Threshold -10 dB, 20 dB of ducking.
        SideChainCase{"duckerKeyed", "Ducker", 1, 0.5f, {0.9f}, 0.1f},
        SideChainCase{"duckerKeyQuiet", "Ducker", 1, 0.9f, {0.01f}, 1.0f},
        SideChainCase{"duckerOnItself", "Ducker", 0, 0.9f, {}, 0.1f},
        SideChainCase{"duckerWideKeyUsesItsFirstChannel", "Ducker", 3, 0.5f, {0.0f, 0.9f, 0.9f}, 1.0f}),
    [](const auto& info) { return info.param.name; });

TEST(MaximizerTest, SilentProcessingFeedsTheFloorOnlyOnMaximizer)
{
    for (const char* key : {"Maximizer", "Optimus"})
    {
        auto e = createProcessingEffect(key);
        // Both keys have to create a LookAheadMaximizer, which is where the feeds come from.
        auto* maximizer = dynamic_cast<zeq::LookAheadMaximizer*>(e.get());
        ASSERT_NE(maximizer, nullptr);
        BenchRig rig(*e, 44100.0f, 2, 512);
        const boost::shared_ptr<zeq::SignalMonitoringFIFO> level = maximizer->getInputLevelFeed();
        const boost::shared_ptr<zeq::SignalMonitoringFIFO> reduction = maximizer->getReductionFeed();
        rig.render(zeqtest::benchNoise(2, 2048, 1), {});
        // More than a second of input flagged as silent lets the element run out its tail and
        // enter silent mode, which the next assertion confirms.
        rig.render(zeqtest::benchSilence(2, 44100 + 2048), {}, true);
        ASSERT_TRUE(maximizer->isSilentMode()) << key;
        std::vector<float> drain(44100);
        // Each pop asks for 44100 values, the capacity that MonitorFeedTest expects of the input
        // level feed, so what is counted later comes from the last 1024 frames alone.
        level->popInto(drain.data(), 44100);
        reduction->popInto(drain.data(), 44100);
        rig.render(zeqtest::benchSilence(2, 1024), {}, true);
        if (std::string(key) == "Maximizer")
        {
            ASSERT_EQ(level->available(), 1024u);
            ASSERT_EQ(reduction->available(), 1024u);
            std::vector<float> v(1024);
            level->popInto(v.data(), 1024);
            EXPECT_EQ(peakOf(v, 0), 400.0f);
            // peakOf drops the sign, so the first value is checked separately: the level feed
            // carries -400, while the reduction feed carries 0.
            EXPECT_EQ(v.front(), -400.0f);
            reduction->popInto(v.data(), 1024);
            EXPECT_EQ(peakOf(v, 0), 0.0f);
        }
        else
        {
            EXPECT_EQ(level->available(), 0u) << "Optimus fed its editor while silent";
            EXPECT_EQ(reduction->available(), 0u);
        }
    }
}

TEST(BrickwallLimiterTest, TheLegacyThresholdIsReadFromOldDocumentsOnly)
{
    tinyxml2::XMLDocument doc;
    ASSERT_EQ(doc.Parse(R"(<BrickwallLimiter BrickwallLimiterThreshold="-3"/>)"), tinyxml2::XML_SUCCESS);
    // The same document is read twice, each time into a new element, so nothing carries over. At
    // version -1 the old attribute sets Threshold; at version 1 it is ignored and Threshold stays
    // at 0.
    for (const int version : {-1, 1})
    {
        auto e = createProcessingEffect("BrickwallLimiter");
        zeq::XmlLoadContext load;
        EXPECT_TRUE(e->readXml(*doc.FirstChildElement(), load, version));
        EXPECT_EQ(zeqtest::readValue(*e, "Threshold"), version == -1 ? -3.0 : 0.0) << "version " << version;
    }
}

TEST(CompanderTest, ChannelsBeyondTheSlotsPassThrough)
{
    auto e = createProcessingEffect("Compander");
    BenchRig rig(*e, 44100.0f, 16, 512);
    const Channels in = zeqtest::benchNoise(16, 4096, 8);
    const Channels out = rig.render(in, blocks);
    // Slots 0 to 11 are processed and channels 12 to 15 have to come out bit for bit. The first
    // loop keeps the test from passing on an effect that does nothing.
    for (unsigned c = 0; c < 12; ++c)
        EXPECT_GT(delayedError(out[c], in[c], 0, 1.0f, 0), 1e-4f) << "slot " << c << " left untouched";
    for (unsigned c = 12; c < 16; ++c)
        EXPECT_EQ(delayedError(out[c], in[c], 0, 1.0f, 0), 0.0f) << "channel " << c;
}

TEST(CompressorTest, ARampOfNoFramesJumpsToItsTarget)
{
    // At 4000 Hz the shortest Attack and Release last less than a frame.
    {
        auto e = createProcessingEffect("Compressor");
        // Attack lasts 0.0001 x 4000 = 0.4 frames, so the ramp has no whole frame to divide by; a
        // division by zero would show up as non-finite output. Release is 40 frames long.
        applyValues(*e, {{"Attack", 0.0001}, {"Release", 0.01}, {"Threshold", 0.5}, {"Ratio", 0}});
        BenchRig rig(*e, 4000.0f, 1, 64);
        const Channels in(1, std::vector<float>(200, 1.0f));
        const Channels out = rig.render(in, {});
        float peak = 0.0f;
        ASSERT_TRUE(zeqtest::allFinite(out, peak));
        // The frame after the peak already takes the target; each release step of 0.5 / 40 is
        // followed by a new attack that jumps back.
        EXPECT_NEAR(out[0][1], 0.4995f, 1e-4f) << "the attack did not jump to its target";
        // Frame 0 is left out because the gain reacts to the peak one frame later. The upper bound
        // is the target plus one release step, 0.5 / 40 = 0.0125.
        for (std::size_t i = 1; i < out[0].size(); ++i)
        {
            const float v = out[0][i];
            ASSERT_GE(v, 0.4995f - 1e-4f);
            ASSERT_LE(v, 0.4995f + 0.0125f + 1e-4f);
        }
    }
    auto e = createProcessingEffect("Gate");
    applyValues(*e, {{"Attack", 0.0001}, {"Release", 0.0001}, {"Threshold", 0.5}});
    BenchRig rig(*e, 4000.0f, 1, 64);
    Channels in = sine(0.9f, 100.0f, 4000.0f, 2000);
    // The second half drops to a peak of 0.09, so the signal goes from crossing Threshold 0.5 to
    // staying under it, with Attack and Release both shorter than a frame.
    for (std::size_t i = 1000; i < 2000; ++i)
        in[0][i] *= 0.1f;
    const Channels out = rig.render(in, {});
    float peak = 0.0f;
    ASSERT_TRUE(zeqtest::allFinite(out, peak));
    EXPECT_LE(peak, 0.9f);
}

TEST(DuckerTest, StartsDuckingAfterEveryPrepare)
{
    // With a silent key the open gate closes at the first frame and holds, so the gain dips at the
    // start and comes back to 1.
    auto e = createProcessingEffect("Ducker");
    applyValues(*e, {{"Attack", 10}, {"Hold", 20}, {"Decay", 10}});
    TwoBusRig rig(*e, 44100.0f, 1, 1);
    const Channels main(1, std::vector<float>(44100, 0.5f));
    const Channels side(1, std::vector<float>(44100, 0.0f));
    const Channels out = rig.render(main, side);
    // The main input is constant, so dividing a sample by 0.5 gives the gain directly.
    float low = 1.0f;
    for (std::size_t i = 0; i < 2000; ++i)
        low = std::min(low, out[0][i] / 0.5f);
    EXPECT_LT(low, 0.9f) << "no dip: the gate did not start open";
    EXPECT_NEAR(out[0].back(), 0.5f, 1e-4f);
}

TEST(MonitorFeedTest, AcquiredAndDroppedWhileRendering)
{
    auto e = createProcessingEffect("Maximizer");
    auto* maximizer = dynamic_cast<zeq::LookAheadMaximizer*>(e.get());
    ASSERT_NE(maximizer, nullptr);
    BenchRig rig(*e, 44100.0f, 2, 256);
    const boost::shared_ptr<zeq::SignalMonitoringFIFO> kept = maximizer->getInputLevelFeed();
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->capacity(), 44100u);

    // Cleared by the audio thread once its render is done; the loop below uses it to keep going
    // for as long as audio is running.
    std::atomic<bool> rendering{true};
    std::thread audio([&] {
        const Channels in = zeqtest::benchNoise(2, 256 * 400, 9);
        rig.render(in, {});
        rendering = false;
    });
    int cycles = 0;
    // At least 100 rounds are made even if the render finishes first, while the audio thread may
    // be writing to the feed being dropped.
    while (rendering || cycles < 100)
    {
        boost::shared_ptr<zeq::SignalMonitoringFIFO> feed = maximizer->getReductionFeed();
        EXPECT_NE(feed, nullptr);
        float values[64];
        feed->popInto(values, 64);
        feed.reset(); // the feed lapses; the next call makes a new one
        ++cycles;
    }
    // The join has to come before the rig's counters are read, since the audio thread uses the rig
    // until then.
    audio.join();
    EXPECT_GT(kept->available(), 0u) << "the kept feed received nothing";
    EXPECT_EQ(rig.allocationFailures, 0);
    // A dropped feed is no longer fed, and is let go on this thread when the next one is made,
    // never by the audio thread.
    boost::weak_ptr<zeq::SignalMonitoringFIFO> weak = maximizer->getReductionFeed();
    // The caller's pointer ended with the statement above, so it is the maximizer that still holds
    // the feed here. Asking for the next feed is what releases it.
    EXPECT_FALSE(weak.expired());
    const boost::shared_ptr<zeq::SignalMonitoringFIFO> next = maximizer->getReductionFeed();
    EXPECT_NE(next, nullptr);
    EXPECT_TRUE(weak.expired());
}

} // namespace
