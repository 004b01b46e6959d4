/*
 * Pins the byte layout of the 96-byte event record and the behaviour of the list that carries it.
 * The record tests build events, copy them to raw bytes with bytesOf and read them back at fixed
 * offsets with readLE, so a moved field fails here even if its setter and getter still agree.
 * Further tests cover equality, the type predicates and note ids, and the list tests cover growth,
 * sorting by time and editing by index.
 */
#include "engine/events/EngineEventList.h"
#include "engine/events/EventTypes.h"
#include "utils/render/ScratchArena.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace zeq;

namespace
{

std::vector<unsigned char> bytesOf(const EngineEvent& e)
{
    std::vector<unsigned char> out(sizeof(EngineEvent));
    std::memcpy(out.data(), &e, sizeof(EngineEvent));
    return out;
}

// memcpy reads at any offset without alignment or aliasing trouble. Nothing checks the bounds, so
// offset + sizeof(T) must stay within the buffer.
template <typename T> T readLE(const std::vector<unsigned char>& b, std::size_t offset)
{
    T v{};
    std::memcpy(&v, b.data() + offset, sizeof(T));
    return v;
}

} // namespace

TEST(EngineEventRecord, NoteOnFromMidiHasTheExactByteLayout)
{
    // Eight different bytes in the time reveal a wrong offset as well as a wrong byte order.
    const EngineEvent e = fromMidi(0x0102030405060708ull, 144, 3, 9, 60, 100);
    const auto b = bytesOf(e);
    ASSERT_EQ(b.size(), 96u);
    EXPECT_EQ(readLE<std::int32_t>(b, 0), 144);
    EXPECT_EQ(readLE<std::uint64_t>(b, 8), 0x0102030405060708ull);
    EXPECT_EQ(b[8], 0x08); // little-endian
    EXPECT_EQ(b[16], 0);
    EXPECT_EQ(readLE<std::int32_t>(b, 24), 3);
    EXPECT_EQ(readLE<std::int32_t>(b, 28), 9);
    // fromMidi sets this -1 itself; its bytes are 0xFF, so the zero sweep below has to leave out
    // 32 to 35.
    EXPECT_EQ(readLE<std::int32_t>(b, 32), -1);
    EXPECT_EQ(readLE<std::int32_t>(b, 40), 60);
    EXPECT_EQ(readLE<std::int32_t>(b, 44), 100);
    EXPECT_EQ(readLE<float>(b, 56), 1.0f);
    // Every byte not named above is zero.
    for (std::size_t i = 0; i < 96; ++i)
    {
        // These ranges repeat the offsets read above. A field that gains a non-zero default must
        // be added in both places.
        const bool named =
            i < 4 || (i >= 8 && i < 16) || (i >= 24 && i < 36) || (i >= 40 && i < 48) || (i >= 56 && i < 60);
        if (!named)
        {
            EXPECT_EQ(b[i], 0) << "byte " << i;
        }
    }
}

TEST(EngineEventRecord, FromMidiConversions)
{
    struct Case
    {
        int status, data1, data2;
        int type, wantData1, wantData2;
        float gain;
    };
    // Only the note rows expect a gain of 1. A velocity of zero or less turns 144 into 128, but
    // data2 is not clamped, so -3 survives.
    const Case cases[] = {
        {144, 60, 0, 128, 60, 0, 1.0f},   // note-on without velocity is a note-off
        {144, 60, -3, 128, 60, -3, 1.0f}, // data2 kept as it came
        {128, 61, 40, 128, 61, 40, 1.0f}, {160, 62, 70, 160, 62, 70, 0.0f}, {176, 7, 99, 176, 7, 99, 0.0f},
        {192, 5, 0, 192, 5, 0, 0.0f},     {208, 33, 0, 208, 33, 0, 0.0f},   {224, 0, 64, 224, 0, 64, 0.0f},
    };
    for (const Case& c : cases)
    {
        const EngineEvent e = fromMidi(17, c.status, 0, 2, c.data1, c.data2);
        EXPECT_EQ(e.type, c.type) << c.status;
        EXPECT_EQ(e.data1, c.wantData1);
        EXPECT_EQ(e.data2, c.wantData2);
        EXPECT_EQ(e.noteGain, c.gain);
        EXPECT_EQ(e.target, -1);
        EXPECT_EQ(e.time, 17u);
    }
}

