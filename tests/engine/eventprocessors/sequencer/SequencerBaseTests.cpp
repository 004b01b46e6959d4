/*
 * Drives a sequencer base class block by block through a scripted transport and checks when it
 * starts, stops, relocates and plays. A probe subclass logs the hooks the base calls, together
 * with the position held at that moment, while the harness returns the event list of the block. A
 * test fills in a block script, runs it, and compares the probe's log with the expected sample
 * offsets and beat positions. Several tests run more than one block on the same probe, so the
 * order of the runs matters and the logs add up unless cleared.
 */
#include "TransportHarness.h"

#include "engine/elements/Element.h"
#include "engine/eventprocessors/sequencer/SequencerBase.h"
#include "engine/events/EventTypes.h"
#include "engine/parameters/ParameterInfo.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace zeq;
using zeqtest::BlockScript;
using zeqtest::TransportHarness;

namespace
{

namespace ev = sequencerevents;

// A sequencer that records what the base asks of it and, when told, strikes a note at the start
// of every span it plays.
class ProbeSequencer : public SequencerBase
{
public:
    ProbeSequencer() : SequencerBase(String("ProbeSequencer"), String("Probe")) {}

    // One stretch the base asked for: its length, its first frame within the block, and the beat
    // position at that first frame.
    struct Span
    {
        unsigned frames;
        unsigned offset;
        double position;
    };

    // The sequence calls give fixed answers or do nothing, apart from the selected index, which
    // the selection test reads back.
    unsigned getNumSequences() override { return 2; }
    String getSequenceName(unsigned) override { return String("s"); }
    void setSequenceName(unsigned, const String&) override {}
    double getSequenceLength(unsigned) override { return 4.0; }
    bool isSequenceEmpty(unsigned) override { return false; }
    int getCurrentSequence() override { return selected; }
    void writeSequenceXml(unsigned, tinyxml2::XMLElement&) override {}
    void readSequenceXml(unsigned, const tinyxml2::XMLElement&) override {}
    void clearSequence(unsigned) override {}
    void selectSequence(int index) override { selected = index; }
    void storeSnapshot(RenderContext&, const EngineEvent&) override { ++snapshots; }
    void restoreSnapshot() override {}
    void copySequence() override {}
    void pasteSequence() override {}
    void clearCurrentSequence() override {}
    bool exportMidiFile(const Path&, float, int, int) override { return false; }

    void onStart(RenderContext&, const EngineEvent&, int restart) override { starts.push_back(restart); }
    void onStop() override { ++stops; }
    // Reads the position inside the call, so these tests also require the base to have moved to
    // the new position before it calls locate.
    void locate(EngineEventList&, std::uint64_t time) override { locates.push_back({time, getPosition()}); }
    void beginBlock(RenderContext&, unsigned) override { ++begins; }
    void endBlock() override { ++ends; }
    // Strikes at most one note for each time strikeNote is set. No note-off is ever sent from
    // here, so an ending note seen in a test comes from the base.
    void playSpan(RenderContext&, EngineEventList& list, unsigned frames, unsigned offset) override
    {
        spans.push_back({frames, offset, getPosition()});
        if (strikeNote >= 0)
        {
            EngineEvent e = makeEvent(NoteOnEvent, offset);
            e.data1 = strikeNote;
            e.data2 = 100;
            list.push_back(e);
            strikeNote = -1;
        }
    }
    void recordSpan(RenderContext&, EngineEventList&, unsigned frames, unsigned offset) override
    {
        recorded.push_back({frames, offset, getPosition()});
    }

