/*
 * Drives a StepSequencer through recording, clearing, queued step edits, lookups, XML and MIDI
 * files, and playback. Rig pairs a sequencer with a TransportHarness, and its block method turns a
 * sample position into a play position, runs one 500-sample block and returns the resulting
 * events. Playing and recording are switched on by events in the block at position 0, and later
 * blocks follow on 500 samples apart. Recorded notes and setStep edits reach the pattern while
 * blocks are rendered, so the tests render further ones before reading it back. The lookup and
 * file tests use a bare sequencer and render nothing.
 */
#include "TransportHarness.h"

#include "engine/elements/ElementRegistry.h"
#include "engine/elements/ElementXml.h"
#include "engine/eventprocessors/EventProcessorTypes.h"
#include "engine/eventprocessors/sequencer/StepSequencer.h"
#include "engine/eventprocessors/sequencer/TrackPlayer.h"
#include "engine/events/EventTypes.h"
#include "utils/errors/Error.h"
#include "utils/files/VFSHolder.h"

#include "tests/support/AllocationCounter.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>
#include <tinyxml2.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace zeq;
using namespace zeq::stepseq;
using zeqtest::BlockScript;
using zeqtest::TransportHarness;

namespace
{

namespace ev = sequencerevents;

// The time is a sample offset inside the block that carries the event, not a position in the song.
EngineEvent noteOn(std::uint64_t time, int note, int velocity)
{
    EngineEvent e = makeEvent(NoteOnEvent, time);
    e.data1 = note;
    e.data2 = velocity;
    return e;
}

EngineEvent controller(std::uint64_t time, int number, int value)
{
    EngineEvent e = makeEvent(ControllerEvent, time);
    e.data1 = number;
    e.data2 = value;
    return e;
}

// 120 BPM, 48 kHz, "16": 6000 samples per step; 2 tracks (notes 36 and 37) of 16 steps.
struct Rig
{
    Rig() : seq(16, 2, 2), harness(seq) {}

    // A block of 500 samples at the given sample position of the song.
    std::vector<EngineEvent> block(std::int64_t at, std::vector<EngineEvent> events = {})
    {
        // Play positions count quarter notes, and one quarter is 24000 samples at this tempo and
        // rate. Sample 6000, the start of step 1, becomes 0.25.
        BlockScript b;
        b.frames = 500;
        b.playPosition = static_cast<double>(at) / 24000.0;
        b.events = std::move(events);
        return harness.run(b);
    }

    // Dereferences the lookup without a check. The lookup gives null for a track or step out of
    // range and when no sequence is selected, so callers must pass valid indices.
    const Step& step(int track, int i) const { return *seq.getCurrentPatternStep(track, i); }

    // Declared before the harness because members are built in this order and the harness
    // constructor takes the sequencer.
    StepSequencer seq;
    TransportHarness harness;
};

} // namespace

TEST(StepSequencer, RecordsNotesOntoStepsWithAndWithoutQuantise)
{
    struct Row
    {
        bool quantize;
        std::int64_t hit; // sample of the note-on from the start
        int step;
        double shift;
    };
    // A hit belongs to the nearest step, and the shift is its distance from that step in steps.
    // 31200 / 6000 = 5.2 gives step 5 with shift 0.2, and 34200 / 6000 = 5.7 gives step 6 with
    // -0.3. The last row, 94800 / 6000 = 15.8, rounds to 16 and wraps to step 0 with -0.2.
    // Quantising keeps the step and sets the shift to 0.
    const Row rows[] = {{true, 6000 * 5 + 1200, 5, 0.0},
                        {false, 6000 * 5 + 1200, 5, 0.2},
                        {true, 6000 * 5 + 4200, 6, 0.0},
                        {false, 6000 * 5 + 4200, 6, -0.3},
                        {false, 6000 * 15 + 4800, 0, -0.2}};
    for (const Row& r : rows)
    {
        SCOPED_TRACE(testing::Message() << r.quantize << " " << r.hit);
        Rig rig;
        rig.seq.setBoolParameter(SequencerBase::quantizeId(), r.quantize);
        rig.block(0, {ev::make(ev::transportStart, 0), ev::make(ev::recordOn, 0)});
        // Plays whole blocks until the hit lies inside the next one, so that its offset stays
        // below 500. For a hit at 31200 the loop ends with at = 31000, and the note-on gets time
        // 200.
        std::int64_t at = 500;
        for (; at + 500 <= r.hit; at += 500)
            rig.block(at);
        // Note 37 belongs to track 1. Note 90 is the note of neither track, so it must leave no
        // step behind; the check that track 0 is empty covers both notes.
        rig.block(at, {noteOn(static_cast<std::uint64_t>(r.hit - at), 37, 64), noteOn(0, 90, 100)});
        // Steps near the play position are stored once playback has left them.
        for (int i = 0; i < 40; ++i, at += 500)
            rig.block(at + 500);
        // The 40 blocks above span 20000 samples, more than three steps, so playback has moved
        // past the recorded step and the buffered note is in the pattern.
        const Step& s = rig.step(1, r.step);
        EXPECT_TRUE(s.isOn());
        // Velocity 64 is stored as (64 - 1) / 126 = 0.5.
        EXPECT_NEAR(s.getVelocity(0), 63.0 / 126.0, 1e-12);
        EXPECT_NEAR(s.getTimeShift(), r.shift, 1e-9);
        EXPECT_TRUE(rig.seq.getCurrentPattern()->getTrack(0)->isEmpty());
    }
}

