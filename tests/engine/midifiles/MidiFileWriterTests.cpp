/*
 * Compares what the writer emits with files spelled out by hand, and reads some of them back
 * through a strict parser. Expected files are chained together from header(), tempoTrack() and
 * track(); where bytes are compared, both sides go through hex() so that a mismatch prints
 * legibly. Output lands in memory, in a temporary file, or in a RecordingStream, which can refuse
 * to seek and never allocates. The settings decide which bytes to expect: plain() keeps event
 * times as ticks and writes no tempo track, while the five-value Settings converts sample times
 * and adds the tempo track.
 */
#include "engine/midifiles/MidiFileWriter.h"

#include "tests/engine/midifiles/SmfParser.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/TempFolder.h"
#include "utils/xml/Streams.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <initializer_list>
#include <limits>
#include <string>
#include <vector>

using zeq::MidiFileEvent;
using zeq::MidiFileWriter;

namespace
{
// An engine output stream over memory, as the volumes hand out for files.
struct MemoryFile
{
    // Declared before stream because members are built in order and stream is given its address.
    // The other way round, the memory would also be destroyed while the stream still pointed at
    // it.
    juce::MemoryOutputStream memory;
    zeq::DefaultOutputStream stream{&memory, false};
    std::string bytes() const
    {
        // getDataSize() reaches to the furthest byte written, not to the current position, so the
        // content stays whole after the writer has gone back to fill in a track length. Passing
        // the size also keeps zero bytes, which are common in these files.
        return std::string(static_cast<const char*>(memory.getData()), memory.getDataSize());
    }
};

// Expected files, byte by byte.
struct Bytes
{
    // Stops at the terminating zero, so it suits the four-letter chunk tags; binary content goes
    // through raw().
    Bytes& text(const char* t)
    {
        s += t;
        return *this;
    }
    // Takes ints so that values such as 0xFF can stand in braces without a narrowing error; the
    // cast then keeps the low eight bits.
    Bytes& raw(std::initializer_list<int> values)
    {
        for (const int v : values)
            s.push_back(static_cast<char>(v));
        return *this;
    }
    Bytes& raw(const std::vector<int>& values)
    {
        for (const int v : values)
            s.push_back(static_cast<char>(v));
        return *this;
    }
    // Most significant byte first, as MIDI files store lengths: 19 becomes 00 00 00 13.
    Bytes& u32(uint32_t v)
    {
        return raw({int(v >> 24 & 0xFF), int(v >> 16 & 0xFF), int(v >> 8 & 0xFF), int(v & 0xFF)});
    }
    Bytes& add(const Bytes& b)
    {
        s += b.s;
        return *this;
    }
    std::string s;
};

// Format 1 with a division of 0x01E0, which is 480 ticks per quarter. The track count fills just
// the low byte of its field, so it must stay below 256 here.
Bytes header(int tracks)
{
    return Bytes().text("MThd").raw({0, 0, 0, 6, 0, 1, 0, tracks, 0x01, 0xE0});
}

// The length of 19 is the time signature event (8 bytes), the tempo event (7) and the end of track
// (4), each with its one-byte delta. dd is the exponent of the denominator, and t2, t1, t0 are the
// microseconds per quarter, high byte first.
Bytes tempoTrack(int nn, int dd, int t2, int t1, int t0)
{
    return Bytes()
        .text("MTrk")
        .raw({0, 0, 0, 19})
        .raw({0x00, 0xFF, 0x58, 0x04, nn, dd, 0x18, 0x08})
        .raw({0x00, 0xFF, 0x51, 0x03, t2, t1, t0, 0x00, 0xFF, 0x2F, 0x00});
}

// A track chunk around the given event bytes, closed by an end of track.
Bytes track(const std::vector<int>& events)
{
    // The 4 added to the length is the end of track with its delta, so a track without events
    // still declares 4 bytes.
    return Bytes()
        .text("MTrk")
        .u32(static_cast<uint32_t>(events.size() + 4))
        .raw(events)
        .raw({0x00, 0xFF, 0x2F, 0x00});
}

std::string hex(const std::string& bytes)
{
    std::string out;
    // Two digits, a space and the terminating zero fill the four bytes exactly.
    char b[4];
    for (const char c : bytes)
    {
        // Without the cast a signed char such as 0xFF would be widened to a negative int and print
        // as FFFFFFFF, cut off by the buffer.
        std::snprintf(b, sizeof(b), "%02X ", static_cast<unsigned char>(c));
        out += b;
    }
    return out;
}

// Leaves all but the stream at the defaults, so event times are taken as ticks and no tempo track
// precedes the events.
MidiFileWriter::Settings plain(zeq::OutputStream& stream)
{
    MidiFileWriter::Settings s;
    s.stream = &stream;
    return s;
}

// Note on for key 0x3C on the first channel. A velocity of 0 makes it a release by the MIDI
// convention, yet the status byte expected in the file stays 0x90.
MidiFileEvent note(int64_t time, int velocity = 0x40)
{
    return MidiFileEvent(time, 0x90, 0x3C, velocity);
}
} // namespace

