/*
 * Checks the engine's transport: its keys, events and parameter setters, the count-in, and how it
 * follows or replaces the host's transport. Tests send events through the rig or call a setter,
 * render blocks, and compare the position, the published transport and the events a recorder saw.
 * Positions count beats and stand at the end of the block after rendering; at 48000 Hz and the
 * default 120 BPM a beat is 24000 samples. The playing, recording and position setters post into
 * the ring, so elements see their events only with the next block.
 */
#include "EngineTestRig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>

using namespace zeq;
using namespace zeq::test;

namespace
{

// Counts parameter notifications by id; asking for an id that was never notified gives 0.
struct Notifications
{
    std::map<unsigned, int> counts;
    void on(const Element&, unsigned id) { ++counts[id]; }
    int of(unsigned id) { return counts[id]; }
};

// Keeps the events of one type in their order, so a check need not depend on what else the block
// delivered.
std::vector<SeenEvent> ofType(const std::vector<SeenEvent>& events, std::int32_t type)
{
    std::vector<SeenEvent> out;
    for (const SeenEvent& e : events)
        if (e.type == type)
            out.push_back(e);
    return out;
}

} // namespace

// Controller 118 is the play key. Its sample time counts: beat 8 has to fall on sample 100 of the
// block, not on its start.
TEST(EngineTransport, PlayKeyStartsFromTheStoredPosition)
{
    EngineRig rig(48000.0f, 512); // spb 24000
    RecordingElement& recorder = rig.addRecorder();
    rig.engine.setStoredPosition(8.0);
    rig.block({EngineRig::cc(100, 118)});
    EXPECT_TRUE(rig.engine.isPlaying());
    // The block's start is set back by 100 samples so that beat 8 lands on the key; the 512
    // samples of the block are then added.
    EXPECT_DOUBLE_EQ(rig.engine.getPosition(), 8.0 - 100.0 / 24000.0 + 512.0 / 24000.0);
    EXPECT_DOUBLE_EQ(rig.engine.getPosition(), 8.0 + 412.0 / 24000.0);
    ASSERT_EQ(recorder.blocks.size(), 1u);
    const auto& got = recorder.blocks[0];
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].type, ControllerEvent); // the key itself first
    EXPECT_EQ(got[1].type, StartEvent);
    EXPECT_EQ(got[1].time, 100u);
    EXPECT_EQ(rig.context.transport.playState, 1);
}

TEST(EngineTransport, PlayKeyWhileRecordingOnlyEndsRecordingThenStops)
{
    EngineRig rig;
    RecordingElement& recorder = rig.addRecorder();
    rig.block({EngineRig::cc(0, 118)});
    rig.block({EngineRig::cc(0, 119)});
    EXPECT_TRUE(rig.engine.isRecording());
    EXPECT_FALSE(rig.engine.isCountInActive()); // playing already: no count-in
    // While recording, the first press only ends the recording; it takes a second press to stop.
    rig.block({EngineRig::cc(10, 118)});
    EXPECT_TRUE(rig.engine.isPlaying());
    EXPECT_FALSE(rig.engine.isRecording());
    EXPECT_EQ(ofType(recorder.blocks.back(), RecordOffEvent).size(), 1u);
    const double before = rig.engine.getPosition();
    rig.block({EngineRig::cc(20, 118)});
    EXPECT_FALSE(rig.engine.isPlaying());
    // Stopping stores the position at the key itself, 20 samples into the block, not that of the
    // block's start or end.
    EXPECT_DOUBLE_EQ(rig.engine.getStoredPosition(), before + 20.0 / 24000.0);
    EXPECT_EQ(ofType(recorder.blocks.back(), StopEvent).size(), 1u);
}

