/*
 * Feeds hand-built MIDI files to the reader and compares the events it delivers with tables of
 * expected ones. Small helpers put the files together as strings: a header, then track chunks,
 * with lengths that can be made wrong on purpose. One table covers well-formed files, files that
 * end early and files with structural errors; the test that walks it reads each file twice, with
 * and without a known stream length. Further tests check the failure text, appending, the event
 * queries and header recognition, and the last sends the project's own writer output back through
 * the reader.
 */
#include "engine/midifiles/MidiFileReader.h"
#include "engine/midifiles/MidiFileWriter.h"

#include "tests/support/ByteStream.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <initializer_list>
#include <string>
#include <vector>

using zeq::MidiFileEvent;
using zeq::MidiFileException;
using zeq::MidiFileHeader;
using zeq::test::ByteStream;

namespace
{

// Takes ints so that values above 0x7F can be listed without a cast each; the conversion to char
// keeps the bit pattern, so 0x90 is stored as the byte 90. NUL bytes are kept, as the string
// carries its own length.
std::string bytes(std::initializer_list<int> values)
{
    std::string s;
    for (const int v : values)
        s.push_back(static_cast<char>(v));
    return s;
}

// Most significant byte first, the order MIDI files use: 6 becomes 00 00 00 06. The shifts bind
// tighter than the masks, so each item is one byte of the value.
std::string u32(uint32_t v)
{
    return bytes({int(v >> 24 & 0xFF), int(v >> 16 & 0xFF), int(v >> 8 & 0xFF), int(v & 0xFF)});
}

// The six data bytes are written whatever length is announced, so a case can state a wrong length
// and add bytes of its own. The 16-bit fields are big-endian too: a division of 480, or 0x01E0,
// becomes 01 E0.
std::string header(int format, int tracks, int division, uint32_t length = 6)
{
    return "MThd" + u32(length) +
           bytes({format >> 8, format & 0xFF, tracks >> 8, tracks & 0xFF, division >> 8, division & 0xFF});
}

// A track chunk with its true length.
std::string track(const std::string& body)
{
    return "MTrk" + u32(static_cast<uint32_t>(body.size())) + body;
}

// Starts with its own delta time of 0, so it can be appended directly after any complete event.
const std::string endOfTrack = bytes({0x00, 0xFF, 0x2F, 0x00});

// The time is in ticks from the start of the track, not the delta stored in the file. The status
// includes the channel. A message with one data byte has 0 in data2, and an event without a valid
// running status has 0 in status.
struct Expected
{
    int64_t time;
    int status, data1, data2;
};

enum Outcome
{
    Reads,
    Fails
};

// One file with what the reader must make of it. The events are compared for failing files as
// well: they are those delivered before the error, which have to stay in the list.
struct Case
{
    const char* name;
    std::string file;
    Outcome outcome;
    std::vector<Expected> events;
    // The defaults suit the format 1 files built with 96 ticks; a format 0 case that reads has to
    // state its 0. Neither field is looked at when the case fails.
    int format = 1;
    int division = 96;
};

// Early ends and structural errors are kept apart. Data that stops in the middle of an event, a
// delta time or a chunk header ends the reading quietly, and so does a length that points past the
// end. A wrong header, a chunk type made of non-letters or a meta event with the wrong fixed
// length throws. Either way the events read before that point remain.
std::vector<Case> cases()
{
    // The second argument is the announced number of tracks. The reader is not bound by it: one
    // case announces 1 and supplies 2, and the events of both are expected.
    const std::string h0 = header(0, 1, 96);
    const std::string h1 = header(1, 2, 96);
    // Delta times hold seven bits per byte, high part first, with the top bit set on all but the
    // last: 81 00 is 1 * 128 + 0 = 128, 81 80 00 is 16384, and FF FF FF 7F is 0x0FFFFFFF, the
    // largest that four bytes hold. Times add up within a track and restart at 0 in the next, so
    // the format 1 case goes from tick 16 back to 5. Meta events and system exclusive clear the
    // running status; the data byte after them then comes out with status 0 and takes no second
    // byte.
    return {
        {"format 0: file order, absolute ticks",
         h0 + track(bytes({0x00, 0x90, 0x3C, 0x64, 0x60, 0x80, 0x3C, 0x00, 0x10, 0xB1, 0x07, 0x50}) +
                    endOfTrack),
         Reads,
         {{0, 0x90, 0x3C, 0x64}, {96, 0x80, 0x3C, 0x00}, {112, 0xB1, 0x07, 0x50}},
         0},
        {"format 1: each track from tick 0, one after the other",
         h1 + track(bytes({0x00, 0x90, 0x3C, 0x64, 0x10, 0x80, 0x3C, 0x00}) + endOfTrack) +
             track(bytes({0x05, 0xB0, 0x07, 0x64, 0x05, 0xE0, 0x00, 0x40}) + endOfTrack),
         Reads,
         {{0, 0x90, 0x3C, 0x64}, {16, 0x80, 0x3C, 0x00}, {5, 0xB0, 0x07, 0x64}, {10, 0xE0, 0x00, 0x40}}},
        {"running status: two data bytes per message",
         h0 + track(bytes({0x00, 0x90, 0x3C, 0x64, 0x00, 0x3E, 0x64, 0x08, 0x3C, 0x00}) + endOfTrack),
         Reads,
         {{0, 0x90, 0x3C, 0x64}, {0, 0x90, 0x3E, 0x64}, {8, 0x90, 0x3C, 0x00}},
         0},
        {"running status: one data byte for a program change",
         h0 + track(bytes({0x00, 0xC2, 0x05, 0x01, 0x06}) + endOfTrack),
         Reads,
         {{0, 0xC2, 0x05, 0}, {1, 0xC2, 0x06, 0}},
         0},
        {"program change and channel pressure take one data byte",
         h0 + track(bytes({0x00, 0xC0, 0x05, 0x00, 0xD3, 0x40, 0x00, 0xA1, 0x3C, 0x20}) + endOfTrack),
         Reads,
         {{0, 0xC0, 0x05, 0}, {0, 0xD3, 0x40, 0}, {0, 0xA1, 0x3C, 0x20}},
         0},
        {"a data byte after a meta event has no status",
         h0 + track(bytes({0x00, 0x90, 0x3C, 0x64, 0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20, 0x00, 0x3C}) +
                    endOfTrack),
         Reads,
         {{0, 0x90, 0x3C, 0x64}, {0, 0x00, 0x3C, 0}},
         0},
        {"system exclusive is passed over and ends the running status",
         h0 + track(bytes({0x00, 0x90, 0x3C, 0x64, 0x00, 0xF0, 0x03, 0x43, 0x12, 0xF7, 0x00, 0x3E}) +
                    endOfTrack),
         Reads,
         {{0, 0x90, 0x3C, 0x64}, {0, 0x00, 0x3E, 0}},
         0},
        {"texts, channel prefix, sequencer-specific and unknown meta events are passed over",
         h0 + track(bytes({0x00, 0xFF, 0x03, 0x05, 'T',  'r',  'a',  'c',  'k',  0x00, 0xFF, 0x20,
                           0x01, 0x02, 0x00, 0xFF, 0x00, 0x02, 0x00, 0x01, 0x00, 0xFF, 0x59, 0x02,
                           0x00, 0x00, 0x00, 0xFF, 0x54, 0x05, 1,    2,    3,    4,    5,    0x00,
                           0xFF, 0x58, 0x04, 4,    2,    24,   8,    0x00, 0xFF, 0x7F, 0x02, 0x00,
                           0x41, 0x00, 0xFF, 0x60, 0x01, 0x00, 0x00, 0x91, 0x40, 0x7F}) +
                    endOfTrack),
         Reads,
         {{0, 0x91, 0x40, 0x7F}},
         0},
        {"delta times of one to four bytes",
         h0 + track(bytes({0x7F, 0x80, 0x3C, 0x00, 0x81, 0x00, 0x80, 0x3D, 0x00, 0x81,
                           0x80, 0x00, 0x80, 0x3E, 0x00, 0x81, 0x80, 0x80, 0x00, 0x80,
                           0x3F, 0x00, 0xFF, 0xFF, 0xFF, 0x7F, 0x80, 0x40, 0x00}) +
                    endOfTrack),
         Reads,
         {{127, 0x80, 0x3C, 0},
          {127 + 128, 0x80, 0x3D, 0},
          {127 + 128 + 16384, 0x80, 0x3E, 0},
          {127 + 128 + 16384 + 2097152, 0x80, 0x3F, 0},
          {127 + 128 + 16384 + 2097152 + 0x0FFFFFFF, 0x80, 0x40, 0}},
         0},
        {"a track without end of track ends with the file",
         h0 + track(bytes({0x00, 0x90, 0x3C, 0x64, 0x10, 0x80, 0x3C, 0x00})),
         Reads,
         {{0, 0x90, 0x3C, 0x64}, {16, 0x80, 0x3C, 0x00}},
         0},
        {"a chunk of another type between the tracks is skipped by its length",
         h1 + track(bytes({0x00, 0x90, 0x3C, 0x64}) + endOfTrack) + "XFIH" + u32(5) +
             bytes({0x90, 0x3C, 0x64, 0x00, 0xFF}) + track(bytes({0x00, 0xB0, 0x01, 0x02}) + endOfTrack),
         Reads,
         {{0, 0x90, 0x3C, 0x64}, {0, 0xB0, 0x01, 0x02}}},
        {"the header's track count does not limit the tracks",
         header(1, 1, 96) + track(bytes({0x00, 0x90, 0x3C, 0x64}) + endOfTrack) +
             track(bytes({0x00, 0x91, 0x3D, 0x65}) + endOfTrack),
         Reads,
         {{0, 0x90, 0x3C, 0x64}, {0, 0x91, 0x3D, 0x65}}},
        {"the track length is not relied on",
         h0 + "MTrk" + u32(0) + bytes({0x00, 0x90, 0x3C, 0x64}) + endOfTrack,
         Reads,
         {{0, 0x90, 0x3C, 0x64}},
         0},
        {"the header alone", header(1, 0, 480), Reads, {}, 1, 480},
        {"an SMPTE division is reported as it is", header(0, 0, 0xE728), Reads, {}, 0, 0xE728},
        // Files that end early keep what was read before.
        {"an event cut short",
         h0 + track(bytes({0x00, 0x90, 0x3C, 0x64, 0x00, 0x90, 0x3C})),
         Reads,
         {{0, 0x90, 0x3C, 0x64}},
         0},
        {"a delta time cut short",
         h0 + track(bytes({0x00, 0x90, 0x3C, 0x64, 0x81})),
         Reads,
         {{0, 0x90, 0x3C, 0x64}},
         0},
        {"a chunk header cut short",
         h0 + track(bytes({0x00, 0x90, 0x3C, 0x64}) + endOfTrack) + "MTr",
         Reads,
         {{0, 0x90, 0x3C, 0x64}},
         0},
        {"a delta time of more than four bytes",
         h0 + track(bytes({0x00, 0x90, 0x3C, 0x64, 0x81, 0x81, 0x81, 0x81, 0x01, 0x80, 0x3C, 0x00}) +
                    endOfTrack),
         Reads,
         {{0, 0x90, 0x3C, 0x64}},
         0},
        {"a system-exclusive length past the end",
         h0 + track(bytes({0x00, 0x90, 0x3C, 0x64, 0x00, 0xF0, 0x8F, 0xFF, 0xFF, 0x7F, 0x01, 0x02}) +
                    endOfTrack),
         Reads,
         {{0, 0x90, 0x3C, 0x64}},
         0},
        {"a text length past the end",
         h0 + track(bytes({0x00, 0x90, 0x3C, 0x64, 0x00, 0xFF, 0x01, 0x40, 'a', 'b'})),
         Reads,
         {{0, 0x90, 0x3C, 0x64}},
         0},
        {"a chunk length past the end",
         h0 + track(bytes({0x00, 0x90, 0x3C, 0x64}) + endOfTrack) + "JUNK" + u32(0xFFFFFFF0u) + "abc",
         Reads,
         {{0, 0x90, 0x3C, 0x64}},
         0},
        // Structural errors.
        {"no header chunk", "RIFF" + u32(6) + bytes({0, 0, 0, 1, 0, 96}), Fails, {}},
        {"a header length other than 6", header(0, 1, 96, 8) + bytes({0, 0}), Fails, {}},
        {"a header cut short", "MThd" + u32(6) + bytes({0, 0, 0}), Fails, {}},
        {"an empty file", "", Fails, {}},
        {"bytes in a chunk's place that are no chunk type",
         h0 + track(bytes({0x00, 0x90, 0x3C, 0x64}) + endOfTrack) +
             bytes({0x00, 0x01, 0x02, 0x03, 0, 0, 0, 0}),
         Fails,
         {{0, 0x90, 0x3C, 0x64}}},
        {"a tempo event of length 4",
         h0 + track(bytes({0x00, 0x90, 0x3C, 0x64, 0x00, 0xFF, 0x51, 0x04, 0x07, 0xA1, 0x20, 0x00}) +
                    endOfTrack),
         Fails,
         {{0, 0x90, 0x3C, 0x64}}},
        {"a sequence number of length 3",
         h0 + track(bytes({0x00, 0xFF, 0x00, 0x03, 0, 0, 1}) + endOfTrack),
         Fails,
         {}},
        {"an SMPTE offset of length 4",
         h0 + track(bytes({0x00, 0xFF, 0x54, 0x04, 0, 0, 0, 0}) + endOfTrack),
         Fails,
         {}},
        {"a time signature of length 3",
         h0 + track(bytes({0x00, 0xFF, 0x58, 0x03, 4, 2, 24}) + endOfTrack),
         Fails,
         {}},
        {"a key signature of length 1",
         h0 + track(bytes({0x00, 0xFF, 0x59, 0x01, 0}) + endOfTrack),
         Fails,
         {}},
    };
}

} // namespace