    struct Located
    {
        std::uint64_t time;
        double position;
    };
    std::vector<int> starts;
    int stops = 0;
    int begins = 0;
    int ends = 0;
    int snapshots = 0;
    int selected = 0;
    int strikeNote = -1;
    std::vector<Span> spans;
    std::vector<Span> recorded;
    std::vector<Located> locates;
};

// Returns copies in list order, so the result stays valid when the argument is a temporary, such
// as the list straight from h.run.
std::vector<EngineEvent> ofType(const std::vector<EngineEvent>& list, std::int32_t type)
{
    std::vector<EngineEvent> out;
    for (const EngineEvent& e : list)
        if (e.type == type)
            out.push_back(e);
    return out;
}

// Beats per sample at 120 beats per minute and 48000 Hz, which is 1/24000. A block of 512 frames
// advances the position by about 0.0213 beats.
constexpr double bps = 120.0 / 60.0 / 48000.0;

} // namespace

TEST(SequencerBase, QuantisedStartWaitsForABeatInALaterBlock)
{
    struct Row
    {
        int quantisation;
        unsigned releasedAt; // in the second block
    };
    // Quantisation 1 waits for the next beat and 2 for the next bar. The second block places them
    // at frames 200 and 300, so each row is released at its own frame.
    for (const Row& r : {Row{1, 200}, Row{2, 300}})
    {
        SCOPED_TRACE(r.quantisation);
        ProbeSequencer seq;
        TransportHarness h(seq);
        BlockScript first;
        first.events = {ev::make(ev::transportStart, 100, r.quantisation)};
        first.samplesToNextBeat = 300; // the beat lies in this block, after the event: not yet
        first.samplesToNextBar = 400;
        h.run(first);
        EXPECT_TRUE(seq.starts.empty());
        EXPECT_TRUE(seq.spans.empty());

        BlockScript second;
        second.samplesToNextBeat = 200;
        second.samplesToNextBar = 300;
        const std::vector<EngineEvent> out = h.run(second);
        ASSERT_EQ(seq.starts.size(), 1u);
        ASSERT_EQ(seq.spans.size(), 1u);
        EXPECT_EQ(seq.spans[0].offset, r.releasedAt);
        // The block plays only from the release to its end: 512 - 200 = 312 frames for the beat,
        // 212 for the bar.
        EXPECT_EQ(seq.spans[0].frames, 512 - r.releasedAt);
        // The released event is in the list at its new time, unquantised.
        const auto starts = ofType(out, ev::transportStart);
        ASSERT_EQ(starts.size(), 1u);
        EXPECT_EQ(starts[0].time, r.releasedAt);
        EXPECT_EQ(ev::quantisation(starts[0]), 0);
    }
}

TEST(SequencerBase, TwoStartsAtOneTimeStartOnceAndResetTwice)
{
    ProbeSequencer seq;
    TransportHarness h(seq);
    BlockScript b;
    b.playPosition = 8.0;
    // Both kinds of start fall on frame 64. The second finds the sequencer already playing, so
    // onStart runs once, while the position is still set again for each event.
    b.events = {ev::make(ev::transportStart, 64), ev::make(ev::managerStart, 64)};
    h.run(b);
    EXPECT_EQ(seq.starts.size(), 1u);
    ASSERT_EQ(seq.locates.size(), 2u);
    EXPECT_EQ(seq.locates[0].time, 64u);
    EXPECT_EQ(seq.locates[1].time, 64u);
    EXPECT_NEAR(seq.locates[1].position, 8.0 + 64 * bps, 1e-12);
    ASSERT_EQ(seq.spans.size(), 1u);
    EXPECT_EQ(seq.spans[0].offset, 64u);
    // The 448 frames played after the start bring the position to where the transport stands at
    // the block's end, as if it had followed from frame 0.
    EXPECT_NEAR(seq.getPosition(), 8.0 + 512 * bps, 1e-12);
}