// Controller 117 ends playing and recording and sets the stored position to zero.
TEST(EngineTransport, RewindKeyStopsAndGoesToZero)
{
    EngineRig rig;
    RecordingElement& recorder = rig.addRecorder();
    rig.block({EngineRig::cc(0, 118)});
    rig.block({EngineRig::cc(0, 119)});
    rig.block();
    rig.block({EngineRig::cc(48, 117)});
    EXPECT_FALSE(rig.engine.isPlaying());
    EXPECT_FALSE(rig.engine.isRecording());
    EXPECT_EQ(rig.engine.getStoredPosition(), 0.0);
    // The running position is zero at sample 48 and goes on from there although playing has ended:
    // 512 - 48 = 464 samples.
    EXPECT_DOUBLE_EQ(rig.engine.getPosition(), (512.0 - 48.0) / 24000.0);
    EXPECT_EQ(rig.context.transport.positionChanged, 1);
    const auto& last = recorder.blocks.back();
    // The key, then the stop, then the end of recording.
    ASSERT_EQ(last.size(), 3u);
    EXPECT_EQ(last[1].type, StopEvent);
    EXPECT_EQ(last[2].type, RecordOffEvent);
    EXPECT_EQ(last[2].time, 48u);
}

// Controller 119 starts recording at once, but when stopped, playing waits for the count-in to run
// out.
TEST(EngineTransport, RecordKeyWhileStoppedCountsIn)
{
    EngineRig rig(44100.0f, 512); // spb 22050
    RecordingElement& recorder = rig.addRecorder();
    rig.block({EngineRig::cc(0, 119)});
    EXPECT_TRUE(rig.engine.isRecording());
    EXPECT_TRUE(rig.engine.isCountInActive());
    // The block that holds the key already uses up 512 samples of the count-in, which leaves
    // 86585.
    EXPECT_EQ(rig.engine.getCountInSamples(), 87097 - 512);
    // The position starts one sample more than four beats before zero, as 4 x 22050 = 88200.
    EXPECT_DOUBLE_EQ(rig.engine.getPosition(), -88201.0 / 22050.0 + 512.0 / 22050.0);
    EXPECT_EQ(ofType(recorder.blocks[0], RecordOnEvent).size(), 1u);
    int blocks = 1;
    // The upper bound ends the test with a failure instead of a hang should playing never start.
    while (!rig.engine.isPlaying() && blocks < 1000)
    {
        rig.block();
        ++blocks;
    }
    // 87097 = 170 x 512 + 57: the start falls in the 170th block after the key's, at sample 57.
    EXPECT_EQ(blocks, 171);
    const auto starts = ofType(recorder.blocks.back(), StartEvent);
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0].time, 57u);
    EXPECT_FALSE(rig.engine.isCountInActive());
}

TEST(EngineTransport, StartWhilePlayingGoesBackToTheStoredPosition)
{
    EngineRig rig;
    Notifications n;
    rig.engine.getSignals().parameterChanged.connect(&n, &Notifications::on);
    rig.engine.setStoredPosition(2.0);
    rig.block({makeEvent(StartEvent, 0)});
    EXPECT_TRUE(rig.engine.isPlaying());
    EXPECT_EQ(n.of(Engine::playingId()), 1);
    EXPECT_TRUE(rig.engine.isModified()); // a start event marks the engine modified
    rig.block();
    rig.block({makeEvent(StartEvent, 24)});
    EXPECT_TRUE(rig.engine.isPlaying());
    // The second start puts beat 2 on sample 24 of this block, whatever was played before.
    EXPECT_DOUBLE_EQ(rig.engine.getPosition(), 2.0 - 24.0 / 24000.0 + 512.0 / 24000.0);
    // Playing was already on, so the restart changes no value and sends no second notification.
    EXPECT_EQ(n.of(Engine::playingId()), 1);
}

TEST(EngineTransport, LocateEventSetsBothPositions)
{
    EngineRig rig;
    rig.engine.setPosition(12.5);
    EXPECT_EQ(rig.engine.getPendingEventCount(), 1u);
    rig.block();
    EXPECT_EQ(rig.engine.getStoredPosition(), 12.5);
    // The position advances with the block even though the engine is stopped, while the stored one
    // stays at 12.5.
    EXPECT_DOUBLE_EQ(rig.engine.getPosition(), 12.5 + 512.0 / 24000.0);
}