TEST(MidiFileReader, Fixtures)
{
    for (const Case& c : cases())
    {
        // The second round withholds the stream's length, so the reader must notice the end from
        // the reads themselves. The results have to be the same.
        for (const bool unknownLength : {false, true})
        {
            SCOPED_TRACE(std::string(c.name) + (unknownLength ? " (length unknown)" : ""));
            ByteStream stream(c.file, unknownLength);
            std::vector<MidiFileEvent> events;
            MidiFileHeader h;
            // 77 is in none of the fixtures, so a header field the reader fails to set shows up in
            // the comparison.
            h.format = 77;
            h.division = 77;
            if (c.outcome == Fails)
            {
                EXPECT_THROW(zeq::readMidiFile(stream, events, h), MidiFileException);
            }
            else
            {
                ASSERT_NO_THROW(zeq::readMidiFile(stream, events, h));
                EXPECT_EQ(h.format, c.format);
                EXPECT_EQ(h.division, c.division);
            }
            // Runs for both outcomes. It has to be an ASSERT, because the loop below indexes the
            // expected list with the size of the delivered one.
            ASSERT_EQ(events.size(), c.events.size());
            for (size_t i = 0; i < events.size(); ++i)
            {
                // Adds the event's index to the case name in a failure message.
                SCOPED_TRACE(i);
                EXPECT_EQ(events[i].time, c.events[i].time);
                EXPECT_EQ(events[i].status, c.events[i].status);
                EXPECT_EQ(events[i].data1, c.events[i].data1);
                EXPECT_EQ(events[i].data2, c.events[i].data2);
            }
            // Skipping must not carry the position past the end either. The chunk with length
            // 0xFFFFFFF0 and three bytes of data is the sharpest test of this.
            EXPECT_LE(stream.farthestPosition(), stream.size());
        }
    }
}

