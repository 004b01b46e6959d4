/*
 * Covers the shared length, tail and tempo calculations and the three delays tested beside them: a
 * plain one, a stereo one with separate left and right times, and one whose repeats travel round
 * the speakers. Most tests set parameters, build a BenchRig at 1000 Hz so that 0.01 s is ten
 * samples, send an impulse and look for echoes at exact frames. Routing is driven by tables with
 * one entry per bus channel. Clone tests check that a copied state shares its delay lines, and one
 * of them also renders with the copy.
 */
#include "engine/effects/delay/FilteredDelaySteps.h"
#include "engine/effects/delay/PingPongDelay.h"
#include "engine/effects/delay/SimpleDelay.h"
#include "engine/effects/delay/StereoDelay.h"

#include "support/effectbench/EffectBench.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

using namespace zeq;
using namespace zeqtest;

namespace
{

Channels impulseOn(unsigned channels, unsigned channel, unsigned frames)
{
    Channels in = benchSilence(channels, frames);
    in[channel][0] = 1.0f;
    return in;
}

TEST(FilteredDelaySteps, LengthsAndTails)
{
    // Ten seconds of samples plus 2.
    EXPECT_EQ(filteredDelayCapacity(44100.0f), 441002);
    // The length is the whole part of the delay plus 2, held to the capacity: 100.7 gives 102, and
    // 1e9 gives 441002.
    EXPECT_EQ(filteredDelayLength(0.0, 441002), 2);
    EXPECT_EQ(filteredDelayLength(35280.0, 441002), 35282);
    EXPECT_EQ(filteredDelayLength(100.7, 441002), 102);
    EXPECT_EQ(filteredDelayLength(1e9, 441002), 441002);
    // The tail is the time the repeats take to fall by 90 dB, and -1 once that passes a limit. The
    // cases close in on ten seconds: feedback 0.9 needs 98.3 repeats, which is 9.83 s at 0.1 s and
    // still finite, but 10.03 s at 0.102 s. Without feedback a single delay remains.
    struct Tail
    {
        double seconds;
        float feedback;
        std::int32_t frames;
    };
    const Tail tails[] = {{0.5, 1.0f, -1},
                          {0.5, 0.0f, 24000},
                          {0.5, 0.5f, static_cast<std::int32_t>(std::trunc(0.5 * (-4.5 / std::log10(0.5)) * 48000.0))},
                          {1.0, 0.5f, -1}, // 14.95 s of repeats
                          {0.102, 0.9f, -1},
                          {0.1, 0.9f, static_cast<std::int32_t>(std::trunc(0.1 * (-4.5 / std::log10(double(0.9f))) * 48000.0))}};
    for (const Tail& t : tails)
        EXPECT_EQ(filteredDelayTail(t.seconds, t.feedback, 48000.0f), t.frames) << t.seconds << " " << t.feedback;
    EXPECT_NEAR(0.5 * (-4.5 / std::log10(0.5)), 7.474338, 1e-6);
    // One and a half beats at 120 BPM, just under 0.75 s in single precision. The next line asks
    // for 20 s and is held to the maximum of 10.
    EXPECT_FLOAT_EQ(filteredDelaySeconds(1.5f, true, 120.0f, 10.0f), 0.74999994f);
    EXPECT_EQ(filteredDelaySeconds(40.0f, true, 120.0f, 10.0f), 10.0f);
}

TEST(SimpleDelay, NoDelayReadsTheSampleWrittenTwoFramesEarlier)
{
    SimpleDelay d;
    d.setFloatParameter(SimpleDelay::delayTimeId(), 0.0f);
    BenchRig rig(d, 1000.0f, 1, 16);
    const Channels in = benchNoise(1, 100, 1);
    const Channels out = rig.render(in, {});
    // Starts at 2, since the first two outputs read the line before any input has arrived.
    for (unsigned i = 2; i < 100; ++i)
        ASSERT_EQ(out[0][i], in[0][i - 2]) << i;
}

TEST(SimpleDelay, EchoesRepeatByTheFeedbackAndDieWhenTheWholeDelayChanges)
{
    SimpleDelay d;
    d.setFloatParameter(SimpleDelay::delayTimeId(), 0.01f); // 10 samples at 1000 Hz
    d.setFloatParameter(SimpleDelay::feedbackId(), 0.5f);
    BenchRig rig(d, 1000.0f, 2, 8);
    Channels out = rig.render(impulseOn(2, 1, 40), {});
    EXPECT_NEAR(out[1][10], 1.0f, 1e-6f);
    EXPECT_NEAR(out[1][20], 0.5f, 1e-6f);
    EXPECT_NEAR(out[1][30], 0.25f, 1e-6f);
    EXPECT_EQ(out[0][10], 0.0f);
    // A change inside the same whole sample keeps the echoes in flight...
    d.setFloatParameter(SimpleDelay::delayTimeId(), 0.0104f);
    out = rig.render(benchSilence(2, 4), {});
    // The echoes still due are 0.125 at frame 40 and 0.0625 at frame 50, counted from the impulse.
    // The two silent renders cover frames 40 to 53, so their sum must stay well above 0.05.
    const float kept = std::fabs(out[1][0]) + std::fabs(out[1][1]) + std::fabs(out[1][2]) + std::fabs(out[1][3]);
    out = rig.render(benchSilence(2, 10), {});
    float later = 0.0f;
    for (float v : out[1])
        later += std::fabs(v);
    EXPECT_GT(kept + later, 0.05f);
    // ...a change of the whole sample empties the line.
    d.setFloatParameter(SimpleDelay::delayTimeId(), 0.02f);
    // Sixty frames are three times the new delay, so anything left in the line would have come
    // out.
    out = rig.render(benchSilence(2, 60), {});
    for (float v : out[1])
        ASSERT_EQ(v, 0.0f);
}

TEST(SimpleDelay, FilterOnlyInTheRepeats)
{
    SimpleDelay d;
    d.setFloatParameter(SimpleDelay::delayTimeId(), 0.01f);
    // Feedback 1 repeats without loss, so a second echo below 0.9 can only be the work of the
    // filter.
    d.setFloatParameter(SimpleDelay::feedbackId(), 1.0f);
    d.setFloatParameter(SimpleDelay::cutoffId(), -0.9f);
    BenchRig rig(d, 1000.0f, 1, 64);
    const Channels out = rig.render(impulseOn(1, 0, 40), {});
    EXPECT_EQ(out[0][10], 1.0f); // the first echo is unfiltered
    EXPECT_LT(std::fabs(out[0][20]), 0.9f); // the repeat passed the low-pass
    EXPECT_EQ(d.getTailLength(), -1);
}

TEST(SimpleDelay, SyncSwitchSnapsAndReturns)
{
    SimpleDelay d;
    d.setBoolParameter(ProcessingElement::syncToHostId(), true);
    EXPECT_FLOAT_EQ(d.getFloatParameter(SimpleDelay::delayTimeId()), 1.5f);
    d.setBoolParameter(ProcessingElement::syncToHostId(), false);
    // Returning does not restore the time from before the switch but converts the snapped 1.5
    // beats, with the same result as filteredDelaySeconds above.
    EXPECT_NEAR(d.getFloatParameter(SimpleDelay::delayTimeId()), 0.74999994f, 1e-7f);
}

TEST(SimpleDelay, CloneSharesTheLines)
{
    SimpleDelay d;
    BenchRig rig(d, 8000.0f, 2, 64);
    ScratchArena arena(4096);
    auto* copy = static_cast<SimpleDelayState*>(d.getSharedState()->clone(arena));
    // Stops the test before a null copy is used. The lines are then compared by address, since
    // equal contents would not show that they are shared.
    ASSERT_NE(copy, nullptr);
    auto& own = static_cast<SimpleDelayState&>(*d.getSharedState());
    ASSERT_EQ(copy->lines.size(), 2u);
    EXPECT_EQ(copy->lines[0].get(), own.lines[0].get());
    EXPECT_EQ(copy->mix, own.mix);
    ElementState::destroyInArena(copy);
}

// Weights of each bus channel in the left and right line inputs, and what each output channel
// takes: 'L' the left echo, 'R' the right, 'C' their mean, '-' nothing (unchanged).
struct StereoLayout
{
    // Both weight lists and the output string need exactly this many entries; the test indexes
    // them without a check.
    unsigned channels;
    std::vector<float> left;
    std::vector<float> right;
    const char* outputs;
};

TEST(StereoDelay, RoutingTables)
{
    // Take an impulse on channel 2 of six: it enters both lines with 0.25, so the left side sounds
    // 0.25 at frame 12 and the right side 0.25 at frame 22, while channel 2 itself takes the mean
    // and gets 0.125 at each. Channel 3 has weight 0 in both lines and only passes its own input.
    const StereoLayout layouts[] = {
        {1, {1}, {1}, "C"},
        {2, {1, 0}, {0, 1}, "LR"},
        {4, {0.5f, 0, 0.5f, 0}, {0, 0.5f, 0, 0.5f}, "LRLR"},
        {6, {0.5f, 0, 0.25f, 0, 0.5f, 0}, {0, 0.5f, 0.25f, 0, 0, 0.5f}, "LRC-LR"},
        {7, {0.5f, 0, 0.25f, 0, 0.5f, 0, 0.25f}, {0, 0.5f, 0.25f, 0, 0, 0.5f, 0.25f}, "LRC-LRC"},
        {8, {0.25f, 0, 0.25f, 0, 0.25f, 0, 0.25f, 0}, {0, 0.25f, 0.25f, 0, 0, 0.25f, 0, 0.25f}, "LRC-LRLR"},
        {12, {0.25f, 0, 0.25f, 0, 0, 0.25f, 0, 0, 0.25f, 0, 0, 0}, {0, 0.25f, 0.25f, 0, 0, 0, 0.25f, 0, 0, 0.25f, 0, 0},
         "LRC--LR-LR--"},
    };
    const unsigned leftAt = 12, rightAt = 22; // 10 and 20 samples: lines of 12 and 22
    for (const StereoLayout& layout : layouts)
        for (unsigned from = 0; from < layout.channels; ++from)
        {
            StereoDelay d;
            d.setFloatParameter(StereoDelay::leftDelayTimeId(), 0.01f);
            d.setFloatParameter(StereoDelay::rightDelayTimeId(), 0.02f);
            BenchRig rig(d, 1000.0f, layout.channels, 64);
            // Repeats of the left line would fall at 24 and 36, clear of the frames checked below.
            const Channels out = rig.render(impulseOn(layout.channels, from, 40), {});
            for (unsigned o = 0; o < layout.channels; ++o)
            {
                const char kind = layout.outputs[o];
                const float l = layout.left[from], r = layout.right[from];
                const float atLeft = kind == 'L' ? l : kind == 'C' ? l * 0.5f : 0.0f;
                const float atRight = kind == 'R' ? r : kind == 'C' ? r * 0.5f : 0.0f;
                // A channel without an echo keeps its own input, so the impulse shows up at frame
                // 0 only where it was sent.
                const float atZero = kind == '-' && o == from ? 1.0f : 0.0f;
                const std::string where = std::to_string(layout.channels) + " channels, in " + std::to_string(from) +
                                          ", out " + std::to_string(o);
                EXPECT_NEAR(out[o][0], atZero, 1e-7f) << where;
                EXPECT_NEAR(out[o][leftAt], atLeft + (leftAt == rightAt ? atRight : 0.0f), 1e-7f) << where;
                EXPECT_NEAR(out[o][rightAt], atRight, 1e-7f) << where;
            }
        }
}

TEST(StereoDelay, UnlistedLayoutsPassUnchangedAndTailFollowsTheLongerTime)
{
    StereoDelay d;
    BenchRig rig(d, 8000.0f, 3, 64);
    const Channels in = benchNoise(3, 500, 2);
    EXPECT_EQ(rig.render(in, {}), in);
    d.setFloatParameter(StereoDelay::feedbackId(), 0.0f);
    EXPECT_EQ(d.getTailLength(), 6400); // 0.8 s, the left time
    d.setFloatParameter(StereoDelay::rightDelayTimeId(), 1.2f);
    // Now the right time is the longer one: 1.2 s at 8 kHz.
    EXPECT_EQ(d.getTailLength(), 9600);
    d.setBoolParameter(ProcessingElement::syncToHostId(), true);
    // At 120 BPM the times are 1.6 and 2.4 beats, which snap to 1.5 and 2.
    EXPECT_FLOAT_EQ(d.getFloatParameter(StereoDelay::leftDelayTimeId()), 1.5f);
    EXPECT_FLOAT_EQ(d.getFloatParameter(StereoDelay::rightDelayTimeId()), 2.0f);
}

TEST(StereoDelay, CloneSharesBothLines)
{
    StereoDelay d;
    d.setFloatParameter(StereoDelay::feedbackId(), 0.3f);
    BenchRig rig(d, 8000.0f, 2, 64);
    ScratchArena arena(4096);
    auto& own = static_cast<StereoDelayState&>(*d.getSharedState());
    auto* copy = static_cast<StereoDelayState*>(own.clone(arena));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->lines[0].get(), own.lines[0].get());
    EXPECT_EQ(copy->lines[1].get(), own.lines[1].get());
    EXPECT_EQ(copy->feedback, 0.3f);
    EXPECT_EQ(copy->leftDelayTime, own.leftDelayTime);
    ElementState::destroyInArena(copy);
}