// The five-value form has no argument for the ticks per quarter, so 480 remains, and it turns on
// both switches that the default record leaves off. Later tests depend on that when they set
// writeTempoTrack back to false.
TEST(MidiFileWriterSettings, DefaultRecordAndTheFiveValueForm)
{
    const MidiFileWriter::Settings d;
    EXPECT_EQ(d.stream, nullptr);
    EXPECT_EQ(d.ticksPerQuarter, 480u);
    EXPECT_EQ(d.beatsPerBar, 4u);
    EXPECT_EQ(d.beatUnit, 4u);
    EXPECT_EQ(d.sampleRate, 1.0f);
    EXPECT_EQ(d.tempo, 120.0f);
    EXPECT_FALSE(d.writeTempoTrack);
    EXPECT_FALSE(d.convertSampleTimes);

    MemoryFile f;
    const MidiFileWriter::Settings s(f.stream, 48000.0f, 96.5f, 7, 8);
    EXPECT_EQ(s.stream, &f.stream);
    EXPECT_EQ(s.ticksPerQuarter, 480u);
    EXPECT_EQ(s.beatsPerBar, 7u);
    EXPECT_EQ(s.beatUnit, 8u);
    EXPECT_EQ(s.sampleRate, 48000.0f);
    EXPECT_EQ(s.tempo, 96.5f);
    EXPECT_TRUE(s.writeTempoTrack);
    EXPECT_TRUE(s.convertSampleTimes);
}

// One note held for a second at 44.1 kHz and 120 BPM: 960 ticks, two tracks.
TEST(MidiFileWriter, NoteOfOneSecondAt120BpmIsTheWholeExpectedFile)
{
    MemoryFile f;
    const std::vector<MidiFileEvent> events = {note(0, 0x7F), note(44100, 0)};
    MidiFileWriter::writeFile(MidiFileWriter::Settings(f.stream, 44100.0f, 120.0f, 4, 4), events);
    // 120 BPM is 60000000 / 120 = 500000 microseconds, or 07 A1 20. The second note's delta of 960
    // is 7 * 128 + 64, hence 87 40: the first byte carries 7 with the continuation bit, the last
    // one 64 without it.
    const Bytes expected = header(2)
                               .add(tempoTrack(4, 2, 0x07, 0xA1, 0x20))
                               .add(track({0x00, 0x90, 0x3C, 0x7F, 0x87, 0x40, 0x90, 0x3C, 0x00}));
    EXPECT_EQ(hex(f.bytes()), hex(expected.s));
}

TEST(MidiFileWriter, HeaderCountsTheTempoTrack)
{
    struct Case
    {
        bool tempoTrack;
        int lists, count;
    };
    // The count is the number of lists plus one for the tempo track. No lists and no tempo track
    // is a case of its own: a bare header that counts 0 tracks.
    for (const Case c : {Case{true, 1, 2}, Case{false, 1, 1}, Case{true, 0, 1}, Case{false, 0, 0},
                         Case{false, 3, 3}, Case{true, 3, 4}})
    {
        SCOPED_TRACE(testing::Message() << "tempo track " << c.tempoTrack << ", lists " << c.lists);
        MemoryFile f;
        MidiFileWriter::Settings s = plain(f.stream);
        s.writeTempoTrack = c.tempoTrack;
        // Empty lists are enough here, since each must still come out as a closed track chunk; a
        // skipped one would leave the header counting too many.
        const std::vector<std::vector<MidiFileEvent>> lists(static_cast<size_t>(c.lists));
        MidiFileWriter::writeTracks(s, lists);
        Bytes expected = header(c.count);
        if (c.tempoTrack)
            expected.add(tempoTrack(4, 2, 0x07, 0xA1, 0x20));
        for (int i = 0; i < c.lists; ++i)
            expected.add(track({}));
        EXPECT_EQ(hex(f.bytes()), hex(expected.s));
    }
}