TEST(MidiFileReader, FailureSaysBadMidiFile)
{
    // Differs from the header type in the fourth byte only, and nothing follows it.
    ByteStream stream("MThx");
    std::vector<MidiFileEvent> events;
    MidiFileHeader h;
    try
    {
        zeq::readMidiFile(stream, events, h);
        // Reached only when nothing was thrown; FAIL then records the failure and leaves the test.
        FAIL() << "no failure";
    }
    catch (const std::exception& e)
    {
        EXPECT_STREQ(e.what(), "bad midi file");
    }
}

TEST(MidiFileReader, EventsAreAppendedToTheList)
{
    ByteStream stream(header(0, 1, 96) + track(bytes({0x00, 0x90, 0x3C, 0x64}) + endOfTrack));
    // The list starts with one event, which must still be first afterwards: the reader neither
    // clears the list nor sorts it. The old event has time 5 and the new one 0, so sorting by time
    // would swap them.
    std::vector<MidiFileEvent> events{MidiFileEvent(5, 0xB0, 1, 2)};
    MidiFileHeader h;
    zeq::readMidiFile(stream, events, h);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].time, 5);
    EXPECT_EQ(events[1].status, 0x90);
}

TEST(MidiFileReader, QueriesOfTheRawEvent)
{
    struct Row
    {
        int status, data2;
        bool on, off, controller, bend;
    };
    // A note on with velocity 0 counts as a note off, hence the 0x9F row; a real note off may have
    // any velocity, as the 0x85 row shows. Status 0, which the reader gives to data without a
    // running status, answers no to all four questions, and so do program change and polyphonic
    // pressure.
    const Row rows[] = {
        {0x90, 100, true, false, false, false}, {0x9F, 0, false, true, false, false},
        {0x85, 64, false, true, false, false},  {0xB3, 0, false, false, true, false},
        {0xE0, 64, false, false, false, true},  {0xC0, 0, false, false, false, false},
        {0x00, 64, false, false, false, false}, {0xA0, 10, false, false, false, false},
    };
    for (const Row& r : rows)
    {
        SCOPED_TRACE(r.status);
        const MidiFileEvent e(0, r.status, 60, r.data2);
        EXPECT_EQ(e.isNoteOn(), r.on);
        EXPECT_EQ(e.isNoteOff(), r.off);
        EXPECT_EQ(e.isController(), r.controller);
        EXPECT_EQ(e.isPitchBend(), r.bend);
        EXPECT_EQ(e.getData1(), 60);
        EXPECT_EQ(e.getData2(), r.data2);
        // The channel counts from 0: 0x9F gives 15.
        EXPECT_EQ(e.channel(), r.status & 0x0F);
    }
}