TEST(SequencerBase, StopEndsHeldNotesAndRecording)
{
    ProbeSequencer seq;
    // Port and channel are set to values other than the defaults, so that the note-off below shows
    // it took them from the parameters.
    seq.setIntParameter(SequencerBase::midiInputId(), 3);
    seq.setIntParameter(SequencerBase::midiChannelId(), 9);
    TransportHarness h(seq);
    BlockScript start;
    start.events = {ev::make(ev::transportStart, 0), ev::make(ev::recordOn, 0)};
    // Must be set before the run: the probe strikes the note in the first span, and the base has
    // to remember it as held until the stop arrives in the next block.
    seq.strikeNote = 60;
    h.run(start);
    EXPECT_TRUE(seq.isRecording());
    EXPECT_EQ(seq.snapshots, 1);
    ASSERT_EQ(seq.recorded.size(), 1u);

    BlockScript stop;
    stop.events = {ev::make(ev::transportStop, 50)};
    const std::vector<EngineEvent> out = h.run(stop);
    EXPECT_EQ(seq.stops, 1);
    EXPECT_FALSE(seq.isRecording());
    const auto offs = ofType(out, NoteOffEvent);
    ASSERT_EQ(offs.size(), 1u);
    EXPECT_EQ(offs[0].time, 50u);
    EXPECT_EQ(offs[0].data1, 60);
    EXPECT_EQ(offs[0].data2, 0);
    EXPECT_EQ(offs[0].port, 3);
    EXPECT_EQ(offs[0].channel, 9);
    EXPECT_EQ(offs[0].target, -1);
    EXPECT_EQ(offs[0].noteGain, 1.0f);
    // Playing stopped at the stop.
    ASSERT_EQ(seq.spans.size(), 2u);
    // The second span covers frames 0 to 49; nothing is played from the stop onwards.
    EXPECT_EQ(seq.spans[1].frames, 50u);

    // The notes are ended once: a further stop sends nothing.
    BlockScript again;
    again.events = {ev::make(ev::transportStop, 10)};
    EXPECT_TRUE(ofType(h.run(again), NoteOffEvent).empty());
    EXPECT_EQ(seq.stops, 1);
}

TEST(SequencerBase, HostLoopEndInsideAndAtTheEndOfABlock)
{
    struct Row
    {
        double samplesToLoopEnd;
        bool reset;
        unsigned at;
    };
    // Distances that are not whole go to a whole frame: 239.6 lands on 240, while 511.7 lands on
    // 512, which is already the next block's first frame and gives no reset here. A distance of 0
    // means the block begins exactly on the loop end and resets at frame 0.
    const Row rows[] = {
        {240.0, true, 240}, {239.6, true, 240}, {511.7, false, 0}, {512.0, false, 0}, {0.0, true, 0}};
    for (const Row& r : rows)
    {
        SCOPED_TRACE(r.samplesToLoopEnd);
        ProbeSequencer seq;
        TransportHarness h(seq);
        BlockScript start;
        start.playPosition = 1.0;
        start.looping = true;
        start.loopStart = 1.0;
        start.loopEnd = 5.0;
        start.events = {ev::make(ev::transportStart, 0)};
        h.run(start);
        // Drops the entry made by the start itself, so that only locates caused by the loop remain
        // to be counted.
        seq.locates.clear();

        BlockScript b = start;
        b.events.clear();
        // Puts the block's first sample the wanted distance ahead of beat 5, the loop end.
        b.playPosition = 5.0 - r.samplesToLoopEnd * bps;
        const std::vector<EngineEvent> out = h.run(b);
        const auto resets = ofType(out, ev::positionReset);
        if (!r.reset)
        {
            EXPECT_TRUE(resets.empty());
            EXPECT_TRUE(seq.locates.empty());
            continue;
        }
        ASSERT_EQ(resets.size(), 1u);
        EXPECT_EQ(resets[0].time, r.at);
        ASSERT_EQ(seq.locates.size(), 1u);
        EXPECT_EQ(seq.locates[0].time, r.at);
        // Back to the loop start.
        EXPECT_NEAR(seq.locates[0].position, 1.0 + (r.at - r.samplesToLoopEnd) * bps, 1e-9);
    }
}