TEST(EngineTransport, PlayingSetterTurnedOffWhileStoppedSilencesEverything)
{
    EngineRig rig;
    RecordingElement& recorder = rig.addRecorder();
    rig.engine.setBoolParameter(Engine::playingId(), false);
    // Switching off what is already off posts a second event after the stop: controller 120, All
    // Sound Off in MIDI.
    EXPECT_EQ(rig.engine.getPendingEventCount(), 2u);
    rig.block();
    const auto& got = recorder.blocks.back();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].type, StopEvent);
    EXPECT_EQ(got[1].type, ControllerEvent);
    EXPECT_EQ(got[1].data1, 120);
    EXPECT_EQ(got[1].data2, 127);
    // Port and channel are both -1, so the event names no single port or channel.
    EXPECT_EQ(got[1].port, -1);
    EXPECT_EQ(got[1].channel, -1);
}

TEST(EngineTransport, PlayingAndRecordingSetters)
{
    EngineRig rig;
    rig.engine.setBoolParameter(Engine::playingId(), true);
    // The setter's value can be read at once, before a block has delivered the event.
    EXPECT_TRUE(rig.engine.isPlaying());
    rig.block();
    rig.engine.setBoolParameter(Engine::recordingId(), true);
    rig.block();
    EXPECT_TRUE(rig.engine.isRecording());
    // Off while recording: recording ends, playing goes on.
    rig.engine.setBoolParameter(Engine::playingId(), false);
    EXPECT_TRUE(rig.engine.isPlaying());
    EXPECT_FALSE(rig.engine.isRecording());
    // Empties the ring, so the count checked below comes from the last setter alone.
    rig.block();
    rig.engine.setBoolParameter(Engine::playingId(), false);
    EXPECT_EQ(rig.engine.getPendingEventCount(), 1u); // a stop only: it was playing
    rig.block();
    EXPECT_FALSE(rig.engine.isPlaying());
}

TEST(EngineTransport, HostMeterIsFollowedAndNotifiedOnce)
{
    EngineRig rig;
    Notifications n;
    rig.engine.getSignals().parameterChanged.connect(&n, &Notifications::on);
    // The host's 4/4 equals the engine's defaults, so this block must not notify.
    rig.block();
    EXPECT_EQ(rig.engine.getMeterNumerator(), 4);
    rig.hostNumerator = 3;
    rig.block();
    rig.block();
    EXPECT_EQ(rig.engine.getMeterNumerator(), 3);
    EXPECT_EQ(rig.engine.getMeterDenominator(), 4);
    rig.hostNumerator = 6;
    rig.hostDenominator = 8;
    rig.block();
    rig.block();
    EXPECT_EQ(rig.engine.getMeterNumerator(), 6);
    EXPECT_EQ(rig.engine.getMeterDenominator(), 8);
    // The numerator went from 4 to 3 to 6 and the denominator only from 4 to 8; the repeated
    // blocks with the same meter add nothing.
    EXPECT_EQ(n.of(Engine::meterNumeratorId()), 2);
    EXPECT_EQ(n.of(Engine::meterDenominatorId()), 1);
}

TEST(EngineTransport, HostTempoAndItsReturnWhenSyncGoesOff)
{
    EngineRig rig;
    rig.hostTempo = 90.0f;
    rig.block();
    EXPECT_EQ(rig.engine.getTempo(), 90.0);
    rig.engine.setBoolParameter(ProcessingElement::syncToHostId(), false);
    // The engine's own tempo is back as soon as sync goes off, without waiting for a block.
    EXPECT_EQ(rig.engine.getTempo(), 120.0);
    rig.block();
    EXPECT_EQ(rig.context.transport.tempo, 120.0f); // the engine's tempo overrides the host's
    rig.engine.setFloatParameter(Engine::tempoId(), 100.0f);
    EXPECT_EQ(rig.engine.getTempo(), 100.0);
    rig.engine.setBoolParameter(ProcessingElement::syncToHostId(), true);
    // With sync on, this is stored as the own tempo, and the tempo in use keeps its last value
    // until a block brings the host's.
    rig.engine.setFloatParameter(Engine::tempoId(), 140.0f);
    EXPECT_EQ(rig.engine.getTempo(), 100.0); // synced: only the own tempo follows
    EXPECT_EQ(rig.engine.getOwnTempo(), 140.0f);
}

