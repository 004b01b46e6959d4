/*
 * Plays loops of 88200 frames through a ZozuDozOscillator and checks where its voices read and how
 * long the loop becomes. A test builds a player over a file in its own Folder, sets parameters,
 * then starts a Voice and renders blocks from it. Tempo takes effect while rendering: a block can
 * rewrite the tempo and outputLength of the Loop that the player's voices share, and a running
 * voice then moves its position in proportion. The source lasts 2 seconds, 4 beats at its own
 * tempo of 120, and the expected places are worked out from that.
 */
#include "engine/events/EventTypes.h"
#include "engine/oscillators/sample/SamplePlayer.h"
#include "engine/synth/VoiceContext.h"
#include "SlicePlayerFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

using namespace zeq;
using namespace slicetest;
using VarizoZedavor::Loop;
using VarizoZedavor::LoopRenderer;
using VarizoZedavor::LoopTiming;

namespace
{

// A player over a loop with its meter given through a stored description.
void setMeter(ZozuDozOscillator& player, std::uint32_t bars, std::uint32_t beatsPerBar, std::uint32_t beatUnit)
{
    Loop& loop = *player.getLoop();
    LoopTiming timing = loop.timing;
    timing.bars = bars;
    // Cleared so that bars and beatsPerBar alone state the length in beats.
    timing.beats = 0;
    timing.beatsPerBar = beatsPerBar;
    timing.beatUnit = beatUnit;
    // The edited copy takes effect through setLoopData; the loop's present data and settings go
    // back in with it.
    loop.setLoopData(loop.data, timing, loop.settings);
}

} // namespace

TEST(ZozuDozVoices, AtTheLoopsOwnTempoEverySliceStartsAtItsSourceOffset)
{
    Folder folder;
    auto player = playerOf(folder.loop("own.wav", 88200));
    player->setIntParameter(ZozuDozOscillator::syncModeId(), 0);
    player->setFloatParameter(ZozuDozOscillator::tempoId(), player->getTempo());
    Voice voice(*player);
    voice.start();
    std::vector<float> out;
    // 345 blocks make 88320 frames, the first whole number of blocks that covers the loop's 88200,
    // so out can be indexed up to the end of the last slice.
    for (int b = 0; b < 88200 / 256 + 1; ++b)
        ASSERT_EQ(voice.render(256, &out), 256u);
    const Loop& loop = *player->getLoop();
    ASSERT_EQ(loop.outputLength, 88200u);
    ASSERT_FLOAT_EQ(loop.stretchRatio, 1.0f);
    const VarizoZedavor::LoopSource& source = loop.getSource();
    for (const VarizoZedavor::Slice& s : loop.slices)
    {
        EXPECT_EQ(s.outputPosition, s.start);
        // Past the fade-in and before the fade-out the slice is the source itself.
        for (std::uint32_t f = s.start + 16; f + s.gateOut < s.start + s.length; f += 97)
            ASSERT_NEAR(out[f], source.sampleAt(0, f), 1e-6) << f;
    }
}

TEST(ZozuDozVoices, TempoMultipliersScaleThePlaybackTempo)
{
    Folder folder;
    auto player = playerOf(folder.loop("fast.wav", 88200));
    player->setIntParameter(ZozuDozOscillator::syncModeId(), 0);
    player->setFloatParameter(ZozuDozOscillator::tempoId(), 100.0f);
    player->setFloatParameter(ZozuDozOscillator::tempoMultiplicatorId(), 2.0f);
    // The two multipliers together give a factor of 3, as in 2 x (1 + 0.5), and not their plain
    // product of 1: 100 becomes 300.
    player->setFloatParameter(ZozuDozOscillator::fineTempoMultiplicatorId(), 0.5f);
    Voice voice(*player);
    voice.start();
    voice.render(64);
    EXPECT_FLOAT_EQ(player->getLoop()->timing.tempo, 300.0f);
    EXPECT_EQ(player->getLoop()->outputLength, 35280u); // 88200 x 120 / 300
    EXPECT_EQ(voice.renderer().getLoopLength(), 35280u);
    // Synced to the host: its tempo, times the multipliers.
    player->setIntParameter(ZozuDozOscillator::syncModeId(), 1);
    // 60 x 3 = 180, and 88200 x 120 / 180 = 58800 frames. The voice is already running, so its
    // next block has to pick up both the new sync mode and the host tempo.
    voice.context.transport.tempo = 60.0f;
    voice.render(64);
    EXPECT_FLOAT_EQ(player->getLoop()->timing.tempo, 180.0f);
    EXPECT_EQ(player->getLoop()->outputLength, 58800u);
}

