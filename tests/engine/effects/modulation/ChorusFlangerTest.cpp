/*
 * Checks the plain chorus and flanger by looking into their states and by listening to impulses.
 * Building a BenchRig prepares the effect, which gives the state its delay lines for each channel
 * at that rate. With the depth at 0 nothing sweeps, so an impulse shows each echo at a fixed frame
 * and level. The clone tests settle what is shared: a chorus clone uses the lines and LFOs of its
 * source, while a flanger clone shares the lines but has its own LFO.
 */
#include "engine/effects/modulation/Chorus.h"
#include "engine/effects/modulation/Flanger.h"

#include "support/effectbench/EffectBench.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace zeq;
using namespace zeqtest;

namespace
{

// Puts a 1 on the first frame of every channel, so an index in the output is directly the delay in
// frames. At least one frame is required.
Channels impulse(unsigned channels, unsigned frames)
{
    Channels c = benchSilence(channels, frames);
    for (auto& ch : c)
        ch[0] = 1.0f;
    return c;
}

// The cast is unchecked. Voices are to be read through it after a rig has prepared the effect.
ChorusState& chorusState(Chorus& c)
{
    return static_cast<ChorusState&>(*c.getProcessingSharedState());
}

FlangerState& flangerState(Flanger& f)
{
    return static_cast<FlangerState&>(*f.getProcessingSharedState());
}

TEST(ChorusFlanger, LineLengthsAtTheRates)
{
    // The chorus lengths fit the rate times 0.068 rounded up: 44100 gives 2998.8, so 2999. The
    // flanger lengths fit 0.044 in the same way: 1940.4 becomes 1941, and 48000 gives 2112.
    const struct
    {
        float rate;
        std::int32_t chorus;
        std::int32_t flanger;
    } cases[] = {{44100.0f, 2999, 1941}, {48000.0f, 3265, 2112}, {96000.0f, 6529, 4224}}; // 96000 x 0.068 rounds up past 6528 in single precision
    for (const auto& c : cases)
    {
        EXPECT_EQ(Chorus::lineLength(c.rate), c.chorus) << c.rate;
        EXPECT_EQ(Flanger::lineLength(c.rate), c.flanger) << c.rate;

        Chorus chorus;
        BenchRig chorusRig(chorus, c.rate, 2, 64);
        ASSERT_EQ(chorusState(chorus).voices.size(), 2u);
        for (const ChorusVoices& v : chorusState(chorus).voices)
            for (const auto& line : v.lines)
            {
                // Stops the test on a missing line before the checks below dereference it.
                ASSERT_TRUE(line);
                EXPECT_EQ(line->length, c.chorus);
                EXPECT_EQ(line->capacity, c.chorus);
                EXPECT_EQ(line->buffer.size(), static_cast<std::size_t>(c.chorus));
            }
        Flanger flanger;
        BenchRig flangerRig(flanger, c.rate, 2, 64);
        ASSERT_EQ(flangerState(flanger).lines.size(), 2u);
        for (const auto& line : flangerState(flanger).lines)
            EXPECT_EQ(line->length, c.flanger);
        // The prototype never gets lines.
        EXPECT_TRUE(static_cast<FlangerState&>(*flanger.getPrototypeState()).lines.empty());
    }
}

TEST(Chorus, MixZeroPassesTheInput)
{
    Chorus c;
    c.setFloatParameter(Chorus::mixId(), 0.0f);
    BenchRig rig(c, 44100.0f, 2, 512);
    const Channels in = benchNoise(2, 4000, 1);
    // The comparison is exact, so the dry path may not be scaled or rounded when the mix is 0.
    EXPECT_EQ(rig.render(in, {}), in);
}

// A delay of 0 does not return the current sample: the read lands on the oldest one in the ring,
// so the echo comes a full line length later. The render is 3200 frames long to reach past frame
// 2999.
TEST(Chorus, AtDelayZeroTheFirstVoiceReadsAWholeLine)
{
    Chorus c;
    c.setFloatParameter(Chorus::delayTimeId(), 0.0f);
    c.setFloatParameter(Chorus::depthId(), 0.0f);
    BenchRig rig(c, 44100.0f, 1, 512);
    const Channels out = rig.render(impulse(1, 3200), {});
    EXPECT_FLOAT_EQ(out[0][0], 1.0f); // the dry signal at full level
    // The second voice: 4 ms = 176.4 frames, linearly interpolated.
    EXPECT_NEAR(out[0][176], 0.6f, 1e-3f);
    // 176.4 frames fall between two samples, so interpolation splits the impulse into 0.6 at frame
    // 176 and 0.4 at frame 177.
    EXPECT_NEAR(out[0][177], 0.4f, 1e-3f);
    // The first voice: the oldest sample of its 2999-frame line.
    EXPECT_NEAR(out[0][2999], 1.0f, 1e-6f);
    // Everything apart from the dry frame and the three echo frames is summed, so a stray repeat
    // or a third voice would show.
    double rest = 0.0;
    for (unsigned i = 1; i < 3200; ++i)
        if (i != 176 && i != 177 && i != 2999)
            rest += std::fabs(out[0][i]);
    EXPECT_LT(rest, 1e-4);
}

TEST(Chorus, VoiceLfosStartAQuarterCycleApartInStereoAndTogetherInMono)
{
    Chorus stereo;
    BenchRig stereoRig(stereo, 48000.0f, 2, 64);
    const auto& v = chorusState(stereo).voices;
    EXPECT_EQ(v[0].lfos[0]->phase, 0u);
    // The phase is a 32-bit fraction of a cycle, so 1u << 30 is a quarter. The second channel adds
    // a quarter and the second voice a half, which puts the second voice of the second channel at
    // three quarters.
    EXPECT_EQ(v[1].lfos[0]->phase, 1u << 30);
    EXPECT_EQ(v[0].lfos[1]->phase, 2u << 30);
    EXPECT_EQ(v[1].lfos[1]->phase, 3u << 30);
    EXPECT_EQ(v[0].lfos[0]->table, waveTables[2]);

    Chorus mono;
    BenchRig monoRig(mono, 48000.0f, 1, 64);
    EXPECT_EQ(chorusState(mono).voices[0].lfos[0]->phase, 0u);
    EXPECT_EQ(chorusState(mono).voices[0].lfos[1]->phase, 0u);

    // A new preparation restarts them from there.
    stereoRig.render(benchNoise(2, 500, 2), {});
    // Makes sure the render has moved the phase; otherwise the check after prepareTree would pass
    // without any restart.
    EXPECT_NE(v[1].lfos[0]->phase, 1u << 30);
    stereo.prepareTree(48000.0f, 64);
    // The state is fetched again instead of using the reference from above, so the check does not
    // depend on the voices staying in place through a preparation.
    EXPECT_EQ(chorusState(stereo).voices[1].lfos[0]->phase, 1u << 30);
}

TEST(Chorus, AClonesUsesTheVoicesOfItsSource)
{
    Chorus c;
    BenchRig rig(c, 48000.0f, 2, 512);
    rig.render(benchNoise(2, 700, 3), {});
    ScratchArena arena(1 << 16);
    ChorusState& source = chorusState(c);
    auto* clone = static_cast<ChorusState*>(source.clone(arena));
    ASSERT_NE(clone, nullptr);
    ASSERT_EQ(clone->voices.size(), 2u);
    for (std::size_t ch = 0; ch < 2; ++ch)
        for (std::size_t k = 0; k < 2; ++k)
        {
            // Pointers are compared, not contents: both states must hold the very same LFO and
            // line objects, so rendering through either moves both.
            EXPECT_EQ(clone->voices[ch].lfos[k].get(), source.voices[ch].lfos[k].get());
            EXPECT_EQ(clone->voices[ch].lines[k].get(), source.voices[ch].lines[k].get());
        }
    EXPECT_FLOAT_EQ(clone->depth, source.depth);
    // Reset empties the shared lines and leaves the LFOs.
    const std::uint32_t phase = source.voices[0].lfos[0]->phase;
    // The reset goes through the clone and its effect is read at the source. The noise rendered
    // earlier went through these lines, so finding only zeros shows that the shared buffers were
    // cleared.
    clone->reset();
    EXPECT_EQ(source.voices[0].lines[0]->position, 0);
    for (float s : source.voices[0].lines[0]->buffer)
        ASSERT_EQ(s, 0.0f);
    EXPECT_EQ(source.voices[0].lfos[0]->phase, phase);
    ElementState::destroyInArena(clone);
}

TEST(Flanger, FeedbackZeroAddsTheDelayedSignal)
{
    Flanger f;
    f.setFloatParameter(Flanger::depthId(), 0.0f);
    f.setFloatParameter(Flanger::delayTimeId(), 0.25f); // 5 ms: 240 frames at 48 kHz
    f.setFloatParameter(Flanger::mixId(), 0.5f);
    BenchRig rig(f, 48000.0f, 2, 512);
    const Channels in = impulse(2, 2000);
    const Channels out = rig.render(in, {});
    EXPECT_FLOAT_EQ(out[0][0], 1.0f);
    EXPECT_NEAR(out[0][240], 0.5f, 1e-3f);
    double rest = 0.0;
    // Frames 238 to 242 are left out because interpolation may spread the echo slightly around
    // frame 240. A second pass at frame 480 would fall into the sum.
    for (unsigned i = 1; i < 2000; ++i)
        if (i < 238 || i > 242)
            rest += std::fabs(out[0][i]);
    EXPECT_LT(rest, 1e-6) << "no repeats without feedback";
    // Both channels got the same impulse, so any difference would come from the effect treating
    // them differently.
    EXPECT_EQ(out[0], out[1]) << "every channel swept alike";
}

TEST(Flanger, FeedbackRepeatsTheDelay)
{
    Flanger f;
    f.setFloatParameter(Flanger::depthId(), 0.0f);
    f.setFloatParameter(Flanger::delayTimeId(), 0.25f);
    // Each trip round the line halves the signal: 1 at frame 240, 0.5 at 480 and 0.25 at 720.
    f.setFloatParameter(Flanger::feedbackId(), 0.5f);
    BenchRig rig(f, 48000.0f, 1, 512);
    const Channels out = rig.render(impulse(1, 1000), {});
    EXPECT_NEAR(out[0][240], 1.0f, 2e-3f);
    EXPECT_NEAR(out[0][480], 0.5f, 2e-3f);
    EXPECT_NEAR(out[0][720], 0.25f, 2e-3f);
}

TEST(Flanger, TailFollowsTheFeedback)
{
    const struct
    {
        float feedback;
        float delayTime;
        float rate;
        // Expected is -4.5 / log10(feedback) x delay time x rate, cut to whole frames: 0.5 gives
        // 14.9487 x 0.2 x 44100, so 131847. That is the time for the repeats to fall by 90 dB.
        // Feedback 0 has no tail, and -1 stands for endless, used for feedback 1, for NaN and for
        // results too large for 32 bits.
        std::int32_t frames;
    } cases[] = {
        {1.0f, 0.2f, 44100.0f, -1},
        {std::numeric_limits<float>::quiet_NaN(), 0.2f, 44100.0f, -1},
        {0.0f, 0.2f, 44100.0f, 0},
        {0.5f, 0.2f, 44100.0f, 131847},
        {0.9f, 1.0f, 48000.0f, static_cast<std::int32_t>(-4.5 / std::log10(static_cast<double>(0.9f)) * 48000.0)},
        {0.9999999f, 1.0f, 48000.0f, -1}, // past 2^31 frames
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(Flanger::tailFor(c.feedback, c.delayTime, c.rate), c.frames) << c.feedback;
        // NaN is tried only on the static calculation, not sent through the effect's parameter.
        if (std::isnan(c.feedback))
            continue;
        Flanger f;
        BenchRig rig(f, c.rate, 2, 64);
        EXPECT_EQ(f.getTailLength(), 0);
        f.setFloatParameter(Flanger::feedbackId(), c.feedback);
        f.setFloatParameter(Flanger::delayTimeId(), c.delayTime);
        // The tail is read after a short render and not straight after the setters, so it may be
        // brought up to date while audio is processed.
        rig.render(benchNoise(2, 64, 4), {});
        EXPECT_EQ(f.getTailLength(), c.frames) << c.feedback;
    }
}

TEST(Flanger, EndlessFeedbackKeepsProcessingThroughSilence)
{
    Flanger f;
    f.setFloatParameter(Flanger::feedbackId(), 1.0f);
    f.setFloatParameter(Flanger::depthId(), 0.0f);
    BenchRig rig(f, 44100.0f, 1, 512);
    rig.render(impulse(1, 512), {});
    const Channels out = rig.render(benchSilence(1, 44100), {}, true);
    double energy = 0.0;
    // Looks only at the last 4100 frames, more than 0.9 s after the impulse, where decaying
    // repeats would have had time to fade. At feedback 1 they must still be there.
    for (unsigned i = 40000; i < 44100; ++i)
        energy += out[0][i] * out[0][i];
    EXPECT_GT(energy, 1e-3) << "the repeats go on";
}

TEST(Flanger, AClonesSharesTheLinesAndCopiesTheLfo)
{
    Flanger f;
    BenchRig rig(f, 48000.0f, 2, 512);
    rig.render(benchNoise(2, 700, 5), {});
    ScratchArena arena(1 << 16);
    FlangerState& source = flangerState(f);
    auto* clone = static_cast<FlangerState*>(source.clone(arena));
    ASSERT_NE(clone, nullptr);
    ASSERT_EQ(clone->lines.size(), 2u);
    EXPECT_EQ(clone->lines[0].get(), source.lines[0].get());
    EXPECT_EQ(clone->lines[1].get(), source.lines[1].get());
    EXPECT_EQ(clone->lfo.phase, source.lfo.phase);
    EXPECT_EQ(clone->lfo.table, waveTables[2]);
    // Only the clone's phase is moved. If the LFO were shared, as it is in the chorus, the source
    // would move along and the next check would fail.
    clone->lfo.phase += 12345u;
    EXPECT_NE(clone->lfo.phase, source.lfo.phase) << "the LFO is the clone's own";
    const std::uint32_t phase = source.lfo.phase;
    clone->reset();
    // The position read here belongs to the line both states share, so a reset through the clone
    // rewinds the source as well, while the source's LFO keeps its phase.
    EXPECT_EQ(source.lines[1]->position, 0);
    EXPECT_EQ(source.lfo.phase, phase);
    ElementState::destroyInArena(clone);
}

} // namespace