TEST(PingPongDelay, StereoAlternatesWithFullSpread)
{
    PingPongDelay d;
    d.setFloatParameter(PingPongDelay::delayTimeId(), 0.01f); // a line of 12 at 1000 Hz
    BenchRig rig(d, 1000.0f, 2, 16);
    const Channels out = rig.render(impulseOn(2, 1, 80), {});
    // One row per echo, left then right. The impulse enters on the right, yet the first echo
    // sounds on the left, so the starting side comes from the spread and not from the input
    // channel. Each later echo changes sides at half the level.
    const float expected[6][2] = {{1, 0}, {0, 0.5f}, {0.25f, 0}, {0, 0.125f}, {0.0625f, 0}, {0, 0.03125f}};
    for (unsigned e = 0; e < 6; ++e)
    {
        EXPECT_NEAR(out[0][12 * (e + 1)], expected[e][0], 1e-7f) << e;
        EXPECT_NEAR(out[1][12 * (e + 1)], expected[e][1], 1e-7f) << e;
    }
    EXPECT_EQ(out[0][0], 0.0f);
    EXPECT_EQ(out[1][0], 0.0f);
}

TEST(PingPongDelay, RepeatsGoRoundTheSpeakers)
{
    struct Round
    {
        unsigned channels;
        float spread;
        std::vector<unsigned> sequence; // the channel each echo sounds on
    };
    // Spread -1 starts the round on channel 0 and +1 on channel 1, in mirrored order. The last
    // entry repeats the first where the circle closes: on six channels five echoes pass before
    // channel 0 returns, and channel 3 is never reached.
    const Round rounds[] = {
        {1, -1.0f, {0, 0, 0}},
        {4, -1.0f, {0, 2, 3, 1, 0}},
        {4, 1.0f, {1, 3, 2, 0, 1}},
        {6, -1.0f, {0, 4, 5, 1, 2, 0}},
        {6, 1.0f, {1, 5, 4, 0, 2, 1}},
        {8, -1.0f, {0, 6, 4, 5, 7, 1, 2, 0}},
        {8, 1.0f, {1, 7, 5, 4, 6, 0, 2, 1}},
    };
    for (const Round& r : rounds)
    {
        PingPongDelay d;
        d.setFloatParameter(PingPongDelay::delayTimeId(), 0.01f);
        // Keeps each echo at full height, so every step can be compared with 1.
        d.setFloatParameter(PingPongDelay::feedbackId(), 1.0f);
        d.setFloatParameter(PingPongDelay::spreadId(), r.spread);
        BenchRig rig(d, 1000.0f, r.channels, 32);
        // Nine delay lengths leave room for the longest sequence, whose eighth echo falls on frame
        // 96.
        const Channels out = rig.render(impulseOn(r.channels, 0, 12 * 9), {});
        for (std::size_t e = 0; e < r.sequence.size(); ++e)
            for (unsigned c = 0; c < r.channels; ++c)
                EXPECT_NEAR(out[c][12 * (e + 1)], c == r.sequence[e] ? 1.0f : 0.0f, 1e-6f)
                    << r.channels << " channels, spread " << r.spread << ", echo " << e << ", channel " << c;
    }
}