TEST(ZozuDozVoices, PositionModeFollowsTheHostSongPosition)
{
    struct Row
    {
        std::uint32_t bars, beatsPerBar, beatUnit;
        float multiplier;
        double host;
        double fraction; // of the output length
    };
    Folder folder;
    const std::string file = folder.loop("pos.wav", 88200);
    // The host position is in quarter notes and wraps at the loop's length: 9.5 in 4 leaves 1.5. A
    // multiplier of 2 halves that length to 2. A 6/8 bar is 3 quarters, leaving 0.5; a 7/8 bar is
    // 3.5 but counts as 3, which also leaves 0.5. Two bars of 4/4 make 8, leaving 1.5. A negative
    // position wraps upwards, so -1 in 4 is 3.
    for (const Row& r : {Row{1, 4, 4, 1.0f, 9.5, 1.5 / 4.0}, Row{1, 4, 4, 2.0f, 9.5, 1.5 / 2.0},
                         Row{1, 6, 8, 1.0f, 9.5, 0.5 / 3.0}, Row{1, 7, 8, 1.0f, 9.5, 0.5 / 3.0},
                         Row{2, 4, 4, 1.0f, 9.5, 1.5 / 8.0}, Row{1, 4, 4, 1.0f, -1.0, 3.0 / 4.0}})
    {
        // A new player for each row, so the meter set for one row does not carry into the next.
        auto player = playerOf(file);
        setMeter(*player, r.bars, r.beatsPerBar, r.beatUnit);
        player->setFloatParameter(ZozuDozOscillator::tempoMultiplicatorId(), r.multiplier);
        Voice voice(*player);
        voice.context.transport.tempo = 120.0f;
        voice.context.transport.songPosition = r.host;
        voice.start();
        voice.render(100);
        const std::uint32_t length = player->getLoop()->outputLength;
        ASSERT_GT(length, 0u);
        // The start place is cut to a whole frame, then the 100 rendered frames are added; the
        // modulo covers a start close to the loop's end.
        const auto expected =
            static_cast<std::uint32_t>(std::trunc(r.fraction * length) + 100) % length;
        EXPECT_NEAR(static_cast<double>(voice.renderer().getLoopPosition()), expected, 1.0)
            << r.beatsPerBar << "/" << r.beatUnit << " x" << r.multiplier << " at " << r.host;
        // Taken once: the next block plays on.
        voice.render(100);
        EXPECT_NEAR(static_cast<double>(voice.renderer().getLoopPosition()), (expected + 100) % length, 1.0);
        // A transport jump takes it again.
        voice.context.transport.positionChanged = 1;
        voice.context.transport.songPosition = 0.0;
        voice.render(100);
        EXPECT_EQ(voice.renderer().getLoopPosition(), 100u);
    }
}

TEST(ZozuDozVoices, WithoutABeatUnitPositionModePlaysFromTheVoiceStart)
{
    Folder folder;
    auto player = playerOf(folder.loop("nounit.wav", 88200));
    for (std::uint32_t unit : {0u, 4u})
    {
        // The song position of 2.5 must have no effect in either case, so after 128 frames the
        // voice stands at exactly 128.
        setMeter(*player, unit == 0 ? 1 : 0, 4, unit); // 4/0, or no bars: nothing to divide by
        Voice voice(*player);
        voice.context.transport.songPosition = 2.5;
        voice.start();
        EXPECT_EQ(voice.render(128), 128u);
        EXPECT_EQ(voice.renderer().getLoopPosition(), 128u) << unit;
    }
}

TEST(ZozuDozVoices, SampleStartMillisecondSeeksTheSameFraction)
{
    Folder folder;
    auto player = playerOf(folder.loop("start.wav", 88200));
    player->setIntParameter(ZozuDozOscillator::syncModeId(), 0);
    player->setFloatParameter(ZozuDozOscillator::tempoId(), 60.0f); // stretch 2
    // 500 ms is a quarter of the 2 second source. At stretch 2 the loop has 176400 frames, so the
    // voice belongs at 44100, plus the one frame rendered.
    player->setFloatParameter(SamplePlayer::sampleStartMillisecondId(), 500.0f);
    Voice voice(*player);
    voice.start();
    voice.render(1);
    // The loop was stretched at the first render: the place moved with it.
    EXPECT_NEAR(static_cast<double>(voice.renderer().getLoopPosition()), 176400.0 / 4.0 + 1.0, 2.0);
    // At the loop's own tempo, a quarter of the source is a quarter of the loop.
    auto own = playerOf(folder.loop("start-b.wav", 88200));
    own->setFloatParameter(SamplePlayer::sampleStartMillisecondId(), 500.0f);
    Voice plain(*own);
    plain.start();
    // Read before any render: start() alone has already placed the voice.
    EXPECT_EQ(plain.renderer().getLoopPosition(), 88200u / 4u);
}

TEST(ZozuDozVoices, AnySliceStartIsTakenModuloTheSliceCount)
{
    Folder folder;
    auto player = playerOf(folder.loop("wrap.wav", 88200));
    const Loop& loop = *player->getLoop();
    ASSERT_EQ(loop.slices.size(), 4u);
    player->setIntParameter(ZozuDozOscillator::syncModeId(), 0);
    // With 4 slices, -1 gives slice 3, -4 gives 0, the largest int gives 3 and the smallest gives
    // 0. The smallest is written as a subtraction because its digits alone do not fit an int.
    for (int start : {0, 3, 4, 7, -1, -4, 2147483647, -2147483647 - 1})
    {
        player->setIntParameter(ZozuDozOscillator::sliceStartId(), start);
        Voice voice(*player);
        voice.start();
        // The remainder of a negative number is negative or zero in C++, so 4 is added and the
        // remainder taken again.
        const std::size_t slice = static_cast<std::size_t>(((static_cast<std::int64_t>(start) % 4) + 4) % 4);
        EXPECT_EQ(voice.renderer().getLoopPosition(), loop.slices[slice].outputPosition) << start;
        EXPECT_EQ(voice.render(256), 256u);
    }
}

