#include "TransportHarness.h"

#include "engine/eventprocessors/Groove.h"
#include "engine/eventprocessors/GrooveTemplate.h"
#include "engine/eventprocessors/sequencer/StepSequencer.h"
#include "engine/eventprocessors/sequencer/TrackPlayer.h"
#include "engine/events/EventTypes.h"

#include <gtest/gtest.h>
#include <tinyxml2.h>

#include <boost/make_shared.hpp>

#include <cstdint>
#include <vector>

using namespace zeq;
using namespace zeq::stepseq;
using zeqtest::BlockScript;
using zeqtest::TransportHarness;

namespace
{

namespace ev = sequencerevents;

// A note as the players write it, with its time from the start of playing.
struct Note
{
    std::int32_t type;
    std::int64_t time;
    int note;
    int velocity;
    int track = 0;
    int step = 0;
    int fill = 0;
    bool operator==(const Note&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Note& n)
{
    return os << (n.type == NoteOnEvent ? "on" : "off") << "@" << n.time << " n" << n.note << " v"
              << n.velocity << " [" << n.track << "," << n.step << "," << n.fill << "]";
}

Note on(std::int64_t time, int velocity, int step, int fill = 0, int note = 36, int track = 0)
{
    return {NoteOnEvent, time, note, velocity, track, step, fill};
}

Note off(std::int64_t time, int note = 36)
{
    return {NoteOffEvent, time, note, 0};
}

// 120 BPM at 48 kHz and resolution "16": 6000 samples per step.
struct Rig
{
    explicit Rig(int steps = 16, int tracks = 1) : seq(steps, tracks, 2), harness(seq)
    {
        pattern().setNumSteps(steps);
    }

    Pattern& pattern() { return *seq.getCurrentPattern(); }
    Step& step(int i, int track = 0) { return pattern().getTrack(track)->getStep(i); }

    // Starts at position 0 and plays the given samples in blocks of 500; every note-on and
    // note-off with its time from the start. Checks the fields every player event shares.
    std::vector<Note> play(std::int64_t samples)
    {
        std::vector<Note> notes;
        std::int64_t at = 0;
        bool first = true;
        while (at < samples)
        {
            BlockScript b;
            b.frames = 500;
            b.playPosition = static_cast<double>(at) / 24000.0;
            if (first)
                b.events = {ev::make(ev::transportStart, 0)};
            first = false;
            for (const EngineEvent& e : harness.run(b))
            {
                if (e.type != NoteOnEvent && e.type != NoteOffEvent)
                    continue;
                EXPECT_EQ(e.port, -1);
                EXPECT_EQ(e.channel, -1);
                EXPECT_EQ(e.target, -1);
                EXPECT_EQ(e.noteGain, 1.0f);
                Note n{e.type, at + static_cast<std::int64_t>(e.time), e.data1, e.data2};
                if (e.type == NoteOnEvent)
                {
                    EXPECT_EQ(e.noteKind, 1);
                    n.track = e.readAt<std::int32_t>(76);
                    n.step = e.readAt<std::int32_t>(80);
                    n.fill = e.readAt<std::int32_t>(84);
                }
                else
                {
                    EXPECT_EQ(e.noteKind, 0);
                    EXPECT_EQ(e.readAt<std::int32_t>(80), 0);
                }
                notes.push_back(n);
            }
            at += 500;
        }
        return notes;
    }