TEST(PingPongDelay, SpreadGains)
{
    std::array<float, 12> g{};
    ASSERT_TRUE(PingPongDelay::spreadGains(4, 0.5f, g));
    // An even share is 0.25 for four channels. Spread 0.5 moves the right one halfway to 1, 0.25 +
    // 0.5 * 0.75 = 0.625, and halves the others to 0.125.
    EXPECT_FLOAT_EQ(g[1], 0.625f);
    EXPECT_FLOAT_EQ(g[0], 0.125f);
    ASSERT_TRUE(PingPongDelay::spreadGains(6, -0.5f, g));
    // Six channels share among five, so the even share is 0.2: the left one rises to 0.6, the
    // right one drops to 0.1, and channel 3 gets nothing.
    EXPECT_FLOAT_EQ(g[0], 0.6f);
    EXPECT_FLOAT_EQ(g[1], 0.1f);
    EXPECT_EQ(g[3], 0.0f);
    ASSERT_TRUE(PingPongDelay::spreadGains(8, 0.0f, g));
    EXPECT_FLOAT_EQ(g[1], 0.1428f);
    // 0.1428 is a rounded seventh, so the other six divide the remainder to keep the sum at 1.
    EXPECT_FLOAT_EQ(g[7], (1.0f - 0.1428f) / 6.0f);
    EXPECT_EQ(g[3], 0.0f);
    EXPECT_FALSE(PingPongDelay::spreadGains(5, 0.0f, g));
}