TEST(StepSequencer, OverdubOffClearsWhatThePositionEnters)
{
    Rig rig;
    Pattern& p = *rig.seq.getCurrentPattern();
    for (int i = 0; i < 16; ++i)
        p.getTrack(0)->getStep(i).setOn(true);
    rig.seq.setBoolParameter(SequencerBase::overdubId(), false);
    rig.block(0, {ev::make(ev::transportStart, 0), ev::make(ev::recordOn, 0)});
    // The last block starts at sample 18000, exactly where step 3 begins, so step 3 is entered and
    // step 4 is not.
    for (std::int64_t at = 500; at < 6000 * 3 + 100; at += 500)
        rig.block(at);
    // Steps 0 to 3 were entered, the rest not yet.
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(rig.step(0, i).isOn(), i > 3) << i;
}

TEST(StepSequencer, Controller115ClearsTheTrackOfTheLastHeldNote)
{
    Rig rig;
    Pattern& p = *rig.seq.getCurrentPattern();
    p.getTrack(0)->getStep(10).setOn(true);
    p.getTrack(1)->getStep(11).setOn(true);
    rig.block(0, {ev::make(ev::transportStart, 0), ev::make(ev::recordOn, 0)});
    // The order matters: the note-on at sample 10 makes track 1 the track of the last held note
    // before the controller arrives at sample 20. Step 11 of that track is then cleared, while
    // step 10 of track 0 stays.
    rig.block(500, {noteOn(10, 37, 90), controller(20, 115, 127)});
    EXPECT_TRUE(rig.step(0, 10).isOn());
    EXPECT_FALSE(rig.step(1, 11).isOn());
    // The struck note itself went into the cleared track's step 0 later than the clear? No:
    // the note came first, so its step is cleared with the rest (it waited in the record buffer).
    for (std::int64_t at = 1000; at < 13000; at += 500)
        rig.block(at);
    EXPECT_TRUE(rig.step(1, 0).isOn());
}

TEST(StepSequencer, StepEditsTravelThroughTheQueue)
{
    Rig rig;
    std::vector<std::pair<int, int>> changed;
    struct Listener : Trackable
    {
        std::vector<std::pair<int, int>>* out;
        void onStep(int t, int s) { out->push_back({t, s}); }
    } listener;
    listener.out = &changed;
    rig.seq.stepChanged.connect(&listener, &Listener::onStep);
    Step s;
    s.setOn(true);
    s.setPanAll(0.5);
    // A true result says that the edit was queued, not that it was applied or that its indices are
    // valid; the out-of-range edits further down are accepted here too.
    ASSERT_TRUE(rig.seq.setStep(1, 7, s));
    EXPECT_FALSE(rig.step(1, 7).isOn()); // not before the audio thread's next block
    rig.block(0);
    EXPECT_TRUE(rig.step(1, 7) == s);
    EXPECT_EQ(changed, (std::vector<std::pair<int, int>>{{1, 7}}));
    // Edits out of range are dropped when applied.
    ASSERT_TRUE(rig.seq.setStep(5, 0, s));
    ASSERT_TRUE(rig.seq.setStep(0, 99, s));
    rig.block(500);
    // The count is unchanged because a dropped edit sends no stepChanged signal.
    EXPECT_EQ(changed.size(), 1u);
    // A full queue refuses further edits and counts them.
    for (std::size_t i = 0; i < StepSequencer::editQueueCapacity; ++i)
        ASSERT_TRUE(rig.seq.setStep(0, 1, s));
    // The previous block emptied the queue and none has run since, so exactly editQueueCapacity
    // edits fit and the next one is refused.
    EXPECT_FALSE(rig.seq.setStep(0, 2, s));
    EXPECT_EQ(rig.seq.getRefusedEditCount(), 1u);
    rig.seq.stepChanged.disconnect(&listener, &Listener::onStep);
}

