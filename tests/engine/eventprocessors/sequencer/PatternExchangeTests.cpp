/*
 * Checks how a step pattern travels as XML graphs, which hold rows of values for one step
 * attribute, and as standard MIDI files. The graph test writes one track's values, reads them into
 * another, then feeds in hand-written rows with other bounds and lengths. The MIDI tests build
 * their input byte by byte, write it to a temporary folder and import it; the export test reads
 * its output back first as events, then as a pattern. Patterns and folders are made anew in each
 * test, so only the constant note table is shared.
 */
#include "engine/eventprocessors/sequencer/StepSequencerPattern.h"
#include "engine/midifiles/MidiFileReader.h"
#include "utils/files/VFSHolder.h"

#include "tests/support/ByteStream.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>
#include <tinyxml2.h>

#include <initializer_list>
#include <string>
#include <vector>

using namespace zeq;
using namespace zeq::stepseq;

namespace
{

// Takes ints so that status bytes such as 0x90 can stand in braces without a cast; only the low
// eight bits of each are kept. Zero bytes survive because the string carries its own length.
std::string bytes(std::initializer_list<int> values)
{
    std::string s;
    for (const int v : values)
        s.push_back(static_cast<char>(v));
    return s;
}

std::string u32(uint32_t v)
{
    return bytes({int(v >> 24 & 0xFF), int(v >> 16 & 0xFF), int(v >> 8 & 0xFF), int(v & 0xFF)});
}

// MIDI's variable-length number: seven bits a byte, highest group first, top bit set on all but
// the last byte. 144 leaves 0x10 as the last byte, then 144 >> 7 = 1 goes in front as 0x81, giving
// 81 10. Zero still gives one byte.
std::string varLen(uint32_t v)
{
    std::string out(1, static_cast<char>(v & 0x7F));
    while ((v >>= 7) != 0)
        out.insert(out.begin(), static_cast<char>(0x80 | (v & 0x7F)));
    return out;
}

// One three-byte channel event at an absolute tick, with the channel in the low four bits of
// status. It need not be a note: a 0xB0 row uses the same two data fields for a controller and its
// value.
struct TimedNote
{
    uint32_t tick;
    int status;
    int note;
    int velocity;
};

// A format-0 file with the notes in order, at division ticks per quarter note.
std::string smf(int division, const std::vector<TimedNote>& notes)
{
    std::string body;
    uint32_t last = 0;
    for (const TimedNote& n : notes)
    {
        // The file stores distances between events, so the ticks must not decrease: this
        // subtraction is unsigned and would wrap to a huge delta.
        body += varLen(n.tick - last) + bytes({n.status, n.note, n.velocity});
        last = n.tick;
    }
    // The end-of-track event has to be in the body before its size is taken, since the chunk
    // length counts it.
    body += bytes({0x00, 0xFF, 0x2F, 0x00});
    return "MThd" + u32(6) + bytes({0, 0, 0, 1, division >> 8, division & 0xFF}) + "MTrk" +
           u32(static_cast<uint32_t>(body.size())) + body;
}

// Owns a folder that is removed with its contents when the object leaves scope, which also happens
// when a failed ASSERT returns early.
struct Files
{
    Files()
    {
        VFSHolder::instance()->mountDrives();
        folder = zeq::test::makeUniqueTempFolder("zeq-pattern");
    }
    ~Files() { folder.deleteRecursively(); }
    Path path(const char* name) const
    {
        return Path(String::fromJuce(folder.getChildFile(name).getFullPathName()));
    }
    Path write(const char* name, const std::string& data) const
    {
        folder.getChildFile(name).replaceWithData(data.data(), data.size());
        return path(name);
    }
    // Built from pointer and size, because a MIDI file contains zero bytes at which a C string
    // would end.
    std::string read(const char* name) const
    {
        juce::MemoryBlock block;
        folder.getChildFile(name).loadFileAsData(block);
        return std::string(static_cast<const char*>(block.getData()), block.getSize());
    }
    juce::File folder;
};

// The index is the track and the value its note. The tests rely on 36, 35 and 38 being entries 0,
// 1 and 2.
const std::vector<std::uint8_t> table = Pattern::defaultNoteTable();

} // namespace