// Microseconds per quarter, rounded, in three bytes; tempi too slow for three bytes (or no
// tempo at all) are held at the largest.
TEST(MidiFileWriter, TempoBytes)
{
    struct Case
    {
        float tempo;
        int t2, t1, t0;
    };
    // 90 BPM gives 666666.67, rounded up to 666667 (0A 2C 2B), and 140 BPM gives 428571.43,
    // rounded down to 428571 (06 8A 1B), so plain truncation would fail. 3 BPM would need
    // 20000000, above the three-byte limit of 16777215.
    const Case cases[] = {{120.0f, 0x07, 0xA1, 0x20}, {60.0f, 0x0F, 0x42, 0x40},  {90.0f, 0x0A, 0x2C, 0x2B},
                          {140.0f, 0x06, 0x8A, 0x1B}, {240.0f, 0x03, 0xD0, 0x90}, {1000.0f, 0x00, 0xEA, 0x60},
                          {3.0f, 0xFF, 0xFF, 0xFF},   {0.0f, 0xFF, 0xFF, 0xFF}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.tempo);
        MemoryFile f;
        MidiFileWriter::Settings s = plain(f.stream);
        s.writeTempoTrack = true;
        s.tempo = c.tempo;
        // The argument counts the event tracks alone: with 0 passed, the header must still say 1,
        // and the tempo track must follow directly from writeHeader().
        MidiFileWriter(s).writeHeader(0);
        EXPECT_EQ(hex(f.bytes()), hex(header(1).add(tempoTrack(4, 2, c.t2, c.t1, c.t0)).s));
    }
    EXPECT_EQ(MidiFileWriter::microsecondsPerQuarter(120.0f), 500000u);
    // The two ends of the clamp: a negative tempo is held at 1, never 0 or a wrapped value, while
    // NaN takes the largest value, as a tempo of 0 does.
    EXPECT_EQ(MidiFileWriter::microsecondsPerQuarter(-120.0f), 1u);
    EXPECT_EQ(MidiFileWriter::microsecondsPerQuarter(std::numeric_limits<float>::quiet_NaN()), 0xFFFFFFu);
}

// The denominator byte is log2 of the beat unit (2 for quarters, 3 for eighths, 4 for
// sixteenths, 1 for halves...), 0 for a unit that is no power of two.
TEST(MidiFileWriter, TimeSignatureBytes)
{
    struct Case
    {
        uint32_t beatsPerBar, beatUnit;
        int nn, dd;
    };
    // 6, 12 and 96 catch shortcuts: counting trailing zero bits would give 1, 2 and 5, and
    // rounding the logarithm down 2, 3 and 6, but all of them must give 0. A unit of 1 gives 0 as
    // well, there as its true logarithm.
    const Case cases[] = {{4, 4, 4, 2},  {6, 8, 6, 3},  {7, 16, 7, 4},  {2, 2, 2, 1},     {3, 1, 3, 0},
                          {5, 32, 5, 5}, {9, 64, 9, 6}, {3, 128, 3, 7}, {13, 256, 13, 8}, {7, 12, 7, 0},
                          {3, 0, 3, 0},  {5, 6, 5, 0},  {12, 96, 12, 0}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.beatsPerBar << "/" << c.beatUnit);
        MemoryFile f;
        // The empty event list is still a track, so the header counts 2 and a track of nothing but
        // its end follows the tempo track.
        MidiFileWriter::writeFile(
            MidiFileWriter::Settings(f.stream, 44100.0f, 120.0f, c.beatsPerBar, c.beatUnit),
            std::vector<MidiFileEvent>{});
        EXPECT_EQ(hex(f.bytes()),
                  hex(header(2).add(tempoTrack(c.nn, c.dd, 0x07, 0xA1, 0x20)).add(track({})).s));
    }
}