TEST(ZozuDozVoices, ASliceTaggedNotePlaysOneSliceAndEnds)
{
    Folder folder;
    auto player = playerOf(folder.loop("tag.wav", 88200));
    const Loop& loop = *player->getLoop();
    // Slice 2 exists and slice 9 does not. Unlike the slice start parameter, a tagged number is
    // not wrapped.
    for (std::int32_t n : {2, 9})
    {
        VoiceContext context(1 << 16);
        EngineEvent note = fromMidi(0, NoteOnEvent, -1, -1, 60, 127);
        note.noteKind = 3;
        note.writeAt<std::int32_t>(76, n);
        context.setUp(note, 0);
        Voice voice(*player);
        voice.context.setVoiceContext(&context);
        voice.start();
        std::vector<float> out;
        int blocks = 0;
        // The block limit keeps a voice that fails to end from hanging the test.
        while (!voice.state->isFinished() && blocks < 1000)
        {
            voice.render(256, &out);
            ++blocks;
        }
        voice.context.setVoiceContext(nullptr);
        ASSERT_TRUE(voice.state->isFinished()) << n;
        if (n >= 4)
        {
            // A slice that does not exist ends the voice within its first block.
            EXPECT_EQ(blocks, 1);
            continue;
        }
        const VarizoZedavor::Slice& s = loop.slices[n];
        const std::uint32_t gate = s.gateIn + s.gateBody + s.gateOut;
        // Output comes in whole blocks, so the gate is rounded up to a multiple of 256: a gate of
        // 1000 would give 1024 frames. The rest of the last block must be silent.
        EXPECT_EQ(out.size(), (gate + 255) / 256 * 256);
        EXPECT_NEAR(out[gate / 2], loop.getSource().sampleAt(0, s.start + gate / 2), 1e-6);
        for (std::size_t i = gate; i < out.size(); ++i)
            ASSERT_EQ(out[i], 0.0f) << i;
    }
}

TEST(ZozuDozVoices, PitchMovesTheReadingRatioNotTheTiming)
{
    Folder folder;
    auto player = playerOf(folder.loop("pitch.wav", 88200));
    player->setIntParameter(ZozuDozOscillator::syncModeId(), 0);
    // At the loop's own tempo there is no stretch, so a doubled reading speed can come from the
    // pitch alone.
    player->setFloatParameter(ZozuDozOscillator::tempoId(), player->getTempo());
    Voice voice(*player);
    voice.context.setTuningReference(880.0f);
    voice.start();
    voice.render(4096);
    // 12 semitones from the tuning reference: the slice playing reads two frames per frame.
    EXPECT_DOUBLE_EQ(voice.renderer().getRenderer(0).getPlayer().getPosition(), 8192.0);
    EXPECT_EQ(voice.renderer().getLoopPosition(), 4096u);
}

TEST(ZozuDozVoices, VoicesRewriteTheSharedTempoInTurnAndKeepTheirPlace)
{
    Folder folder;
    auto player = playerOf(folder.loop("two.wav", 88200));
    player->setIntParameter(ZozuDozOscillator::syncModeId(), 1);
    Voice a(*player);
    a.context.transport.tempo = 120.0f;
    a.start();
    for (int b = 0; b < 100; ++b)
        a.render(220); // 22000 frames in
    ASSERT_EQ(a.renderer().getLoopPosition(), 22000u);
    // Set while A is running: it reaches B, which starts afterwards, while A goes on at a factor
    // of 1.
    player->setFloatParameter(ZozuDozOscillator::tempoMultiplicatorId(), 2.0f);
    Voice b(*player);
    b.context.transport.tempo = 120.0f;
    b.start();
    b.render(100);
    EXPECT_FLOAT_EQ(player->getLoop()->timing.tempo, 240.0f);
    EXPECT_EQ(player->getLoop()->outputLength, 44100u);
    // A's next block puts its own tempo back and keeps a quarter of the way in.
    a.render(1);
    EXPECT_FLOAT_EQ(player->getLoop()->timing.tempo, 120.0f);
    EXPECT_NEAR(static_cast<double>(a.renderer().getLoopPosition()), 22001.0, 2.0);
    // A's block doubled the loop's length and B's halves it again, so B's place goes from 100 to
    // 200 and back to 100 before its one new frame. The tolerance leaves room for rounding in
    // these moves.
    b.render(1);
    EXPECT_NEAR(static_cast<double>(b.renderer().getLoopPosition()), 101.0, 2.0);
    // The monitored position follows the voice started last only.
    EXPECT_EQ(player->getMonitoredPosition(), 0.0);
}