TEST(EngineEventRecord, SystemAndUnknownStatusesGiveAnAllZeroEvent)
{
    // 145 would be a note-on for the second channel in a raw MIDI status byte, but here the status
    // must be the bare message number. A refused status clears the whole record, the time 5
    // included.
    for (int status : {240, 247, 255, 0, 145, 100, 256})
    {
        const auto b = bytesOf(fromMidi(5, status, 1, 2, 3, 4));
        for (unsigned char c : b)
            ASSERT_EQ(c, 0) << status;
    }
}

TEST(EngineEventRecord, EventsFromTheSameBytesAreEqual)
{
    const EngineEvent a = fromMidi(9, 192, 0, 3, 12, 0);
    const EngineEvent b = fromMidi(9, 192, 0, 3, 12, 0);
    EXPECT_EQ(a.data2, 0);
    EXPECT_TRUE(equals(a, b));
    EngineEvent c = b;
    // Byte 91 counts for equality and byte 92 does not, which pins the end of the compared range
    // from both sides.
    c.writeAt<std::uint8_t>(91, 1);
    EXPECT_FALSE(equals(a, c));
    EngineEvent d = b;
    d.writeAt<std::uint8_t>(92, 1); // beyond the compared range
    EXPECT_TRUE(equals(a, d));
    EngineEvent f = b;
    f.flag = 1;
    EXPECT_FALSE(equals(a, f));
    EngineEvent g = b;
    g.reserved0[1] = 1; // bytes 4..7 are not compared
    EXPECT_TRUE(equals(a, g));
}

TEST(EngineEventRecord, Predicates)
{
    EngineEvent e;
    e.type = 128;
    EXPECT_TRUE(isNoteOff(e));
    EXPECT_TRUE(isNote(e));
    e.type = 144;
    e.data2 = 0;
    EXPECT_TRUE(isNoteOff(e));
    EXPECT_FALSE(isNoteOnWithVelocity(e));
    e.data2 = 1;
    EXPECT_FALSE(isNoteOff(e));
    EXPECT_TRUE(isNoteOnWithVelocity(e));
    for (int t : {0, 160, 176, 192, 208, 224, 256, 257, 261, 267})
    {
        e.type = t;
        EXPECT_FALSE(isNoteOff(e)) << t;
        EXPECT_FALSE(isNote(e)) << t;
    }
    for (int t = 0; t < 300; ++t)
    {
        e.type = t;
        // The multiples of 16 from 128 to 224 are the seven channel messages; 240 stays out. The
        // sweep to 299 also catches a range that is one too wide, such as 264 or 270.
        const bool channelOrParameter =
            (t >= 128 && t <= 224 && t % 16 == 0) || t == 257 || (t >= 267 && t <= 269);
        EXPECT_EQ(isChannelOrParameterEvent(e), channelOrParameter) << t;
        EXPECT_EQ(isTransportEvent(e), t >= 258 && t <= 263) << t;
        EXPECT_EQ(isVoiceEvent(e), t == 257) << t;
    }
    // data2 is still 1 from above, so this is a note-on with velocity. The kind alone is not
    // enough: the same event as type 128 no longer matches.
    e.type = 144;
    e.noteKind = 2;
    EXPECT_TRUE(isNoteOnOfKind(e, 2));
    EXPECT_FALSE(isNoteOnOfKind(e, 1));
    e.type = 128;
    EXPECT_FALSE(isNoteOnOfKind(e, 2));
}

TEST(EngineEventRecord, NoteIdsAreDistinct)
{
    const std::int32_t a = nextNoteId();
    const std::int32_t b = nextNoteId();
    EXPECT_NE(a, b);
}