TEST(MidiFileWriter, VariableLengthQuantitiesAtTheirBoundaries)
{
    struct Case
    {
        uint32_t value;
        std::vector<int> bytes;
    };
    // Seven bits go in each byte, high group first, with the top bit set on all but the last. The
    // pairs sit on both sides of each change in length: 127 fits one byte, 128 needs 81 00. Four
    // bytes hold 28 bits, so anything above 0x0FFFFFFF is held there instead of growing a fifth
    // byte.
    const Case cases[] = {{0, {0x00}},
                          {127, {0x7F}},
                          {128, {0x81, 0x00}},
                          {16383, {0xFF, 0x7F}},
                          {16384, {0x81, 0x80, 0x00}},
                          {2097151, {0xFF, 0xFF, 0x7F}},
                          {2097152, {0x81, 0x80, 0x80, 0x00}},
                          {0x0FFFFFFF, {0xFF, 0xFF, 0xFF, 0x7F}},
                          {0x10000000, {0xFF, 0xFF, 0xFF, 0x7F}},
                          {0xFFFFFFFF, {0xFF, 0xFF, 0xFF, 0x7F}}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.value);
        MemoryFile alone;
        MidiFileWriter(plain(alone.stream)).writeVarLen(c.value);
        EXPECT_EQ(hex(alone.bytes()), hex(Bytes().raw(c.bytes).s));

        // The same value as the delta before an event.
        MemoryFile delta;
        // The value widens from uint32_t to int64_t, so 0xFFFFFFFF arrives as a large positive
        // time and not as -1. As the first event it is measured from tick 0, which makes the delta
        // equal to the value.
        const std::vector<MidiFileEvent> events = {note(c.value)};
        // Called with no writeHeader() before it, and the chunk length is still expected high byte
        // first.
        MidiFileWriter(plain(delta.stream)).writeTrack(events);
        std::vector<int> body = c.bytes;
        body.insert(body.end(), {0x90, 0x3C, 0x40});
        EXPECT_EQ(hex(delta.bytes()), hex(track(body).s));
    }
}

// ticks = frames / rate * 480 * tempo / 60, rounded half away from zero; the rate divides as a
// whole number.
TEST(MidiFileWriter, SampleTimesBecomeTicks)
{
    struct Case
    {
        float sampleRate, tempo;
        int64_t frames;
        std::vector<int> ticks;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // At 960 Hz and 60 BPM a frame is exactly half a tick, so 1, 3 and 5 frames land on 0.5, 1.5
    // and 2.5. The last one tells the roundings apart: half to even would give 2, half away from
    // zero gives 3. A NaN or negative tempo must give tick 0, not a wrapped time.
    const Case cases[] = {{44100.0f, 120.0f, 44100, {0x87, 0x40}}, // 960
                          {48000.0f, 90.0f, 24000, {0x82, 0x68}},  // 360
                          {48000.0f, 140.0f, 48000, {0x88, 0x60}}, // 1120
                          {44100.0f, 90.0f, 1000, {0x10}},         // 16.33
                          {22050.0f, 60.0f, 11025, {0x81, 0x70}},  // 240
                          {44100.9f, 120.0f, 44100, {0x87, 0x40}}, // the rate truncated to 44100
                          {960.0f, 60.0f, 1, {0x01}},              // 0.5
                          {960.0f, 60.0f, 3, {0x02}},              // 1.5
                          {960.0f, 60.0f, 5, {0x03}},              // 2.5
                          {44100.0f, nan, 44100, {0x00}},
                          {44100.0f, -120.0f, 44100, {0x00}}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message()
                     << c.frames << " frames at " << c.sampleRate << " Hz and " << c.tempo << " BPM");
        MemoryFile f;
        MidiFileWriter::Settings s(f.stream, c.sampleRate, c.tempo, 4, 4);
        // The constructor switched the tempo track on; without it the expected bytes need not
        // follow the tempo of each case, and the header counts 1.
        s.writeTempoTrack = false;
        // The first event at frame 0 has delta 0 in any case, so the second one's delta is its
        // converted time.
        const std::vector<MidiFileEvent> events = {MidiFileEvent(0, 0x90, 0x3C, 0x64),
                                                   MidiFileEvent(c.frames, 0x80, 0x3C, 0)};
        MidiFileWriter::writeFile(s, events);
        std::vector<int> body = {0x00, 0x90, 0x3C, 0x64};
        body.insert(body.end(), c.ticks.begin(), c.ticks.end());
        body.insert(body.end(), {0x80, 0x3C, 0x00});
        EXPECT_EQ(hex(f.bytes()), hex(header(1).add(track(body)).s));
    }
}