TEST(PingPongDelay, SevenAndTwelveChannelsAndOtherCountsPassThrough)
{
    for (unsigned width : {3u, 5u, 7u, 12u})
    {
        PingPongDelay d;
        d.setFloatParameter(PingPongDelay::mixId(), 0.5f);
        BenchRig rig(d, 8000.0f, width, 64);
        const Channels in = benchNoise(width, 2000, width);
        // Exact equality at mix 0.5 shows that not even the dry gain is applied.
        EXPECT_EQ(rig.render(in, {}), in) << width;
    }
}

TEST(PingPongDelay, CloneSharesTheLineAndRenders)
{
    PingPongDelay d;
    d.setFloatParameter(PingPongDelay::delayTimeId(), 0.01f);
    BenchRig rig(d, 1000.0f, 2, 16);
    ScratchArena arena(4096);
    auto* copy = static_cast<PingPongDelayState*>(d.getSharedState()->clone(arena));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->line.get(), static_cast<PingPongDelayState&>(*d.getSharedState()).line.get());
    rig.useState(copy);
    const Channels out = rig.render(impulseOn(2, 0, 40), {});
    EXPECT_NEAR(out[0][12], 1.0f, 1e-7f);
    // The rig has to let go of the copy before it is destroyed on the next line.
    rig.useState(nullptr);
    ElementState::destroyInArena(copy);
    // A state without a line passes its audio.
    PingPongDelayState bare(&d);
    rig.useState(&bare);
    const Channels in = benchNoise(2, 100, 3);
    EXPECT_EQ(rig.render(in, {}), in);
    // The bare state is destroyed before the rig, which was declared earlier, so the rig must not
    // keep pointing to it.
    rig.useState(nullptr);
}

TEST(PingPongDelay, Tail)
{
    PingPongDelay d;
    BenchRig rig(d, 48000.0f, 2, 64);
    d.setFloatParameter(PingPongDelay::feedbackId(), 0.0f);
    EXPECT_EQ(d.getTailLength(), static_cast<std::int32_t>(std::trunc(double(0.1f) * 48000.0)));
    d.setFloatParameter(PingPongDelay::feedbackId(), 1.0f);
    EXPECT_EQ(d.getTailLength(), -1);
    d.setFloatParameter(PingPongDelay::feedbackId(), 0.5f);
    // Feedback 0.5 at 1 s takes 14.95 s to fade, beyond the ten-second limit, so the tail is -1
    // although the repeats do decay.
    d.setFloatParameter(PingPongDelay::delayTimeId(), 1.0f);
    EXPECT_EQ(d.getTailLength(), -1);
}

} // namespace