TEST(SequencerBase, FollowsTheStopPositionOfAStoppedTransport)
{
    ProbeSequencer seq;
    TransportHarness h(seq);
    BlockScript b;
    // With the host stopped, the song position of 7.5 is taken and the play position of 0 ignored.
    // The sequencer itself still runs, so the position moves on by a whole block.
    b.playState = 0;
    b.playPosition = 0.0;
    b.songPosition = 7.5;
    b.events = {ev::make(ev::transportStart, 0)};
    h.run(b);
    ASSERT_EQ(seq.locates.size(), 1u);
    EXPECT_EQ(seq.locates[0].position, 7.5);
    EXPECT_NEAR(seq.getPosition(), 7.5 + 512 * bps, 1e-12);

    // A jump of the host re-reads the position.
    BlockScript jump = b;
    // With no events left, the second locate can only come from the position change flag.
    jump.events.clear();
    jump.songPosition = 2.0;
    jump.positionChanged = true;
    h.run(jump);
    ASSERT_EQ(seq.locates.size(), 2u);
    EXPECT_EQ(seq.locates[1].position, 2.0);
}

TEST(SequencerBase, RestartWithAStartOffset)
{
    struct Row
    {
        double beatCount;
        double offset;
        double position;
    };
    // The position is the start offset, but no more than the beats counted so far: 5 beats with
    // offset 2 give 2, 1 beat with offset 2 gives 1, and offset 0 gives 0.
    for (const Row& r : {Row{5.0, 2.0, 2.0}, Row{1.0, 2.0, 1.0}, Row{5.0, 0.0, 0.0}})
    {
        SCOPED_TRACE(r.beatCount);
        ProbeSequencer seq;
        TransportHarness h(seq);
        BlockScript b;
        b.playPosition = 100.0; // not followed
        // Set back by 48 samples so that the beat count is exactly r.beatCount when the event at
        // frame 48 is handled.
        b.beatPosition = r.beatCount - 48 * bps;
        b.events = {ev::make(ev::managerStart, 48, 0, 1, r.offset)};
        h.run(b);
        ASSERT_EQ(seq.starts.size(), 1u);
        EXPECT_EQ(seq.starts[0], 1);
        ASSERT_EQ(seq.locates.size(), 1u);
        EXPECT_NEAR(seq.locates[0].position, r.position, 1e-9);
        // Later resets count the beats since the start.
        BlockScript next;
        next.playPosition = 100.0;
        next.beatPosition = r.beatCount + 10.0;
        // Ten beats after the start, the reset must land ten beats past the start position, not on
        // the play position of 100.
        next.events = {ev::make(ev::positionReset, 0)};
        h.run(next);
        ASSERT_EQ(seq.locates.size(), 2u);
        EXPECT_NEAR(seq.locates[1].position, r.position + 10.0, 1e-9);
    }
}

TEST(SequencerBase, BypassHoldsQueuedEventsAndResumeResets)
{
    ProbeSequencer seq;
    TransportHarness h(seq);
    seq.queueEvent(ev::make(ev::transportStart, 100));
    seq.setBoolParameter(Element::bypassId(), true);
    BlockScript b;
    b.playPosition = 3.0;
    // Three blocks are 1536 samples, far more than the 100 the event has to wait. It must not
    // count down under bypass, so after resuming it is still due at frame 100.
    for (int i = 0; i < 3; ++i)
        h.run(b);
    EXPECT_EQ(seq.begins, 0);
    EXPECT_TRUE(seq.starts.empty());

    seq.setBoolParameter(Element::bypassId(), false);
    h.run(b);
    ASSERT_EQ(seq.starts.size(), 1u);
    ASSERT_FALSE(seq.spans.empty());
    EXPECT_EQ(seq.spans.back().offset, 100u);
    // Leaving bypass reset at the block start, the start again at its time.
    ASSERT_EQ(seq.locates.size(), 2u);
    EXPECT_EQ(seq.locates[0].time, 0u);
    EXPECT_EQ(seq.locates[1].time, 100u);
}