// An event earlier than its predecessor goes out at the predecessor's time; the later time
// stays the reference for the deltas after it.
TEST(MidiFileWriter, EventEarlierThanItsPredecessorIsWrittenAtThatTime)
{
    {
        MemoryFile f;
        // The deltas are 300, 0, 0, 100, 0. Were the reference to move back to 100, the event at
        // 200 would get a delta of 100 and the one at 400 a delta of 200, pushing the rest of the
        // track late.
        const std::vector<MidiFileEvent> events = {note(300), note(100), note(200), note(400), note(400)};
        MidiFileWriter(plain(f.stream)).writeTrack(events);
        EXPECT_EQ(hex(f.bytes()), hex(track({0x82, 0x2C, 0x90, 0x3C, 0x40, 0x00, 0x90, 0x3C, 0x40, 0x00, 0x90,
                                             0x3C, 0x40, 0x64, 0x90, 0x3C, 0x40, 0x00, 0x90, 0x3C, 0x40})
                                          .s));
    }
    {
        MemoryFile f;
        MidiFileWriter::Settings s(f.stream, 44100.0f, 120.0f, 4, 4);
        // The same rule with converted times: 22050 frames would be tick 480 but are held at 960,
        // and 88200 frames still land on 1920.
        const std::vector<MidiFileEvent> events = {note(44100), note(22050), note(88200)};
        MidiFileWriter::writeFile(s, events);
        const smftest::ParsedFile parsed = smftest::parseSmf(f.bytes());
        ASSERT_TRUE(parsed.ok) << parsed.error;
        ASSERT_EQ(parsed.tracks.size(), 2u);
        const auto& written = parsed.tracks[1].events;
        ASSERT_EQ(written.size(), 3u);
        EXPECT_EQ(written[0].tick, 960u);
        EXPECT_EQ(written[1].tick, 960u);
        EXPECT_EQ(written[2].tick, 1920u);
    }
}

// With sample times converted, a rate below 1 (or none) divides by 1, never by 0.
TEST(MidiFileWriter, SampleRateBelowOneDividesByOne)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // NaN belongs here because it fails ordinary comparisons, so a test for "below 1" alone would
    // let it through. 1.9 is not below 1, but it truncates to 1 and must give the same bytes.
    for (const float rate : {0.5f, 0.0f, -0.0f, -3.0f, nan, 0.999f, 1.0f, 1.9f})
    {
        SCOPED_TRACE(rate);
        MemoryFile f;
        MidiFileWriter::Settings s(f.stream, rate, 120.0f, 4, 4);
        s.writeTempoTrack = false;
        const std::vector<MidiFileEvent> events = {note(3)};
        MidiFileWriter::writeFile(s, events);
        // 3 frames at 1 per second, 120 BPM: 2880 ticks.
        EXPECT_EQ(hex(f.bytes()), hex(header(1).add(track({0x96, 0x40, 0x90, 0x3C, 0x40})).s));
    }
}

TEST(MidiFileWriter, EventTimesCountTheirLow32Bits)
{
    MemoryFile f;
    // The first time loses its upper half and becomes 5; -1 becomes 0xFFFFFFFF. The second event
    // therefore counts as later than the first, not earlier, and its delta is clamped, not set to
    // 0.
    const std::vector<MidiFileEvent> events = {note(0x100000005LL), note(-1)};
    MidiFileWriter(plain(f.stream)).writeTrack(events);
    // 5, then 0xFFFFFFFF - 5 held at the largest delta.
    EXPECT_EQ(hex(f.bytes()),
              hex(track({0x05, 0x90, 0x3C, 0x40, 0xFF, 0xFF, 0xFF, 0x7F, 0x90, 0x3C, 0x40}).s));
}