TEST(PatternGraph, WriteAndReadWithRangesAndInterpolation)
{
    Track t(4);
    t.getStep(0).setVelocityAll(0.5);
    // Two fill events make this step's row two values long, the first still at the default
    // velocity of 0.
    t.getStep(1).resize(2);
    t.getStep(1).setVelocity(1, 1.0);
    tinyxml2::XMLDocument doc;
    tinyxml2::XMLElement* root = doc.NewElement("Root");
    doc.InsertEndChild(root);
    t.writeGraph(*root, Step::Velocity);
    const tinyxml2::XMLElement* g = root->FirstChildElement("Graph");
    ASSERT_NE(g, nullptr);
    EXPECT_STREQ(g->Attribute("attribute"), "Velocity");
    EXPECT_STREQ(g->Attribute("min"), "0.000000");
    EXPECT_STREQ(g->Attribute("max"), "1.000000");
    const tinyxml2::XMLElement* v = g->FirstChildElement("Value");
    EXPECT_STREQ(v->GetText(), "0.500000");
    EXPECT_STREQ(v->NextSiblingElement("Value")->GetText(), "0.000000 1.000000");
    Track back(4);
    // A Velocity graph does not set the number of fill events, so the second slot must exist
    // before the read for the tracks to compare equal.
    back.getStep(1).resize(2);
    EXPECT_TRUE(back.readGraph(*g, Step::Velocity));
    EXPECT_TRUE(back == t);

    // A row of two values over four fill events interpolates; rows repeat over the capacity.
    tinyxml2::XMLDocument rows;
    ASSERT_EQ(rows.Parse(R"(<Graph attribute="Pan" min="0" max="1"><Value>0 1</Value><Value>x</Value>)"
                         R"(<Value>0.5</Value></Graph>)"),
              tinyxml2::XML_SUCCESS);
    Track four(3);
    // Four events read the two-value row at 0, 0.5, 1 and 1.5, and past the last value that value
    // is held. Graph values 0, 0.5, 1 and 1 become pans -1, 0, 1 and 1. Spreading the row from end
    // to end would give -1/3 at event 1 instead.
    four.getStep(0).resize(4);
    four.getStep(2).resize(3);
    EXPECT_TRUE(four.readGraph(*rows.FirstChildElement(), Step::Pan));
    const Step& s = four.getStep(0);
    EXPECT_DOUBLE_EQ(s.getPan(0), -1.0);
    EXPECT_DOUBLE_EQ(s.getPan(1), 0.0);
    EXPECT_DOUBLE_EQ(s.getPan(2), 1.0);
    EXPECT_DOUBLE_EQ(s.getPan(3), 1.0);
    EXPECT_DOUBLE_EQ(four.getStep(1).getPan(0), 0.0);  // the unreadable row is dropped
    EXPECT_DOUBLE_EQ(four.getStep(2).getPan(0), -1.0); // rows repeat
    EXPECT_DOUBLE_EQ(four.getStep(2).getPan(2), 1.0);

    // A Velocity graph written in 0..127 reads 127 as 1.
    tinyxml2::XMLDocument midi;
    ASSERT_EQ(midi.Parse(R"(<Graph attribute="Velocity" min="0" max="127"><Value>127</Value></Graph>)"),
              tinyxml2::XML_SUCCESS);
    Track one(2);
    one.readGraph(*midi.FirstChildElement(), Step::Velocity);
    EXPECT_DOUBLE_EQ(one.getStep(1).getVelocity(0), 1.0);

    // Without usable rows nothing changes; equal bounds give the range's minimum.
    tinyxml2::XMLDocument none;
    ASSERT_EQ(none.Parse(R"(<Graph min="3" max="3"><Value> </Value></Graph>)"), tinyxml2::XML_SUCCESS);
    Track kept = one;
    kept.readGraph(*none.FirstChildElement(), Step::Velocity);
    EXPECT_TRUE(kept == one);
    tinyxml2::XMLDocument flat;
    ASSERT_EQ(flat.Parse(R"(<Graph min="3" max="3"><Value>9</Value></Graph>)"), tinyxml2::XML_SUCCESS);
    // With min equal to max there is no span to divide by, so the 9 is not scaled and Semi takes
    // its lowest value, -12.
    kept.readGraph(*flat.FirstChildElement(), Step::Semi);
    EXPECT_EQ(kept.getStep(0).getSemi(0), -12);
    // A NumFillEvents graph resizes the steps.
    tinyxml2::XMLDocument fills;
    ASSERT_EQ(fills.Parse(R"(<Graph min="1" max="10"><Value>3</Value></Graph>)"), tinyxml2::XML_SUCCESS);
    kept.readGraph(*fills.FirstChildElement(), Step::NumFillEvents);
    EXPECT_EQ(kept.getStep(1).getNumFillEvents(), 3);
}