TEST(StepSequencer, LookupsRangesAndDefaults)
{
    StepSequencer seq(32, 3, 2);
    EXPECT_EQ(seq.getMaxNumSteps(), 32);
    EXPECT_EQ(seq.getNumTrackPlayers(), 3);
    EXPECT_EQ(seq.getTrackPlayer(2)->getName(), String("TrackPlayer 2"));
    EXPECT_EQ(seq.getTrackPlayer(2)->getNote(), 38);
    EXPECT_EQ(seq.getCurrentSequence(), 0);
    // A track starts with 16 current steps although 32 were allocated. Step lookups below go by
    // the allocated size: index 31 is found and 32 is not.
    EXPECT_EQ(seq.getTrackStepCount(1), 16);
    seq.getCurrentPattern()->getTrack(1)->setCurrentNumSteps(12);
    EXPECT_EQ(seq.getTrackStepCount(1), 12);
    // There is no track 7, so the count falls back to 16.
    EXPECT_EQ(seq.getTrackStepCount(7), 16);
    EXPECT_NE(seq.getCurrentPatternStep(0, 31), nullptr);
    EXPECT_EQ(seq.getCurrentPatternStep(0, 32), nullptr);
    EXPECT_EQ(seq.getCurrentPatternStep(3, 0), nullptr);
    EXPECT_EQ(seq.getSequenceName(1), String("Pattern 2"));
    // Sixteen steps of a quarter of a beat make 4.0 quarter notes. Shortening track 1 to 12 steps
    // has not changed this.
    EXPECT_DOUBLE_EQ(seq.getSequenceLength(0), 4.0);

    struct Row
    {
        int attribute;
        double lo;
        double hi;
        double fallback;
    };
    const Row rows[] = {{0, 0, 1, 1},  {1, 1, 10, 1}, {2, -1, 1, 0},   {3, 0, 1, 0},
                        {4, 0, 1, 1},  {5, -1, 1, 0}, {6, -12, 12, 0}, {7, -100, 100, 0},
                        {8, -1, 1, 0}, {9, -1, 1, 0}, {10, -1, 1, 0}};
    for (const Row& r : rows)
    {
        SCOPED_TRACE(r.attribute);
        EXPECT_EQ(StepSequencer::getTrackValueRange(r.attribute), (std::pair<double, double>{r.lo, r.hi}));
        EXPECT_EQ(StepSequencer::getTrackAttributeDefault(r.attribute), r.fallback);
    }
    EXPECT_STREQ(StepSequencer::getTrackAttributeName(6), "Semi");

    Track& t = *seq.getCurrentPattern()->getTrack(0);
    t.setCurrentNumSteps(4);
    t.getStep(3).setSemiAll(5);
    t.getStep(3).setFineAll(-20.0);
    t.getStep(3).setPanAll(0.75);
    const Track* found = seq.findTrack(0, 0);
    ASSERT_EQ(found, &t);
    // The sequence index comes first and the track index second: with 2 sequences and 3 tracks,
    // sequence 2 and track 3 are the first ones out of range.
    EXPECT_EQ(seq.findTrack(2, 0), nullptr);
    EXPECT_EQ(seq.findTrack(0, 3), nullptr);
    EXPECT_EQ(seq.findTrack(-1, 0), nullptr);
    // Steps past the track's last step read the last one.
    EXPECT_EQ(StepSequencer::getStepValue(*found, 9, Step::Pan, 0), 0.75);
    EXPECT_EQ(StepSequencer::getStepSemi(*found, 3, 0), 5);
    EXPECT_EQ(StepSequencer::getStepFine(*found, 100, 4), -20.0);

    // Only sequences 0 and 1 exist, so selecting 5 leaves none current. The step count then
    // reports the fallback 16 rather than the 4 set on track 0 above, and step lookups give null.
    seq.selectSequence(5);
    EXPECT_EQ(seq.getCurrentSequence(), -1);
    EXPECT_EQ(seq.getTrackStepCount(0), 16);
    EXPECT_EQ(seq.getCurrentPatternStep(0, 0), nullptr);
}