// Every event carries its status (no running status); program change and channel pressure have
// one data byte; what is no channel message is left out.
TEST(MidiFileWriter, ChannelMessagesWithTheirOwnDataBytes)
{
    MemoryFile f;
    // The high bits are put in after construction because the constructor already masks its data
    // arguments. This way the writer's own masking is tested: 0xC5 must go out as 45 and 0x81 as
    // 01.
    MidiFileEvent highBits(50, 0xB1, 0, 0);
    highBits.data1 = 0xC5;
    highBits.data2 = 0x81;
    // The events at 25, 30 and 35 are a system message, a meta event and a status without its high
    // bit; none of them may reach the file. The second data values of the 0xC0 and 0xD2 events are
    // there to be dropped.
    const std::vector<MidiFileEvent> events = {MidiFileEvent(0, 0xC0, 0x05, 0x07),
                                               MidiFileEvent(10, 0xD2, 0x40, 0x11),
                                               MidiFileEvent(20, 0xB0, 0x07, 0x64),
                                               MidiFileEvent(25, 0xF0, 0x01, 0x02),
                                               MidiFileEvent(30, 0xFF, 0x2F, 0x00),
                                               MidiFileEvent(35, 0x3C, 0x40, 0x00),
                                               MidiFileEvent(40, 0xE0, 0x00, 0x40),
                                               MidiFileEvent(40, 0xE0, 0x7F, 0x7F),
                                               highBits};
    MidiFileWriter(plain(f.stream)).writeTrack(events);
    // The delta after the left-out events is 0x14, from 20 to 40: a skipped event must not move
    // the time reference, or the next one would come out early.
    EXPECT_EQ(hex(f.bytes()), hex(track({0x00, 0xC0, 0x05, 0x0A, 0xD2, 0x40, 0x0A, 0xB0, 0x07, 0x64, 0x14,
                                         0xE0, 0x00, 0x40, 0x00, 0xE0, 0x7F, 0x7F, 0x0A, 0xB1, 0x45, 0x01})
                                      .s));
    // writeTrack() emits the chunk alone, so a header for one track goes in front to satisfy the
    // parser.
    const smftest::ParsedFile parsed = smftest::parseSmf(header(1).add(Bytes{f.bytes()}).s);
    ASSERT_TRUE(parsed.ok) << parsed.error;
    EXPECT_EQ(parsed.tracks[0].events.size(), 6u);
}

TEST(MidiFileEvent, DataBytesAreHeldToSevenBits)
{
    // 200 and 300 are masked, not clamped: they become 72 and 44. 300 also shows that the argument
    // is not cut to a byte before the mask in a way that matters, since 300 - 256 is 44 too.
    const MidiFileEvent a(7, 0x90, 200, 300);
    EXPECT_EQ(a.time, 7);
    EXPECT_EQ(a.status, 0x90);
    EXPECT_EQ(a.data1, 200 & 0x7F);
    EXPECT_EQ(a.data2, 300 & 0x7F);
    // In this form the channel comes first and the kind of message second. Four bits of each
    // count: 0x13 gives channel 3, 0x95 gives kind 0x90, together 0x93.
    const MidiFileEvent b(9, 0x13, 0x95, 60, 0);
    EXPECT_EQ(b.status, 0x93);
    EXPECT_EQ(b.data1, 60);
}

TEST(MidiFileWriter, HeaderSwitchesTheStreamToBigEndian)
{
    MemoryFile f;
    // Guards the test itself: if streams started out big-endian, the check after writeHeader()
    // would prove nothing.
    ASSERT_EQ(f.stream.byteOrder, zeq::littleEndianOrder);
    MidiFileWriter(plain(f.stream)).writeHeader(1);
    EXPECT_EQ(f.stream.byteOrder, zeq::bigEndianOrder);
}