TEST(PatternMidiFile, ImportChoosesTheStepCountAndPlacesNotes)
{
    struct Row
    {
        uint32_t lastTick; // of the last note-on, at 96 ticks per beat, 4 steps per beat
        int steps;
    };
    // One step is 96 / 4 = 24 ticks. Ticks 374 and 394 are 15.58 and 16.42 steps: both round to
    // 16, yet the counts are 16 and 24, so the unrounded position decides. Tick 1920 is step 80
    // and gets 96 steps; tick 3840 is step 160 and is held to the 128 the pattern has.
    for (const Row& r : {Row{374, 16}, Row{394, 24}, Row{0, 8}, Row{96 * 40, 128}, Row{96 * 20, 96}})
    {
        SCOPED_TRACE(r.lastTick);
        Files files;
        const Path path =
            files.write("Beat One.mid", smf(96, {{0, 0x90, 36, 100}, {r.lastTick, 0x90, 38, 127}}));
        Pattern p(128, 4);
        p.setNumSteps(16);
        p.getTrack(3)->getStep(5).setOn(true); // cleared by the import
        EXPECT_EQ(p.importMidiFile(path, table, 4), Pattern::ImportResult::Imported);
        EXPECT_EQ(p.getNumSteps(), r.steps);
        EXPECT_EQ(p.getTrack(0)->getCurrentNumSteps(), r.steps);
        EXPECT_EQ(p.getName(), String("Beat One"));
        EXPECT_TRUE(p.getTrack(0)->getStep(0).isOn());
        EXPECT_NEAR(p.getTrack(0)->getStep(0).getVelocity(0), 100.0 / 127.0, 1e-12);
        EXPECT_FALSE(p.getTrack(3)->getStep(5).isOn());
    }
}

TEST(PatternMidiFile, ImportRoundsOntoStepsAndSkipsUnknownNotes)
{
    Files files;
    // At 4 steps per beat and 240 ticks per beat one step is 60 ticks.
    const Path path = files.write("x.mid", smf(240, {{144, 0x90, 38, 127}, // 2.4 steps: step 2, +0.4
                                                     {156, 0x99, 35, 64},  // 2.6 steps: step 3, -0.4
                                                     {180, 0x90, 99, 127}, // not in the table
                                                     {240, 0x90, 40, 127}, // track 3: no such track
                                                     {300, 0x80, 38, 0}}));
    // With three tracks, table entry 3 has no track to go to, so its note is passed over while the
    // import still succeeds.
    Pattern p(16, 3);
    std::vector<std::uint8_t> twice = table;
    twice[2] = 35; // 35 is in the table twice: the first track holding it (1) gets it
    twice[1] = 35;
    EXPECT_EQ(p.importMidiFile(path, twice, 4), Pattern::ImportResult::Imported);
    EXPECT_EQ(p.getNumSteps(), 8); // the last note-on at 4 steps
    const Step& a = p.getTrack(0)->getStep(2);
    EXPECT_FALSE(a.isOn()); // 38 is no longer in the changed table
    const Step& b = p.getTrack(1)->getStep(3);
    EXPECT_TRUE(b.isOn());
    EXPECT_NEAR(b.getTimeShift(), -0.4, 1e-12);
    EXPECT_NEAR(b.getVelocity(0), 64.0 / 127.0, 1e-12);
    EXPECT_TRUE(p.getTrack(2)->isEmpty());

    // The same file with the unchanged table is the counter-check: note 38 now finds track 2 and
    // keeps its +0.4 shift.
    Pattern q(16, 3);
    EXPECT_EQ(q.importMidiFile(path, table, 4), Pattern::ImportResult::Imported);
    EXPECT_TRUE(q.getTrack(2)->getStep(2).isOn());
    EXPECT_NEAR(q.getTrack(2)->getStep(2).getTimeShift(), 0.4, 1e-12);
    EXPECT_TRUE(q.getTrack(1)->getStep(3).isOn());
}