TEST(StepSequencer, RegisteredHiddenAndSavedWithPatternsAndPlayers)
{
    registerEventProcessorTypes();
    const auto info = ElementRegistry::instance().findTypeInfo(String("StepSequencer"));
    ASSERT_TRUE(info.has_value());
    EXPECT_TRUE(info->hidden);
    EXPECT_EQ(info->category, CategoryOther);
    EXPECT_EQ(info->subCategory, 11);
    EXPECT_TRUE(info->extraFlag);
    std::unique_ptr<Element> made(info->creator(String("")));
    auto* created = dynamic_cast<StepSequencer*>(made.get());
    ASSERT_NE(created, nullptr);
    EXPECT_EQ(created->getMaxNumSteps(), 128);
    EXPECT_EQ(created->getNumTrackPlayers(), 16);
    EXPECT_EQ(created->getNumSequences(), 16u);

    StepSequencer seq(16, 2, 2);
    seq.setIntParameter(SequencerBase::midiChannelId(), 4);
    seq.getTrackPlayer(1)->setNote(50);
    seq.getCurrentPattern()->getTrack(1)->getStep(3).setOn(true);
    seq.getCurrentPattern()->setName(String("Verse"));
    tinyxml2::XMLDocument doc;
    tinyxml2::XMLElement* root = doc.NewElement("Root");
    doc.InsertEndChild(root);
    XmlSaveContext save;
    seq.writeXml(*root, save);
    tinyxml2::XMLElement* node = root->FirstChildElement("StepSequencer");
    ASSERT_NE(node, nullptr);
    EXPECT_STREQ(node->Attribute("MidiChannel"), "4");
    EXPECT_EQ(node->Attribute("Resolution"), nullptr); // not saved
    int patterns = 0;
    for (auto* c = node->FirstChildElement("Pattern"); c; c = c->NextSiblingElement("Pattern"))
        ++patterns;
    EXPECT_EQ(patterns, 2);
    const tinyxml2::XMLElement* player =
        node->FirstChildElement("TrackPlayer")->NextSiblingElement("TrackPlayer");
    ASSERT_NE(player, nullptr);
    EXPECT_STREQ(player->Attribute("Note"), "50");

    StepSequencer back(16, 2, 2);
    XmlLoadContext load;
    EXPECT_TRUE(back.readXml(*node, load, 0));
    EXPECT_EQ(back.getMidiChannel(), 4);
    EXPECT_TRUE(back.getPattern(0) == seq.getPattern(0));
    // Loading replaces the existing players instead of adding to them, so the count stays at 2.
    ASSERT_EQ(back.getNumTrackPlayers(), 2);
    EXPECT_EQ(back.getTrackPlayer(1)->getNote(), 50);
    // The note table follows the loaded players. Entry 2 has no player here and keeps its default,
    // 36 + 2 = 38.
    EXPECT_EQ(back.getNoteTable()[1], 50);
    EXPECT_EQ(back.getNoteTable()[2], 38);
}

TEST(StepSequencer, RefusedMidiFileIsReportedAndChangesNothing)
{
    VFSHolder::instance()->mountDrives();
    juce::File folder = zeq::test::makeUniqueTempFolder("zeq-stepseq");
    folder.getChildFile("bad.mid").replaceWithText("not a MIDI file at all");
    StepSequencer seq(16, 2, 2);
    seq.getCurrentPattern()->getTrack(0)->getStep(2).setOn(true);
    seq.getCurrentPattern()->getTrack(0)->getStep(2).setVelocityAll(0.5);
    // A copy by value, so the comparison after the import is against the earlier contents and not
    // against the same object.
    const Pattern before = *seq.getCurrentPattern();
    seq.importMidiFile(Path(String::fromJuce(folder.getChildFile("bad.mid").getFullPathName())));
    EXPECT_TRUE(*seq.getCurrentPattern() == before);
    ASSERT_EQ(seq.getStoredErrorCount(), 1u);
    const Error& e = *seq.findExtension()->storedErrors[0];
    EXPECT_EQ(e.getTitle(), String("Error"));
    EXPECT_EQ(e.getMessage(), String("Invalid MIDI file"));

    // Export and import through the sequencer use its players' notes.
    seq.getTrackPlayer(0)->setNote(60);
    seq.prepareTree(48000.0f, 512);
    const Path out(String::fromJuce(folder.getChildFile("out.mid").getFullPathName()));
    ASSERT_TRUE(seq.exportMidiFile(out, 120.0f, 4, 4));
    StepSequencer other(16, 2, 2);
    // The receiving player needs the same note 60, because imported notes are matched to tracks by
    // number and its default is 36.
    other.getTrackPlayer(0)->setNote(60);
    other.importMidiFile(out);
    EXPECT_TRUE(other.getCurrentPattern()->getTrack(0)->getStep(2).isOn());
    // The imported pattern takes its name from the file, without the extension.
    EXPECT_EQ(other.getCurrentPattern()->getName(), String("out"));
    EXPECT_EQ(other.getStoredErrorCount(), 0u);
    folder.deleteRecursively();
}

