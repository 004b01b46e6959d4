/*
 * Carries MIDI across the host boundary both ways: incoming bytes are split and appended to the
 * engine's event list, and engine events become JUCE messages in a buffer. Channels count from 0
 * on the engine side and from 1 in JUCE messages.
 */
#include "host/plugin/MidiConversion.h"

#include "engine/events/EventTypes.h"

#include <algorithm>
#include <limits>

namespace zeq
{

MidiInputBytes splitMidiMessage(const uint8_t* data, int size) noexcept
{
    // A message of size 0 is never read from. A first byte of 0x93 gives channel 3 and status
    // 0x90.
    const int b0 = size > 0 ? data[0] : 0;
    MidiInputBytes bytes;
    bytes.channel = b0 & 0x0F;
    bytes.status = b0 & 0xF0;
    bytes.data1 = size > 1 ? data[1] : 0;
    bytes.data2 = size > 2 ? data[2] : 0;
    return bytes;
}

bool appendMidiInput(EngineEventList& events, int port, int channel, int status, int data1, int data2,
                     uint64_t sampleTime) noexcept
{
    // The low nibble is already masked off, so a clock byte 0xF8 arrives here as 0xF0 too.
    if (status == 0xF0)
        return false;
    if (status == 0x90 && data2 == 0)
        status = 0x80;
    const EngineEvent e = fromMidi(sampleTime, status, port, channel, data1, data2);
    if (e.type == NoEvent || events.size() >= events.capacity())
        return false;
    return events.push_back(e);
}

void appendEngineMidiOutput(const EngineEvent* events, size_t count, juce::MidiBuffer& midi, int sampleOffset)
{
    for (size_t i = 0; i < count; ++i)
    {
        const EngineEvent& e = events[i];
        if (!isChannelOrParameterEvent(e))
            continue;
        const int channel = std::clamp(e.channel + 1, 1, 16);
        const int d1 = e.data1 & 0x7F;
        // Velocity saturates while d2 wraps: 200 gives velocity 127 but d2 72.
        const int velocity = std::min(int(uint8_t(e.data2)), 127);
        const int d2 = e.data2 & 0x7F;
        // Capping the time at half the int range leaves room to add the offset without overflow.
        const int time = int(std::min<uint64_t>(e.time, uint64_t(std::numeric_limits<int>::max() / 2))) +
                         std::max(sampleOffset, 0);
        switch (e.type)
        {
        case NoteOffEvent:
            midi.addEvent(juce::MidiMessage::noteOff(channel, d1, uint8_t(velocity)), time);
            break;
        case NoteOnEvent:
            midi.addEvent(juce::MidiMessage::noteOn(channel, d1, uint8_t(velocity)), time);
            break;
        case PolyPressureEvent:
            midi.addEvent(juce::MidiMessage::aftertouchChange(channel, d1, d2), time);
            break;
        case ControllerEvent:
            midi.addEvent(juce::MidiMessage::controllerEvent(channel, d1, d2), time);
            break;
        case PitchBendEvent:
            // data2 holds the upper seven bits: 64 and 0 give 8192, the centre.
            midi.addEvent(juce::MidiMessage::pitchWheel(channel, (e.data2 * 128 + e.data1) & 0x3FFF), time);
            break;
        default:
            break;
        }
    }
}

} // namespace zeq