TEST(SequencerBase, QueuedEventsCountDownAndOverflowIsCounted)
{
    ProbeSequencer seq;
    TransportHarness h(seq);
    seq.queueEvent(ev::make(ev::transportStart, 700));
    BlockScript b;
    h.run(b);
    EXPECT_TRUE(seq.starts.empty());
    // The first block uses up 512 of the 700 samples, leaving the start due at frame 188 of this
    // one.
    h.run(b);
    ASSERT_EQ(seq.starts.size(), 1u);
    EXPECT_EQ(seq.spans.back().offset, 700u - 512u);

    // The events are 10000 samples away and no block runs, so none leaves the queue. Exactly five
    // drops also shows that the earlier start no longer takes up a place.
    for (std::size_t i = 0; i < SequencerBase::queueCapacity + 5; ++i)
        seq.queueEvent(ev::make(ev::locate, 10000));
    EXPECT_EQ(seq.getDroppedEventCount(), 5u);
}

TEST(SequencerBase, ZeroFrameBlocksAndNoTempo)
{
    ProbeSequencer seq;
    TransportHarness h(seq);
    seq.queueEvent(ev::make(ev::transportStart, 0));
    BlockScript empty;
    empty.frames = 0;
    empty.events = {ev::make(ev::transportStart, 0)};
    h.run(empty);
    // An empty block still gets its begin and end calls as a pair, but has no frame at which a
    // start could take effect.
    EXPECT_EQ(seq.begins, 1);
    EXPECT_EQ(seq.ends, 1);
    EXPECT_TRUE(seq.starts.empty());
    EXPECT_TRUE(seq.spans.empty());

    BlockScript play;
    play.playPosition = 2.0;
    h.run(play); // the queued start, at 0
    ASSERT_EQ(seq.starts.size(), 1u);
    const double before = seq.getPosition();

    // A tempo of 0 leaves the position where it is.
    BlockScript still;
    still.tempo = 0.0f;
    still.playPosition = 2.0;
    h.run(still);
    // The play position of 2.0 is not read again, as nothing asked for a reset; the sequencer
    // keeps its own position, which advances by nothing.
    EXPECT_EQ(seq.getPosition(), before);
    still.tempo = 120.0f;
    still.events = {ev::make(ev::positionReset, 0)};
    h.run(still);
    // Guards against an infinity or NaN kept from the block in which the tempo was 0.
    EXPECT_TRUE(std::isfinite(seq.getPosition()));
}

TEST(SequencerBase, SelectRecordAndParameters)
{
    ProbeSequencer seq;
    TransportHarness h(seq);
    BlockScript b;
    b.events = {ev::make(ev::selectSequence, 0, 0, 1), ev::make(ev::recordOn, 10),
                ev::make(ev::recordOff, 20)};
    h.run(b);
    EXPECT_EQ(seq.selected, 1);
    EXPECT_FALSE(seq.isRecording());
    // Recording is off again by the end of the block, so the snapshot count is what shows that it
    // was on from frame 10 to 20.
    EXPECT_EQ(seq.snapshots, 1);

    // The table: saved ones, defaults, initial values and the resolution's text.
    EXPECT_TRUE(seq.isOverdub());
    EXPECT_TRUE(seq.isQuantize());
    EXPECT_EQ(seq.getResolution(), 2);
    EXPECT_EQ(seq.getGroovePositionDepth(), 1.0);
    EXPECT_EQ(seq.getGrooveVelocityDepth(), 1.0);
    EXPECT_EQ(seq.getMidiChannel(), -1);
    // 7 is not a resolution in the table and counts as 16 steps; 1 is the triplet value with 12.
    seq.setIntParameter(SequencerBase::resolutionId(), 7);
    EXPECT_EQ(seq.getStepsPerWholeNote(), 16.0);
    seq.setIntParameter(SequencerBase::resolutionId(), 1);
    EXPECT_EQ(seq.getStepsPerWholeNote(), 12.0);
    const auto* info = seq.getIntParameterInfo(SequencerBase::resolutionId());
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->getDescription().isSaved(), false);
    EXPECT_EQ(seq.getIntParameterInfo(SequencerBase::midiChannelId())->getDescription().isSaved(), true);
    EXPECT_EQ(seq.getName(), String("Probe"));
    EXPECT_EQ(seq.getHolderName(), String("Probe"));
}
