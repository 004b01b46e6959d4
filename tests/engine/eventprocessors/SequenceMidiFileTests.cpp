// Sequences to and from Standard MIDI files: the import's pairing of notes, its controllers and
// bends, the divisions it refuses, and the export through the project's writer.

#include "engine/eventprocessors/Sequence.h"
#include "engine/midifiles/MidiFileReader.h"
#include "utils/files/VFSHolder.h"

#include "tests/support/ByteStream.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <cmath>
#include <initializer_list>
#include <string>
#include <vector>

using namespace zeq;

namespace
{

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

std::string smf(int division, const std::vector<std::string>& tracks)
{
    std::string s = "MThd" + u32(6) + bytes({0, 1, 0, int(tracks.size()), division >> 8, division & 0xFF});
    for (const std::string& body : tracks)
    {
        const std::string closed = body + bytes({0x00, 0xFF, 0x2F, 0x00});
        s += "MTrk" + u32(static_cast<uint32_t>(closed.size())) + closed;
    }
    return s;
}

struct Files
{
    Files()
    {
        VFSHolder::instance()->mountDrives();
        folder = zeq::test::makeUniqueTempFolder("zeq-sequence");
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
    std::string read(const char* name) const
    {
        juce::MemoryBlock block;
        folder.getChildFile(name).loadFileAsData(block);
        return std::string(static_cast<const char*>(block.getData()), block.getSize());
    }
    juce::File folder;
};

std::vector<MidiFileEvent> rawEvents(const std::string& file, MidiFileHeader* header = nullptr)
{
    zeq::test::ByteStream stream(file);
    std::vector<MidiFileEvent> events;
    MidiFileHeader h;
    readMidiFile(stream, events, h);
    if (header != nullptr)
        *header = h;
    return events;
}

Sequence sample()
{
    Sequence s;
    s.setName(String("Old"));
    s.addEvent(SequenceEvent(60, 0.0, 1.0, 1.0));
    return s;
}

} // namespace

TEST(SequenceMidiFile, ImportPairsNotesAndReadsControllersAndBends)
{
    Files files;
    // Division 96: one beat is 96 ticks.
    const std::string tempoTrack = bytes({0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20, 0x00, 0xB0, 0x0A, 0x40});
    const std::string notes = bytes({
        0x00, 0x90, 60,   100,  // 60 on at 0
        0x30, 0x91, 62,   127,  // 62 on at 48 ...
        0x00, 0x81, 62,   0,    // ... and off at once: no note
        0x30, 0x90, 60,   50,   // 60 on again at 96, overlapping the first
        0x00, 0xC0, 5,          // a program change: passed over
        0x00, 0x80, 70,   0,    // an off without an on: passed over
        0x60, 0x80, 60,   0,    // 60 off at 192: ends the first
        0x00, 0xB3, 7,    127,  // volume at 192
        0x60, 0x90, 60,   0,    // 60 off (velocity 0) at 288: ends the second
        0x00, 0xE0, 0x00, 0x40, // bends at 288: centre,
        0x18, 0xE0, 0x7F, 0x7F, // 312: top,
        0x18, 0xE0, 0x00, 0x00, // 336: bottom
        0x00, 0x90, 72,   90,   // never ended: dropped
    });
    const Path path = files.write("Groove Take.mid", smf(96, {tempoTrack, notes}));
    Sequence s = sample();
    ASSERT_TRUE(s.importMidiFile(path));
    EXPECT_EQ(s.getName().toStdString(), "Groove Take");

    struct Expected
    {
        std::int32_t type;
        double position;
        int number;
        double length;
        double value;
    };
    const Expected expected[] = {
        {SequenceEvent::ControlChange, 0.0, 10, 0.0, 64.0 / 127.0}, // the first track first
        {SequenceEvent::Note, 0.0, 60, 2.0, 100.0 / 127.0},
        {SequenceEvent::Note, 1.0, 60, 2.0, 50.0 / 127.0},
        {SequenceEvent::ControlChange, 2.0, 7, 0.0, 1.0},
        {SequenceEvent::PitchBend, 3.0, 0, 0.0, 0.0},
        {SequenceEvent::PitchBend, 3.25, 0, 0.0, 1.0},
        {SequenceEvent::PitchBend, 3.5, 0, 0.0, -1.0},
    };
    ASSERT_EQ(s.getEventCount(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i)
    {
        SCOPED_TRACE(i);
        const SequenceEvent& e = *s.getEvent(i);
        const Expected& x = expected[i];
        EXPECT_EQ(e.type, x.type);
        EXPECT_DOUBLE_EQ(e.position, x.position);
        switch (x.type)
        {
        case SequenceEvent::Note:
            EXPECT_EQ(e.note, x.number);
            EXPECT_DOUBLE_EQ(e.length, x.length);
            EXPECT_DOUBLE_EQ(e.velocity, x.value);
            break;
        case SequenceEvent::ControlChange:
            EXPECT_EQ(e.controller, x.number);
            EXPECT_DOUBLE_EQ(e.value, x.value);
            break;
        default:
            EXPECT_DOUBLE_EQ(e.bend, x.value);
            break;
        }
    }
    EXPECT_DOUBLE_EQ(s.getLength(), 3.5); // the last bend; the notes end at 3
    // The counter went on from the events that were replaced.
    EXPECT_EQ(s.getEvent(0)->id, 1u);
}

// A melody on channel 1 and drums on channel 10 that share key 65: each note-off ends the note of
// its own channel, whatever the other channel holds open meanwhile.
TEST(SequenceMidiFile, ImportPairsNoteOffsWithinTheirChannel)
{
    Files files;
    const std::string track = bytes({
        0x00, 0x90, 65, 100,       // melody 65 on at 0
        0x78, 0x99, 65, 90,        // drum 65 on at 120
        0x81, 0x6F, 0x89, 65, 0,   // drum off at 359: 239 ticks
        0x83, 0x60, 0x80, 65, 0,   // melody off at 839: 839 ticks
        0x00, 0x99, 65, 80,        // drum 65 on at 839 ...
        0x78, 0x99, 65, 0,         // ... off at 959 (velocity 0): 120 ticks
        0x00, 0x90, 67, 70,        // melody 67 on at 959 ...
        0x3C, 0x89, 67, 0,         // an off on the drum channel: ends nothing
        0x3C, 0x80, 67, 0,         // melody off at 1079: 120 ticks
    });
    Sequence s;
    ASSERT_TRUE(s.importMidiFile(files.write("two channels.mid", smf(120, {track}))));
    struct Expected
    {
        double position;
        int note;
        double ticks;
        double velocity;
    };
    const Expected expected[] = {
        {0.0, 65, 839.0, 100.0}, {1.0, 65, 239.0, 90.0}, {839.0 / 120.0, 65, 120.0, 80.0},
        {959.0 / 120.0, 67, 120.0, 70.0}};
    ASSERT_EQ(s.getEventCount(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i)
    {
        SCOPED_TRACE(i);
        const SequenceEvent& e = *s.getEvent(i);
        EXPECT_EQ(e.type, SequenceEvent::Note);
        EXPECT_DOUBLE_EQ(e.position, expected[i].position);
        EXPECT_EQ(e.note, expected[i].note);
        EXPECT_DOUBLE_EQ(e.length, expected[i].ticks / 120.0);
        EXPECT_DOUBLE_EQ(e.velocity, expected[i].velocity / 127.0);
    }
}

TEST(SequenceMidiFile, BendDataAtTheEndsAndTheCentre)
{
    struct Row
    {
        int lsb, msb;
        double bend;
    };
    const Row rows[] = {{0x00, 0x40, 0.0},  {0x7F, 0x7F, 1.0},
                        {0x00, 0x00, -1.0}, {0x00, 0x60, 4096.0 / 8191.0},
                        {0x00, 0x20, -0.5}, {0x01, 0x40, 1.0 / 8191.0}};
    Files files;
    for (const Row& r : rows)
    {
        SCOPED_TRACE(r.bend);
        Sequence s;
        ASSERT_TRUE(s.importMidiFile(files.write("bend.mid", smf(480, {bytes({0x00, 0xE5, r.lsb, r.msb})}))));
        ASSERT_EQ(s.getEventCount(), 1u);
        EXPECT_DOUBLE_EQ(s.getEvent(0)->bend, r.bend);

        // And back: the same two data bytes.
        ASSERT_TRUE(s.exportMidiFile(files.path("out.mid"), 48000.0f, 120.0f, 4, 4));
        const std::vector<MidiFileEvent> raw = rawEvents(files.read("out.mid"));
        ASSERT_EQ(raw.size(), 1u);
        EXPECT_EQ(raw[0].status, 0xE0);
        EXPECT_EQ(raw[0].data1, r.lsb);
        EXPECT_EQ(raw[0].data2, r.msb);
    }
}

TEST(SequenceMidiFile, ValuesBeyondTheirRangeAreHeldAtTheEnds)
{
    Files files;
    Sequence s;
    s.addEvent(SequenceEvent(60, 0.0, 1.0, 1.2)); // velocity above 1
    s.addEvent(SequenceEvent(1.0, 2.0));          // bend above +1
    s.addEvent(SequenceEvent(2.0, -3.0));         // bend below -1
    SequenceEvent cc;
    cc.setControlChange(7, 3.0, -0.5);
    s.addEvent(cc);
    ASSERT_TRUE(s.exportMidiFile(files.path("held.mid"), 44100.0f, 120.0f, 4, 4));
    const std::vector<MidiFileEvent> raw = rawEvents(files.read("held.mid"));
    ASSERT_EQ(raw.size(), 5u);
    EXPECT_EQ(raw[0].status, 0x90);
    EXPECT_EQ(raw[0].data2, 127);
    EXPECT_EQ(raw[2].status, 0xE0);
    EXPECT_EQ(raw[2].data1, 0x7F);
    EXPECT_EQ(raw[2].data2, 0x7F);
    EXPECT_EQ(raw[3].data1, 0x00);
    EXPECT_EQ(raw[3].data2, 0x00);
    EXPECT_EQ(raw[4].status, 0xB0);
    EXPECT_EQ(raw[4].data2, 0);
}

// Ticks per quarter are needed to make beats: without them the file is refused and the sequence
// stays as it was, its name too.
TEST(SequenceMidiFile, DivisionsThatGiveNoBeatsAreRefused)
{
    Files files;
    for (const int division : {0, 0x8000 | (0xE7 << 8) | 40, 0xE250})
    {
        SCOPED_TRACE(division);
        Sequence s = sample();
        EXPECT_FALSE(
            s.importMidiFile(files.write("smpte.mid", smf(division, {bytes({0x00, 0x90, 60, 100})}))));
        EXPECT_EQ(s.getName().toStdString(), "Old");
        ASSERT_EQ(s.getEventCount(), 1u);
        EXPECT_EQ(s.getEvent(0)->note, 60);
    }
}

TEST(SequenceMidiFile, MalformedFileThrowsAndChangesNothing)
{
    Files files;
    Sequence s = sample();
    const std::string bad = smf(96, {bytes({0x00, 0x90, 60, 100, 0x00, 0xFF, 0x51, 0x04, 1, 2, 3, 4})});
    EXPECT_THROW(s.importMidiFile(files.write("bad.mid", bad)), MidiFileException);
    EXPECT_EQ(s.getName().toStdString(), "Old");
    ASSERT_EQ(s.getEventCount(), 1u);

    EXPECT_FALSE(s.importMidiFile(files.path("missing.mid")));
    EXPECT_FALSE(s.importMidiFile(Path("$NoSuchVolume/a.mid")));
    EXPECT_EQ(s.getName().toStdString(), "Old");
    EXPECT_EQ(s.getEventCount(), 1u);
}

TEST(SequenceMidiFile, ExportThenImportGivesTheSameEvents)
{
    Files files;
    Sequence s;
    s.setLength(8.0);
    s.addEvent(SequenceEvent(60, 0.0, 1.0, 100.0 / 127.0));
    s.addEvent(SequenceEvent(64, 0.5, 0.25, 1.0));
    s.addEvent(SequenceEvent(67, 1.0, 2.75, 1.0 / 127.0));
    SequenceEvent cc;
    cc.setControlChange(74, 1.5, 33.0 / 127.0);
    s.addEvent(cc);
    s.addEvent(SequenceEvent(2.0, 0.5));
    s.addEvent(SequenceEvent(2.25, -0.25));
    s.addEvent(SequenceEvent(5)); // nothing to write
    ASSERT_TRUE(s.exportMidiFile(files.path("round.mid"), 44100.0f, 93.0f, 3, 4));

    MidiFileHeader header;
    rawEvents(files.read("round.mid"), &header);
    EXPECT_EQ(header.format, 1);
    EXPECT_EQ(header.division, 480);

    Sequence back;
    ASSERT_TRUE(back.importMidiFile(files.path("round.mid")));
    EXPECT_EQ(back.getName().toStdString(), "round");
    ASSERT_EQ(back.getEventCount(), s.getEventCount() - 1);
    std::size_t j = 0;
    for (std::size_t i = 0; i < s.getEventCount(); ++i)
    {
        const SequenceEvent& a = *s.getEvent(i);
        if (a.type == SequenceEvent::Invalid)
            continue;
        const SequenceEvent& b = *back.getEvent(j++);
        SCOPED_TRACE(i);
        EXPECT_EQ(b.type, a.type);
        EXPECT_DOUBLE_EQ(b.position, a.position);
        if (a.type == SequenceEvent::Note)
        {
            EXPECT_TRUE(b.isSameNote(a)) << b.note << " " << b.length << " " << b.velocity;
        }
        else if (a.type == SequenceEvent::ControlChange)
        {
            EXPECT_EQ(b.controller, a.controller);
            EXPECT_DOUBLE_EQ(b.value, a.value);
        }
        else
        {
            EXPECT_NEAR(b.bend, a.bend, 1.0 / 8191.0);
        }
    }
    EXPECT_DOUBLE_EQ(back.getLength(), 3.75);
}

// Whatever the tempo, an event lands on the tick of its beat: the times in sample frames and the
// tempo track's tempo cancel out.
TEST(SequenceMidiFile, ExportAtTwoTempiGivesTheSameTicks)
{
    Files files;
    Sequence s;
    s.addEvent(SequenceEvent(60, 0.0, 0.5, 0.5));
    s.addEvent(SequenceEvent(62, 0.0625, 1.0, 0.75));
    s.addEvent(SequenceEvent(64, 3.3125, 0.125, 1.0));
    SequenceEvent cc;
    cc.setControlChange(1, 1.75, 0.5);
    s.addEvent(cc);
    s.addEvent(SequenceEvent(2.5, -1.0));
    s.addEvent(SequenceEvent(7.9375, 1.0));

    std::vector<std::vector<MidiFileEvent>> written;
    for (const float tempo : {120.0f, 87.0f})
    {
        SCOPED_TRACE(tempo);
        ASSERT_TRUE(s.exportMidiFile(files.path("tempo.mid"), 44100.0f, tempo, 4, 4));
        written.push_back(rawEvents(files.read("tempo.mid")));
    }
    // Beats times 480, in time order (the writer's order for equal times is the list's).
    const struct
    {
        int64_t tick;
        int status, data1, data2;
    } expected[] = {{0, 0x90, 60, 64},     {30, 0x90, 62, 95},  {240, 0x80, 60, 0},
                    {510, 0x80, 62, 0},    {840, 0xB0, 1, 64},  {1200, 0xE0, 0x00, 0x00},
                    {1590, 0x90, 64, 127}, {1650, 0x80, 64, 0}, {3810, 0xE0, 0x7F, 0x7F}};
    for (const std::vector<MidiFileEvent>& raw : written)
    {
        ASSERT_EQ(raw.size(), std::size(expected));
        for (std::size_t i = 0; i < raw.size(); ++i)
        {
            SCOPED_TRACE(i);
            EXPECT_EQ(raw[i].time, expected[i].tick);
            EXPECT_EQ(raw[i].status, expected[i].status);
            EXPECT_EQ(raw[i].data1, expected[i].data1);
            EXPECT_EQ(raw[i].data2, expected[i].data2);
        }
    }
}

TEST(SequenceMidiFile, ExportThatCannotBeWrittenFails)
{
    Files files;
    Sequence s = sample();
    // Below a plain file no folder can be made; a folder cannot be replaced by the file.
    files.write("plain", "text");
    EXPECT_FALSE(s.exportMidiFile(files.path("plain").joined(String("x.mid")), 44100.0f, 120.0f, 4, 4));
    ASSERT_TRUE(files.folder.getChildFile("taken.mid").createDirectory());
    EXPECT_FALSE(s.exportMidiFile(files.path("taken.mid"), 44100.0f, 120.0f, 4, 4));
    EXPECT_TRUE(files.folder.getChildFile("taken.mid").isDirectory());
    EXPECT_EQ(files.read("plain"), "text");
    EXPECT_FALSE(s.exportMidiFile(Path("$NoSuchVolume/x.mid"), 44100.0f, 120.0f, 4, 4));
}