TEST(EngineEventList, ArenaListGrowsAndSortsStably)
{
    ScratchArena arena(4096);
    EngineEventList list(arena);
    // The largest time does not fit in 32 bits. Narrowed to a signed int it would turn negative
    // and sort first instead of last.
    const std::uint64_t times[] = {5, 0, 5, 3, 0, 1000000000000ull, 2};
    for (int i = 0; i < 7; ++i)
    {
        EngineEvent e = makeEvent(176, times[i]);
        e.data1 = i;
        ASSERT_TRUE(list.push_back(e));
    }
    for (int i = 0; i < 40; ++i) // grows past the first capacity
    {
        EngineEvent e = makeEvent(176, 7);
        e.data1 = 100 + i;
        ASSERT_TRUE(list.push_back(e));
    }
    list.sortByTime();
    ASSERT_EQ(list.size(), 47u);
    // data1 holds the push index. The times 0, 0, 2, 3, 5, 5 belong to indexes 1, 4, 6, 3, 0, 2,
    // and the pairs 1 before 4 and 0 before 2 show that equal times keep their order.
    const int wantFirst[] = {1, 4, 6, 3, 0, 2};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(list[i].data1, wantFirst[i]) << i;
    for (int i = 0; i < 40; ++i)
        EXPECT_EQ(list[6 + i].data1, 100 + i);
    EXPECT_EQ(list[46].data1, 5);
}

TEST(EngineEventList, InsertEraseAndSelfInsert)
{
    EngineEventList list;
    for (int i = 0; i < 3; ++i)
    {
        EngineEvent e;
        e.data1 = i;
        list.push_back(e);
    }
    EngineEvent front;
    front.data1 = 9;
    list.insert(0, front);
    // An index past the end appends. The argument refers to the list's own storage, so it must
    // keep its value while the list makes room: {9, 0, 1, 2} becomes {9, 0, 1, 2, 9}, and erasing
    // index 2 leaves {9, 0, 2, 9}.
    list.insert(100, list[0]); // a record of the list itself, at the end
    list.erase(2);
    list.erase(50); // past the end: nothing
    const int want[] = {9, 0, 2, 9};
    ASSERT_EQ(list.size(), 4u);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(list[i].data1, want[i]);
    // Opening the gap moves both source records two places, so the insert has to deliver the
    // values they had before the move.
    list.insert(1, list.data() + 2, 2); // {2, 9} again, before index 1
    const int want2[] = {9, 2, 9, 0, 2, 9};
    ASSERT_EQ(list.size(), 6u);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(list[i].data1, want2[i]) << i;
}

TEST(EngineEventRecord, OverlaidPayloadsSitAtTheirOffsets)
{
    EngineEvent parameter = makeEvent(FloatParameterEvent, 3);
    // The target pointer shares offset 56 with a note's gain, and the value shares offset 64 with
    // noteValue3, so these bytes can only be read by event type.
    int target = 0;
    parameter.data1 = 12;
    parameter.setTargetElement(&target);
    parameter.setFloatValue(0.25f);
    const auto b = bytesOf(parameter);
    EXPECT_EQ(readLE<std::int32_t>(b, 0), 267);
    EXPECT_EQ(readLE<std::int32_t>(b, 40), 12);
    EXPECT_EQ(readLE<void*>(b, 56), static_cast<void*>(&target));
    EXPECT_EQ(readLE<float>(b, 64), 0.25f);

    EngineEvent flag = makeEvent(BoolParameterEvent, 0);
    flag.setBoolValue(true);
    EXPECT_EQ(bytesOf(flag)[64], 1);
    EXPECT_TRUE(flag.getBoolValue());

    EngineEvent locate = makeEvent(LocateEvent, 0);
    // The double fills bytes 24 to 31, where a MIDI event keeps two separate integers.
    locate.setSongPosition(12.5);
    EXPECT_EQ(readLE<double>(bytesOf(locate), 24), 12.5);

    EngineEvent note = fromMidi(0, 144, 0, 0, 60, 100);
    note.noteId = 77;
    note.noteIdSet = 1;
    // Each "set" byte directly follows its value: 52 after the id at 48, and 70 after the two-byte
    // index at 68.
    note.childIndex = 0x1234;
    note.childIndexSet = 1;
    note.noteKind = 2;
    note.noteValue2 = 0.5f;
    note.noteValue3 = -1.0f;
    const auto n = bytesOf(note);
    EXPECT_EQ(readLE<std::int32_t>(n, 48), 77);
    EXPECT_EQ(n[52], 1);
    EXPECT_EQ(readLE<float>(n, 60), 0.5f);
    EXPECT_EQ(readLE<float>(n, 64), -1.0f);
    EXPECT_EQ(readLE<std::uint16_t>(n, 68), 0x1234);
    EXPECT_EQ(n[70], 1);
    EXPECT_EQ(readLE<std::int32_t>(n, 72), 2);
}