TEST(PatternMidiFile, RefusedAndEmptyFilesChangeNothing)
{
    Files files;
    Pattern p(16, 2);
    p.setName(String("Mine"));
    p.getTrack(1)->getStep(7).setOn(true);
    const Pattern before = p;
    struct Row
    {
        const char* name;
        std::string data;
        Pattern::ImportResult result;
    };
    // The refused rows are a wrong tag, a header cut off after two of its six bytes, and a
    // division whose top bit marks an SMPTE time base. The last row is a valid file without a
    // single struck note: a note-on of velocity 0 counts as a note-off, and 0xB0 is a controller.
    const Row rows[] = {
        {"bad.mid", "RIFF not a midi file", Pattern::ImportResult::Refused},
        {"short.mid", "MThd" + u32(6) + bytes({0, 0}), Pattern::ImportResult::Refused},
        {"smpte.mid", smf(0xE728, {{0, 0x90, 36, 100}}), Pattern::ImportResult::Refused},
        {"silent.mid", smf(96, {{0, 0x90, 36, 0}, {10, 0xB0, 7, 100}}), Pattern::ImportResult::Unchanged},
    };
    for (const Row& r : rows)
    {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(p.importMidiFile(files.write(r.name, r.data), table, 4), r.result);
        EXPECT_TRUE(p == before);
    }
    EXPECT_EQ(p.importMidiFile(files.path("missing.mid"), table, 4), Pattern::ImportResult::Unchanged);
    EXPECT_TRUE(p == before);

    // A pattern without tracks or steps has nowhere to put a note, so even a good file leaves it
    // unchanged, and its export fails without creating a file.
    Pattern none;
    EXPECT_EQ(none.importMidiFile(files.write("one.mid", smf(96, {{0, 0x90, 36, 100}})), table, 4),
              Pattern::ImportResult::Unchanged);
    EXPECT_FALSE(none.exportMidiFile(files.path("none.mid"), 48000.0f, 120.0f, 4, 4, table));
    EXPECT_FALSE(files.folder.getChildFile("none.mid").exists());
}

TEST(PatternMidiFile, ExportWritesFillSlotsAndRoundTrips)
{
    Files files;
    Pattern p(16, 2);
    Step& s = p.getTrack(0)->getStep(1);
    s.setOn(true);
    s.resize(2);
    s.setVelocity(0, 1.0);
    s.setVelocity(1, 0.5);
    p.getTrack(1)->getStep(4).setOn(true);
    p.getTrack(1)->getStep(4).setVelocityAll(0.25);
    ASSERT_TRUE(p.exportMidiFile(files.path("out.mid"), 48000.0f, 120.0f, 4, 4, table));

    zeq::test::ByteStream stream(files.read("out.mid"));
    std::vector<MidiFileEvent> events;
    MidiFileHeader header;
    readMidiFile(stream, events, header);
    EXPECT_EQ(header.division, 480);
    // Step 1 starts at 6000 samples = 120 ticks; its two slots are 3000 samples = 60 ticks long.
    struct Expected
    {
        int64_t tick;
        int status;
        int note;
        int velocity;
    };
    // One beat is 24000 samples or 480 ticks, so a tick is 50 samples. At tick 180 the note-off
    // must come before the note-on of the same note, or the second slot would be ended as it
    // starts. Velocities round to the nearest: 0.5 gives 63.5 and so 64, 0.25 gives 31.75 and so
    // 32.
    const Expected expected[] = {{120, 0x90, 36, 127}, {180, 0x80, 36, 0},  {180, 0x90, 36, 64},
                                 {240, 0x80, 36, 0},   {480, 0x90, 35, 32}, {600, 0x80, 35, 0}};
    ASSERT_EQ(events.size(), std::size(expected));
    for (std::size_t i = 0; i < events.size(); ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(events[i].time, expected[i].tick);
        EXPECT_EQ(events[i].status, expected[i].status);
        EXPECT_EQ(events[i].data1, expected[i].note);
        EXPECT_EQ(events[i].data2, expected[i].velocity);
    }

    // Read back at 4 steps per beat: the same steps, velocities rounded to 1/127.
    Pattern back(16, 2);
    ASSERT_EQ(back.importMidiFile(files.path("out.mid"), table, 4), Pattern::ImportResult::Imported);
    EXPECT_TRUE(back.getTrack(0)->getStep(1).isOn());
    EXPECT_TRUE(back.getTrack(0)->getStep(2).isOn()); // the second fill event lands on 1.5: step 2, -0.5
    EXPECT_NEAR(back.getTrack(0)->getStep(2).getTimeShift(), -0.5, 1e-12);
    EXPECT_TRUE(back.getTrack(1)->getStep(4).isOn());
    EXPECT_NEAR(back.getTrack(1)->getStep(4).getVelocity(0), 32.0 / 127.0, 1e-12);
    EXPECT_EQ(back.getNumSteps(), 8); // the last note-on at 1 beat

    EXPECT_FALSE(p.exportMidiFile(Path("$NoSuchVolume/x.mid"), 48000.0f, 120.0f, 4, 4, table));
    // At a tempo of 0 a step has no finite length in samples, so the export reports failure.
    EXPECT_FALSE(p.exportMidiFile(files.path("slow.mid"), 48000.0f, 0.0f, 4, 4, table));
}