    StepSequencer seq;
    TransportHarness harness;
};

} // namespace

TEST(TrackPlayer, FillEventsWithTheirLengths)
{
    Rig rig;
    Step& s = rig.step(0);
    s.setOn(true);
    s.resize(3);
    s.setVelocityAll(1.0);
    s.setVelocity(1, 0.5);
    s.setLengthAll(0.5);
    EXPECT_EQ(rig.play(12000), (std::vector<Note>{on(0, 127, 0, 0), off(1000), on(2000, 64, 0, 1), off(3000),
                                                  on(4000, 127, 0, 2), off(5000)}));
}

TEST(TrackPlayer, ASoundingFillEndsBeforeTheNextOne)
{
    Rig rig;
    Step& s = rig.step(1);
    s.setOn(true);
    s.resize(2);
    s.setVelocityAll(0.5);
    rig.step(2).setOn(true);
    rig.step(2).setVelocityAll(0.0);
    // Full lengths: each note-off falls on the next note-on, and comes first; the boundary ends
    // the last one. An off step makes no events.
    EXPECT_EQ(rig.play(24000), (std::vector<Note>{on(6000, 64, 1, 0), off(9000), on(9000, 64, 1, 1),
                                                  off(12000), on(12000, 0, 2, 0), off(18000)}));
}

TEST(TrackPlayer, HalfAndWholeStepShifts)
{
    struct Row
    {
        double shift4;
        std::vector<Note> notes;
    };
    const Row rows[] = {
        // Half a step early: the boundary from step 3 moves with it and ends step 3's note there.
        {-0.5, {on(18000, 127, 3), off(21000), on(21000, 127, 4), off(30000)}},
        // Half a step late.
        {0.5, {on(18000, 127, 3), off(27000), on(27000, 127, 4), off(30000)}},
        // A whole step early: step 4 starts where step 3 does, and step 3 plays nothing.
        {-1.0, {on(18000, 127, 4), off(30000)}},
        {0.0, {on(18000, 127, 3), off(24000), on(24000, 127, 4), off(30000)}},
    };
    for (const Row& r : rows)
    {
        SCOPED_TRACE(r.shift4);
        Rig rig;
        for (int i : {3, 4})
        {
            rig.step(i).setOn(true);
            rig.step(i).setVelocityAll(1.0);
        }
        rig.step(4).setTimeShift(r.shift4);
        EXPECT_EQ(rig.play(36000), r.notes);
    }
}

TEST(TrackPlayer, GrooveMovesAndAccentsNotes)
{
    struct Row
    {
        double velocity;
        double timeShift;     // of every groove step
        double velocityShift; // of every groove step
        std::vector<Note> notes;
    };
    const Row rows[] = {
        {1.0, 0.0, 0.5, {on(6000, 127, 1), off(12000)}},
        {0.0, 0.0, -0.5, {on(6000, 0, 1), off(12000)}},
        {0.5, 0.0, 0.25, {on(6000, 95, 1), off(12000)}},
        // A quarter-step groove delay moves the step and its successor's start alike.
        {0.5, 0.25, 0.0, {on(7500, 64, 1), off(13500)}},
    };
    for (const Row& r : rows)
    {
        SCOPED_TRACE(r.velocityShift);
        auto root = boost::make_shared<Groove>(String("Root"));
        auto* groove = new Groove(String("Groove"));
        root->addChildElement(groove);
        Rig rig;
        GrooveTemplate t(16, 16.0);
        for (int i = 0; i < 16; ++i)
        {
            t.setTimeShift(i, r.timeShift);
            t.setVelocityShift(i, r.velocityShift);
        }
        tinyxml2::XMLDocument doc;
        tinyxml2::XMLElement* holder = doc.NewElement("Holder");
        doc.InsertEndChild(holder);
        t.writeXml(*holder);
        groove->readTemplateXml(*holder);

        // The sequencer finds the groove by its path at initialisation.
        rig.seq.setStringParameter(SequencerBase::groovePathId(), String("/Groove"));
        // Attach the sequencer under the root without handing over its ownership.
        rig.seq.setParent(root.get());
        rig.seq.initialize();
        ASSERT_EQ(rig.seq.getGroove(), groove);
        rig.step(1).setOn(true);
        rig.step(1).setVelocityAll(r.velocity);
        EXPECT_EQ(rig.play(18000), r.notes);
        rig.seq.setParent(nullptr);
    }
}

TEST(TrackPlayer, EmptyTracksAndNoTiming)
{
    Rig rig;
    rig.step(0).setOn(true);
    rig.pattern().getTrack(0)->setCurrentNumSteps(0);
    EXPECT_TRUE(rig.play(12000).empty());
    TrackPlayer* player = rig.seq.getTrackPlayer(0);
    ASSERT_NE(player, nullptr);
    EXPECT_EQ(player->getStepPosition(), 0.0);
    EXPECT_EQ(player->getCurrentStep(), 0);

    // No samples per step: nothing is played, nothing divides by 0.
    Rig still;
    still.step(0).setOn(true);
    TrackPlayer* p = still.seq.getTrackPlayer(0);
    p->setSamplesPerStep(0.0);
    EngineEventList list;
    p->playSpan(list, 512, 0);
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(p->getPlayedPosition(), 0.0);
}

TEST(TrackPlayer, RecordedStepsWaitUntilPlaybackLeavesThem)
{
    Rig rig;
    rig.play(1000); // playing step 0
    TrackPlayer* player = rig.seq.getTrackPlayer(0);
    ASSERT_EQ(player->getCurrentStep(), 0);
    Step recorded;
    recorded.setOn(true);
    recorded.setVelocityAll(0.75);

    // Far from the play position: stored at once.
    player->recordStep(9, recorded);
    EXPECT_TRUE(rig.step(9) == recorded);
    // The next step: kept back while it is entered and played, stored when it is left.
    player->recordStep(1, recorded);
    EXPECT_FALSE(rig.step(1).isOn());
    EXPECT_TRUE(player->isRecordPending(1));

    auto runTo = [&](std::int64_t from, std::int64_t to)
    {
        for (std::int64_t at = from; at < to; at += 500)
        {
            BlockScript b;
            b.frames = 500;
            b.playPosition = at / 24000.0;
            rig.harness.run(b);
        }
    };
    runTo(1000, 6500); // into step 1
    EXPECT_EQ(player->getCurrentStep(), 1);
    EXPECT_FALSE(rig.step(1).isOn());
    runTo(6500, 12500); // out of step 1
    EXPECT_EQ(player->getCurrentStep(), 2);
    EXPECT_TRUE(rig.step(1) == recorded);
    EXPECT_FALSE(player->isRecordPending(1));
}

TEST(TrackPlayer, LocateFindsTheStepOfAShiftedPosition)
{
    Rig rig;
    rig.step(5).setTimeShift(-0.5);
    TrackPlayer* player = rig.seq.getTrackPlayer(0);
    player->setSamplesPerStep(6000.0);
    EngineEventList list;
    struct Row
    {
        double position;
        int step;
    };
    for (const Row& r : {Row{4.4, 4}, Row{4.6, 5}, Row{5.7, 5}, Row{-1.5, 14}, Row{33.2, 1}})
    {
        player->locate(r.position, list, 0);
        EXPECT_EQ(player->getCurrentStep(), r.step) << r.position;
    }
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(player->getNote(), 36);
    EXPECT_EQ(player->getName(), String("TrackPlayer 0"));
}