TEST(EngineTransport, WithoutHostTransportTheEnginePublishesItsPosition)
{
    EngineRig rig;
    rig.engine.setPosition(5.5);
    rig.block();
    // A reference, so the checks further down read what the second block left there.
    const TransportInfo& t = rig.context.transport;
    // The published position is that of the block's start, unlike the engine's own, which has
    // already moved on.
    EXPECT_EQ(t.playPosition, 5.5);
    // In 4/4 the bar begins at beat 4, so 5.5 lies 1.5 beats into it, 2.5 beats before the next
    // bar and half a beat before the next beat.
    EXPECT_EQ(t.positionInBar, 1.5);
    EXPECT_EQ(t.samplesToNextBar, 24000.0 * 2.5);
    EXPECT_EQ(t.samplesToNextBeat, 24000.0 * 0.5);
    EXPECT_EQ(t.songPosition, 5.5); // stopped: the stored position
    EXPECT_EQ(t.playState, 0);

    // A playing host keeps its own values.
    rig.hostPlayState = 1;
    // The rig refills only play state, tempo and meter before a block, so the values set here
    // reach the engine.
    rig.context.transport.playPosition = 77.0;
    rig.context.transport.positionInBar = 1.0;
    rig.context.transport.samplesToNextBar = 3.0;
    rig.block();
    EXPECT_EQ(t.playPosition, 77.0);
    EXPECT_EQ(t.songPosition, 77.0);
    EXPECT_EQ(t.positionInBar, 1.0);
    EXPECT_EQ(t.samplesToNextBar, 3.0);
}

// Auto-play is on by default, so a change of the host's play state starts or stops the engine
// without a key.
TEST(EngineTransport, AutoPlayFollowsTheHost)
{
    EngineRig rig;
    RecordingElement& recorder = rig.addRecorder();
    rig.hostPlayState = 1;
    rig.block();
    EXPECT_TRUE(rig.engine.isPlaying());
    ASSERT_EQ(recorder.blocks.back().size(), 1u);
    EXPECT_EQ(recorder.blocks.back()[0].type, StartEvent);
    // The host is still playing; only a change produces an event, so this block brings none.
    rig.block();
    EXPECT_TRUE(recorder.blocks.back().empty());
    rig.hostPlayState = 0;
    rig.block();
    EXPECT_FALSE(rig.engine.isPlaying());
    EXPECT_EQ(recorder.blocks.back()[0].type, StopEvent);
}

TEST(EngineTransport, GeneratedEventsComeAfterBlockEventsOfTheSameTime)
{
    EngineRig rig;
    RecordingElement& recorder = rig.addRecorder();
    // The play key at sample 10 makes a start event for the same sample; it must follow both block
    // events at 10 and still come before the one at 300.
    rig.block({EngineRig::cc(10, 118), EngineRig::cc(10, 7, 1), EngineRig::cc(300, 7, 2)});
    const auto& got = recorder.blocks.back();
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[0].data1, 118);
    EXPECT_EQ(got[1].data1, 7);
    EXPECT_EQ(got[2].type, StartEvent);
    EXPECT_EQ(got[2].time, 10u);
    EXPECT_EQ(got[3].time, 300u);
}

TEST(EngineTransport, TuningReferenceComesFromGlobalTune)
{
    EngineRig rig;
    rig.engine.setFloatParameter(Engine::globalTuneId(), 442.0f);
    // The parameter reaches the render context only when a block is processed.
    rig.block();
    EXPECT_EQ(rig.context.getTuningReference(), 442.0f);
}