// The file written through a file stream, read back: format 1 at 480 ticks, the meter and
// tempo in the first track, every event at its tick in the second, lengths that match.
TEST(MidiFileWriter, WrittenFileReadsBack)
{
    // A fresh folder matters because a JUCE FileOutputStream opened on an existing file starts at
    // its end, so leftovers would come before the header.
    const juce::File folder = zeq::test::makeUniqueTempFolder("zeq-midifile");
    ASSERT_TRUE(folder.isDirectory());
    const juce::File file = folder.getChildFile("notes.mid");
    // 48 kHz at 100 BPM: 60 frames per tick.
    struct Expected
    {
        int64_t frames;
        uint8_t status, data1, data2;
    };
    // Times are multiples of 60 frames, so they fall on whole ticks. Pairs share a time to check
    // that their order survives, 1728000 frames is tick 28800 and needs a three-byte delta, and
    // the last event is a single tick later.
    const Expected list[] = {{0, 0x90, 60, 100},       {0, 0x91, 64, 90},     {28800, 0x80, 60, 0},
                             {28800, 0xB0, 7, 80},     {57600, 0xE0, 0, 64},  {57600, 0x81, 64, 0},
                             {1728000, 0x99, 36, 127}, {1728060, 0x89, 36, 0}};
    std::vector<MidiFileEvent> events;
    for (const Expected& e : list)
        events.emplace_back(e.frames, e.status, e.data1, e.data2);
    {
        // Lives in its own block so that the stream is gone before the file is read:
        // FileOutputStream buffers, and its last bytes may reach the disk only on destruction.
        zeq::DefaultOutputStream out(new juce::FileOutputStream(file), true);
        MidiFileWriter::writeFile(MidiFileWriter::Settings(out, 48000.0f, 100.0f, 3, 4), events);
    }
    juce::MemoryBlock data;
    ASSERT_TRUE(file.loadFileAsData(data));
    const smftest::ParsedFile parsed =
        smftest::parseSmf(std::string(static_cast<const char*>(data.getData()), data.getSize()));
    ASSERT_TRUE(parsed.ok) << parsed.error;
    EXPECT_EQ(parsed.format, 1);
    EXPECT_EQ(parsed.trackCount, 2);
    EXPECT_EQ(parsed.division, 480);
    ASSERT_EQ(parsed.tracks.size(), 2u);
    // The length is written as 0 first and filled in afterwards, so this comparison shows that the
    // writer went back to the right place.
    for (const auto& t : parsed.tracks)
        EXPECT_EQ(t.declaredLength, t.actualLength);

    const auto& meta = parsed.tracks[0].events;
    ASSERT_EQ(meta.size(), 2u);
    EXPECT_EQ(meta[0].data1, 0x58);
    EXPECT_EQ(meta[0].meta, (std::vector<uint8_t>{3, 2, 24, 8}));
    EXPECT_EQ(meta[1].data1, 0x51);
    EXPECT_EQ(meta[1].meta, (std::vector<uint8_t>{0x09, 0x27, 0xC0})); // 600000 microseconds

    const auto& notes = parsed.tracks[1].events;
    ASSERT_EQ(notes.size(), std::size(list));
    for (size_t i = 0; i < notes.size(); ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(notes[i].tick, static_cast<uint32_t>(list[i].frames / 60));
        EXPECT_EQ(notes[i].status, list[i].status);
        EXPECT_EQ(notes[i].data1, list[i].data1);
        EXPECT_EQ(notes[i].data2, list[i].data2);
    }
    folder.deleteRecursively();
}

TEST(MidiFileWriter, SeveralTracksReadBackEachFromTickZero)
{
    MemoryFile f;
    // Times are ticks here, as plain() converts nothing. The third list starts at 240 although the
    // first ended at 960, so a reference time carried over from one track to the next would show
    // up as a wrong tick. The empty list must remain a track of its own.
    const std::vector<std::vector<MidiFileEvent>> lists = {
        {note(0), note(480), note(960)},
        {},
        {MidiFileEvent(240, 0xB3, 1, 2), MidiFileEvent(240, 0xC3, 9, 0)}};
    MidiFileWriter::writeTracks(plain(f.stream), lists);
    const smftest::ParsedFile parsed = smftest::parseSmf(f.bytes());
    ASSERT_TRUE(parsed.ok) << parsed.error;
    EXPECT_EQ(parsed.trackCount, 3);
    ASSERT_EQ(parsed.tracks.size(), 3u);
    for (size_t t = 0; t < lists.size(); ++t)
    {
        SCOPED_TRACE(t);
        EXPECT_EQ(parsed.tracks[t].declaredLength, parsed.tracks[t].actualLength);
        ASSERT_EQ(parsed.tracks[t].events.size(), lists[t].size());
        for (size_t i = 0; i < lists[t].size(); ++i)
        {
            EXPECT_EQ(parsed.tracks[t].events[i].tick, static_cast<uint32_t>(lists[t][i].time));
            EXPECT_EQ(parsed.tracks[t].events[i].status, lists[t][i].status);
        }
    }
}

