/*
 * Checks both directions of the MIDI conversion: raw bytes are split into status, channel and
 * data, input messages become engine events, and engine events become messages in a
 * juce::MidiBuffer. Input goes into a list whose room is reserved beforehand, and a message that
 * finds no room is refused. Channels count from 0 on the engine side and from 1 in
 * juce::MidiMessage, so the expected numbers differ by one between the two.
 */
#include "host/plugin/MidiConversion.h"

#include "engine/events/EventTypes.h"

#include <gtest/gtest.h>

#include <vector>

using zeq::EngineEvent;
using zeq::EngineEventList;

TEST(MidiConversion, SplitsFirstThreeBytes)
{
    // 0x93 splits into the status 0x90 in the upper four bits and channel 3 in the lower four.
    const uint8_t noteOn[] = {0x93, 60, 100};
    auto b = zeq::splitMidiMessage(noteOn, 3);
    EXPECT_EQ(b.channel, 3);
    EXPECT_EQ(b.status, 0x90);
    EXPECT_EQ(b.data1, 60);
    EXPECT_EQ(b.data2, 100);

    // A two-byte message has no second data byte, which reads as 0 and not as the 100 left in b by
    // the first split.
    const uint8_t program[] = {0xC5, 7};
    b = zeq::splitMidiMessage(program, 2);
    EXPECT_EQ(b.status, 0xC0);
    EXPECT_EQ(b.data1, 7);
    EXPECT_EQ(b.data2, 0);

    // With length 0 the pointer must not be read, so null is allowed here.
    b = zeq::splitMidiMessage(nullptr, 0);
    EXPECT_EQ(b.status, 0);
}

TEST(MidiConversion, InputEvents)
{
    EngineEventList events;
    // Room has to be reserved first, because appending does not make the list grow.
    ASSERT_TRUE(events.reserve(8));
    // Note-on with velocity 0 arrives as a note-off.
    EXPECT_TRUE(zeq::appendMidiInput(events, 0, 2, 0x90, 64, 0, 17));
    // System messages, system exclusive included, produce nothing.
    EXPECT_FALSE(zeq::appendMidiInput(events, 0, 0, 0xF0, 1, 2, 3));
    // The refused system message took no slot, so this controller event ends up at index 1.
    EXPECT_TRUE(zeq::appendMidiInput(events, 0, 1, 0xB0, 7, 99, 5));
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].type, zeq::NoteOffEvent);
    EXPECT_EQ(events[0].channel, 2);
    EXPECT_EQ(events[0].data1, 64);
    EXPECT_EQ(events[0].time, 17u);
    EXPECT_EQ(events[1].type, zeq::ControllerEvent);
    EXPECT_EQ(events[1].data1, 7);
    EXPECT_EQ(events[1].data2, 99);
}

TEST(MidiConversion, InputNeverGrowsTheList)
{
    EngineEventList events;
    ASSERT_TRUE(events.reserve(4));
    // The real capacity is read back because reserve() may provide more than the 4 asked for. The
    // loop below has to offer more events than that for any to be refused.
    const auto room = events.capacity();
    size_t appended = 0;
    for (int i = 0; i < 10; ++i)
        appended += zeq::appendMidiInput(events, 0, 0, 0x90, 60 + i, 100, uint64_t(i)) ? 1 : 0;
    // With room for 4, notes 60 to 63 go in and the other six calls return false.
    EXPECT_EQ(appended, room);
    EXPECT_EQ(events.size(), room);
    EXPECT_EQ(events.capacity(), room);
    EXPECT_EQ(events[0].data1, 60); // the earliest are kept
}

TEST(MidiConversion, EngineOutputToHost)
{
    std::vector<EngineEvent> out;
    // Builds the events directly, without range checks, so that values outside the MIDI range
    // reach the conversion.
    auto add = [&](int type, int channel, int d1, int d2, uint64_t time)
    {
        EngineEvent e = zeq::makeEvent(type, time);
        e.channel = channel;
        e.data1 = d1;
        e.data2 = d2;
        out.push_back(e);
    };
    add(zeq::NoteOnEvent, 0, 60, 200, 3);  // velocity above 127 becomes 127
    // Channel 20 would be 21 when counted from 1, which is beyond the 16 channels of MIDI.
    add(zeq::NoteOffEvent, 20, 61, 10, 4); // channel limited to 16
    add(zeq::PolyPressureEvent, 1, 62, 33, 5);
    add(zeq::ControllerEvent, 2, 7, 100, 6);
    // The bend value has 14 bits, with data1 as the low seven and data2 as the high seven: 64 *
    // 128 + 0 = 8192.
    add(zeq::PitchBendEvent, 3, 0, 64, 7);      // centre
    add(zeq::ProgramChangeEvent, 0, 5, 0, 8);   // not passed on
    add(zeq::ChannelPressureEvent, 0, 5, 0, 9); // not passed on
    add(zeq::FloatParameterEvent, 0, 1, 0, 10); // not passed on
    add(zeq::StartEvent, 0, 0, 0, 11);          // not passed on

    juce::MidiBuffer midi;
    // A MidiBuffer is ordered by sample position. The times above rise with each event, so the
    // messages come out in the order they were added and can be checked by index.
    zeq::appendEngineMidiOutput(out.data(), out.size(), midi);
    std::vector<std::pair<juce::MidiMessage, int>> got;
    for (const auto m : midi)
        got.emplace_back(m.getMessage(), m.samplePosition);
    ASSERT_EQ(got.size(), 5u);

    EXPECT_TRUE(got[0].first.isNoteOn());
    EXPECT_EQ(got[0].first.getChannel(), 1);
    EXPECT_EQ(got[0].first.getNoteNumber(), 60);
    EXPECT_EQ(got[0].first.getVelocity(), 127);
    // The event time is used directly as the sample position within the buffer.
    EXPECT_EQ(got[0].second, 3);

    EXPECT_TRUE(got[1].first.isNoteOff());
    EXPECT_EQ(got[1].first.getChannel(), 16);
    EXPECT_EQ(got[1].first.getVelocity(), 10);

    EXPECT_TRUE(got[2].first.isAftertouch());
    EXPECT_EQ(got[2].first.getChannel(), 2);
    EXPECT_EQ(got[2].first.getAfterTouchValue(), 33);

    EXPECT_TRUE(got[3].first.isController());
    EXPECT_EQ(got[3].first.getControllerNumber(), 7);
    EXPECT_EQ(got[3].first.getControllerValue(), 100);

    EXPECT_TRUE(got[4].first.isPitchWheel());
    EXPECT_EQ(got[4].first.getChannel(), 4);
    EXPECT_EQ(got[4].first.getPitchWheelValue(), 8192);
    EXPECT_EQ(got[4].second, 7);
}
