/*
 * Feeds made-up host positions to HostTransport::update() and checks the TransportInfo it fills
 * in: tempo, metre, position in the bar, distance to the next beat and bar, loop points and the
 * jump flag. The transport remembers between calls where the song should be next, so the calls of
 * the discontinuity test form one sequence and cannot be reordered. The other tests start from a
 * new transport, which keeps that memory out of their results.
 */
#include "host/plugin/HostTransport.h"

#include <gtest/gtest.h>

#include <cmath>

using juce::AudioPlayHead;
using zeq::HostTransport;
using zeq::TransportInfo;

namespace
{
// Leaves the bar start and the loop points unset, so a test that needs them adds them to the
// returned position.
AudioPlayHead::PositionInfo playingAt(double ppq, double bpm = 120.0)
{
    AudioPlayHead::PositionInfo p;
    p.setIsPlaying(true);
    p.setPpqPosition(ppq);
    p.setBpm(bpm);
    p.setTimeSignature(AudioPlayHead::TimeSignature{4, 4});
    return p;
}
} // namespace

TEST(HostTransport, NoPositionKeepsTransport)
{
    HostTransport h;
    TransportInfo t;
    // A tempo of 99 is not the default of 120, so finding it afterwards shows that update() left
    // the record alone when given no position.
    t.tempo = 99.0f;
    EXPECT_FALSE(h.update({}, 48000.0, false, 512, t));
    EXPECT_EQ(t.tempo, 99.0f);
}

TEST(HostTransport, MissingFieldsGiveDefaultsAndBarFromModulo)
{
    HostTransport h;
    TransportInfo t;
    AudioPlayHead::PositionInfo p;
    // Only the position is given. 6.5 modulo the default bar of 4 beats is 2.5, and the play state
    // reads 0 because a new PositionInfo is not playing.
    p.setPpqPosition(6.5);
    ASSERT_TRUE(h.update(p, 48000.0, true, 512, t));
    EXPECT_EQ(t.tempo, 120.0f);
    EXPECT_EQ(t.timeSigNumerator, 4u);
    EXPECT_EQ(t.timeSigDenominator, 4u);
    EXPECT_DOUBLE_EQ(t.songPosition, 6.5);
    EXPECT_DOUBLE_EQ(t.playPosition, 6.5);
    EXPECT_DOUBLE_EQ(t.positionInBar, 2.5);
    EXPECT_EQ(t.playState, 0);
    EXPECT_EQ(t.offline, 1);
    // 0.5 beat to the next beat, 1.5 beats to the next bar, 24000 samples a beat.
    EXPECT_DOUBLE_EQ(t.samplesToNextBeat, 12000.0);
    EXPECT_DOUBLE_EQ(t.samplesToNextBar, 36000.0);
}

TEST(HostTransport, BarStartFromHostWhenPositive)
{
    HostTransport h;
    TransportInfo t;
    auto p = playingAt(9.0);
    p.setTimeSignature(AudioPlayHead::TimeSignature{3, 4});
    // 9.0 - 7.5 is 1.5, whereas 9.0 modulo 3 would be 0, so the result shows that the host's bar
    // start was used.
    p.setPpqPositionOfLastBarStart(7.5);
    h.update(p, 44100.0, false, 64, t);
    EXPECT_DOUBLE_EQ(t.positionInBar, 1.5);
    // Taken literally, a bar start of 0 would give 9.0 beats into the bar.
    p.setPpqPositionOfLastBarStart(0.0); // not positive: modulo the 3-beat bar
    h.update(p, 44100.0, false, 64, t);
    EXPECT_DOUBLE_EQ(t.positionInBar, 0.0);
}

TEST(HostTransport, DiscontinuityOnFirstBlockAndJumpsOnly)
{
    HostTransport h;
    TransportInfo t;
    const double rate = 48000.0;
    const uint32_t frames = 480; // 0.01 s = 0.02 beats at 120 BPM
    h.update(playingAt(0.0), rate, false, frames, t);
    // Only the lowest bit is tested, so other bits of positionChanged may be set without failing
    // these checks.
    EXPECT_EQ(t.positionChanged & 1, 1) << "first block";
    h.update(playingAt(0.02), rate, false, frames, t);
    EXPECT_EQ(t.positionChanged & 1, 0) << "advanced by exactly one block";
    EXPECT_NEAR(h.expectedSongPosition(), 0.04, 1e-12);
    // The expected position is 0.04, so 0.9 is 0.86 beats off and still under the limit of one
    // beat. The next expected position then follows from 0.9 and becomes 0.92.
    h.update(playingAt(0.9), rate, false, frames, t);
    EXPECT_EQ(t.positionChanged & 1, 0) << "less than a beat off";
    // 2.5 is 1.58 beats away from the expected 0.92.
    h.update(playingAt(2.5), rate, false, frames, t);
    EXPECT_EQ(t.positionChanged & 1, 1) << "jump of more than a beat";
    // 2.52 is exactly where the song should be (2.5 + 0.02), so the flag can come only from the
    // change of play state.
    auto stopped = playingAt(2.52);
    stopped.setIsPlaying(false);
    h.update(stopped, rate, false, frames, t);
    EXPECT_EQ(t.positionChanged & 1, 1) << "play state changed";
    // A stopped transport does not advance; a playing one would now expect 2.54.
    EXPECT_DOUBLE_EQ(h.expectedSongPosition(), 2.52);
}

TEST(HostTransport, LoopPointsCopied)
{
    HostTransport h;
    TransportInfo t;
    auto p = playingAt(1.0);
    p.setIsLooping(true);
    p.setLoopPoints(AudioPlayHead::LoopPoints{4.0, 12.0});
    h.update(p, 48000.0, false, 64, t);
    EXPECT_EQ(t.looping, 1);
    EXPECT_DOUBLE_EQ(t.loopStart, 4.0);
    EXPECT_DOUBLE_EQ(t.loopEnd, 12.0);
}

TEST(HostTransport, UnusableHostValuesFallBackInsteadOfDividing)
{
    struct Case
    {
        const char* what;
        double bpm;
        int num, den;
        double rate;
    };
    // Each row spoils one input and keeps the others usable, so a failure points to the fallback
    // for that input.
    const Case cases[] = {
        {"zero tempo", 0.0, 4, 4, 48000.0},         {"negative tempo", -10.0, 4, 4, 48000.0},
        {"nan tempo", std::nan(""), 4, 4, 48000.0}, {"zero denominator", 100.0, 3, 0, 48000.0},
        {"zero numerator", 100.0, 0, 8, 48000.0},   {"zero rate", 100.0, 4, 4, 0.0},
    };
    for (const auto& c : cases)
    {
        HostTransport h;
        TransportInfo t;
        auto p = playingAt(5.25, c.bpm);
        p.setTimeSignature(AudioPlayHead::TimeSignature{c.num, c.den});
        h.update(p, c.rate, false, 512, t);
        // The checks ask only for positive and finite results; they do not fix which fallback
        // values are chosen.
        EXPECT_GT(t.tempo, 0.0f) << c.what;
        EXPECT_GT(t.timeSigDenominator, 0u) << c.what;
        EXPECT_GT(t.timeSigNumerator, 0u) << c.what;
        EXPECT_TRUE(std::isfinite(t.positionInBar)) << c.what;
        EXPECT_TRUE(std::isfinite(t.samplesToNextBeat)) << c.what;
        EXPECT_TRUE(std::isfinite(t.samplesToNextBar)) << c.what;
        EXPECT_TRUE(std::isfinite(h.expectedSongPosition())) << c.what;
    }
}