// A null stream must turn each call into a no-op, and in any order: the first track is written
// through the static call, the rest on a writer of its own. Getting to the end without a crash is
// the whole check.
TEST(MidiFileWriter, WithoutAStreamNothingHappens)
{
    const std::vector<MidiFileEvent> events = {note(0), note(10)};
    MidiFileWriter::Settings s;
    s.writeTempoTrack = true;
    MidiFileWriter::writeFile(s, events);
    MidiFileWriter writer(s);
    writer.writeHeader(3);
    writer.writeTrack(events);
    writer.writeVarLen(5);
    SUCCEED();
}

namespace
{
// Records what is written; setPosition fails when seeking is off, and the position only grows.
class RecordingStream : public zeq::OutputStream
{
public:
    explicit RecordingStream(bool canSeek) : canSeek(canSeek) {}
    void flush() override {}
    // Refusing positions beyond what has been written keeps gaps out of bytes(). A refused call
    // leaves the position as it was.
    bool setPosition(int64_t p) override
    {
        if (!canSeek || p < 0 || p > static_cast<int64_t>(used))
            return false;
        position = static_cast<size_t>(p);
        return true;
    }
    int64_t getPosition() override { return static_cast<int64_t>(position); }
    bool write(const void* d, size_t count) override
    {
        // A write that does not fit is refused whole, so the storage never holds part of one.
        if (position + count > storage.size())
            return false;
        std::memcpy(storage.data() + position, d, count);
        position += count;
        // used is the high-water mark: going back to fill in a length lowers position but must not
        // shorten what bytes() returns.
        used = std::max(used, position);
        return true;
    }
    std::string bytes() const { return std::string(reinterpret_cast<const char*>(storage.data()), used); }

private:
    bool canSeek;
    // Fixed storage inside the object, so that the stream adds no allocations of its own when they
    // are being counted.
    std::array<uint8_t, 4096> storage{};
    size_t position = 0, used = 0;
};
} // namespace

// A stream that cannot go back keeps the track length at 0 and gets nothing after the end of
// track.
TEST(MidiFileWriter, StreamThatCannotSeekKeepsTheTrackWhole)
{
    RecordingStream stream(false);
    const std::vector<MidiFileEvent> events = {note(0), note(10)};
    // The writer must notice that it could not go back. Writing the length regardless would put
    // four stray bytes after the end of track, where a reader expects the next chunk.
    MidiFileWriter(plain(stream)).writeTrack(events);
    EXPECT_EQ(hex(stream.bytes()), hex(Bytes()
                                           .text("MTrk")
                                           .raw({0, 0, 0, 0, 0x00, 0x90, 0x3C, 0x40, 0x0A, 0x90, 0x3C, 0x40,
                                                 0x00, 0xFF, 0x2F, 0x00})
                                           .s));
}

TEST(MidiFileWriter, WritingAllocatesNothing)
{
    if (!zeqtest::AllocationCounter::available())
        GTEST_SKIP() << "needs a sanitizer's allocation hooks";
    RecordingStream stream(true);
    std::vector<MidiFileEvent> events;
    // 441 frames are about 10.6 ticks at 133 BPM, so each event takes 4 bytes. The whole file is
    // 14 + 27 + 2 * 412 = 865 bytes, well inside the stream's 4096.
    for (int i = 0; i < 100; ++i)
        events.push_back(note(i * 441, i % 2 == 0 ? 100 : 0));
    // Events, lists and settings are built before counting starts, since all but the writing
    // itself is free to allocate.
    const std::vector<std::vector<MidiFileEvent>> lists = {events, events};
    MidiFileWriter::Settings s(stream, 44100.0f, 133.0f, 5, 8);
    zeqtest::AllocationCounter::clear();
    {
        zeqtest::AllocationCounter::Scope counting;
        MidiFileWriter::writeTracks(s, lists);
    }
    EXPECT_EQ(zeqtest::AllocationCounter::count(), 0);
    // Parsing confirms that the count of 0 came from a complete file, and not from a writer that
    // gave up early.
    const smftest::ParsedFile parsed = smftest::parseSmf(stream.bytes());
    ASSERT_TRUE(parsed.ok) << parsed.error;
    EXPECT_EQ(parsed.tracks.size(), 3u);
}