TEST(MidiFileReader, RecognisesTheHeader)
{
    struct Row
    {
        std::string bytes;
        bool header;
    };
    // The type and a length of 6 are enough, even when the six data bytes do not follow. The type
    // alone is not, since the length cannot be checked.
    const Row rows[] = {{header(1, 2, 480), true},
                        {"MThd" + u32(6), true},
                        {"MThd" + u32(7), false},
                        {"MTrk" + u32(6), false},
                        {"MThd", false}};
    for (const Row& r : rows)
    {
        ByteStream stream(r.bytes);
        EXPECT_EQ(zeq::isMidiFileHeader(stream), r.header);
    }
}

// What the project's writer makes, the reader reads: the meter and tempo track passes over
// without events, the events come back at their ticks.
TEST(MidiFileReader, ReadsWhatTheWriterWrites)
{
    // Declared before the stream that points to it, so it outlives that stream, and its content is
    // read again below.
    juce::MemoryOutputStream memory;
    zeq::DefaultOutputStream out(&memory, false);
    // The gaps between the ticks are 480, 480 and 199040, so delta times of two and three bytes
    // are written: 480 is 3 * 128 + 96, stored as 83 60. The program change has 0 as its second
    // data byte, because the file does not hold one and the reader delivers 0.
    std::vector<MidiFileEvent> written{MidiFileEvent(0, 0x90, 60, 100), MidiFileEvent(480, 0xC1, 7, 0),
                                       MidiFileEvent(960, 0x80, 60, 0), MidiFileEvent(200000, 0xE2, 1, 64)};
    zeq::MidiFileWriter::Settings settings;
    settings.stream = &out;
    // Adds a track ahead of the events, so the result is a file of format 1, which is checked
    // below.
    settings.writeTempoTrack = true;
    zeq::MidiFileWriter::writeFile(settings, written);

    // Built with the explicit size, as the file contains NUL bytes that would end a plain C
    // string.
    ByteStream stream(std::string(static_cast<const char*>(memory.getData()), memory.getDataSize()));
    std::vector<MidiFileEvent> events;
    MidiFileHeader h;
    zeq::readMidiFile(stream, events, h);
    EXPECT_EQ(h.format, 1);
    // No division is set above, so 480 is what the writer uses by default.
    EXPECT_EQ(h.division, 480);
    ASSERT_EQ(events.size(), written.size());
    for (size_t i = 0; i < events.size(); ++i)
    {
        EXPECT_EQ(events[i].time, written[i].time);
        EXPECT_EQ(events[i].status, written[i].status);
        EXPECT_EQ(events[i].data1, written[i].data1);
        EXPECT_EQ(events[i].data2, written[i].data2);
    }
}