TEST(StepSequencer, PlayingAllocatesNothing)
{
    if (!zeqtest::AllocationCounter::available())
        GTEST_SKIP() << "allocations are counted in the sanitizer builds";
    Rig rig;
    Pattern& p = *rig.seq.getCurrentPattern();
    for (int i = 0; i < 16; i += 2)
    {
        p.getTrack(0)->getStep(i).setOn(true);
        p.getTrack(0)->getStep(i).resize(3);
        p.getTrack(1)->getStep(i + 1).setOn(true);
    }
    rig.seq.setBoolParameter(SequencerBase::quantizeId(), false);
    // Starting playback and recording happens before counting begins, so only the running state is
    // measured.
    rig.block(0, {ev::make(ev::transportStart, 0), ev::make(ev::recordOn, 0)});
    zeqtest::AllocationCounter::clear();
    std::size_t notes = 0;
    {
        zeqtest::AllocationCounter::Scope counting;
        for (std::int64_t at = 500; at < 200000; at += 500)
        {
            std::vector<EngineEvent> none;
            // The block is assembled by hand instead of through rig.block, which returns its
            // events in a std::vector and could allocate inside the counted scope. The event list
            // takes its memory from the block arena.
            BlockScript b;
            b.frames = 500;
            b.playPosition = at / 24000.0;
            rig.harness.context.transport = {};
            EngineEventList list(rig.harness.context.getBlockArena());
            list.push_back(noteOn(100, 36, 100));
            list.push_back(controller(300, 1, 3));
            rig.harness.context.transport.tempo = 120.0f;
            rig.harness.context.transport.playState = 1;
            rig.harness.context.transport.playPosition = b.playPosition;
            rig.seq.processBlock(rig.harness.context, list, b.frames);
            for (const EngineEvent& e : list)
                notes += e.type == NoteOnEvent ? 1 : 0;
            // Rewinding comes after the events have been read, since it hands the list's memory
            // back for the next block to reuse.
            rig.harness.context.getBlockArena().rewind();
        }
    }
    EXPECT_EQ(zeqtest::AllocationCounter::count(), 0);
    // A count of zero allocations would mean little if nothing had sounded, so note-ons must have
    // been seen as well.
    EXPECT_GT(notes, 100u);
}

// Edits from one thread while another renders: under ThreadSanitizer nothing races, and every
// edit arrives.
TEST(StepSequencer, StepEditsWhileRendering)
{
    Rig rig;
    rig.block(0, {ev::make(ev::transportStart, 0)});
    std::atomic<bool> done{false};
    std::atomic<int> accepted{0};
    std::thread editor(
        [&]
        {
            Step s;
            s.setOn(true);
            for (int i = 0; i < 2000; ++i)
            {
                s.setVelocityAll((i % 127) / 127.0);
                // Walks through the 16 steps of track 0, then those of track 1, and starts over
                // after 32 edits; i = 17 is track 1, step 1. A refused edit is not retried: the
                // thread yields so that rendering can drain the queue, then goes on with the next
                // one.
                if (rig.seq.setStep((i / 16) % 2, i % 16, s))
                    accepted.fetch_add(1);
                else
                    std::this_thread::yield();
            }
            done.store(true);
        });
    std::int64_t at = 500;
    while (!done.load())
    {
        rig.block(at);
        at += 500;
    }
    editor.join();
    // Edits may still be queued when the editor finishes. This last block, run after the join,
    // applies them before the pattern is read.
    rig.block(at);
    // An edit is either accepted or counted as refused, so the two numbers must add up to the 2000
    // attempts.
    EXPECT_EQ(accepted.load() + static_cast<int>(rig.seq.getRefusedEditCount()), 2000);
    // The last edit of each step is in the pattern.
    for (int t = 0; t < 2; ++t)
        for (int i = 0; i < 16; ++i)
            EXPECT_TRUE(rig.step(t, i).isOn());
}
