/*
 * Builds event records from MIDI values or a bare type, classifies and compares them, and hands
 * out note identities. The builders start from a default record and set only the fields they need,
 * and the identity counter is the only state shared between calls.
 */
#include "engine/events/EventTypes.h"

#include <atomic>
#include <cstring>

namespace zeq
{

namespace
{
std::atomic<std::int32_t> noteIdCounter{0};
}

EngineEvent fromMidi(std::uint64_t time, int status, int port, int channel, int data1, int data2)
{
    EngineEvent e;
    switch (status)
    {
    case NoteOffEvent:
    case NoteOnEvent:
    case PolyPressureEvent:
    case ControllerEvent:
    case ProgramChangeEvent:
    case ChannelPressureEvent:
    case PitchBendEvent:
        break;
    default:
        return e;
    }
    e.type = status;
    e.time = time;
    e.port = port;
    e.channel = channel;
    e.target = -1;
    e.data1 = data1;
    // Program change and channel pressure have one data byte.
    e.data2 = (status == ProgramChangeEvent || status == ChannelPressureEvent) ? 0 : data2;
    // Status 144 with data2 0 leaves here as type 128, with data2 kept as the release velocity.
    // The gain below is set for both kinds of note.
    if (status == NoteOnEvent && data2 <= 0)
        e.type = NoteOffEvent;
    if (isNote(e))
        e.noteGain = 1.0f;
    return e;
}

EngineEvent makeEvent(std::int32_t type, std::uint64_t time)
{
    EngineEvent e;
    e.type = type;
    e.time = time;
    return e;
}

bool isChannelOrParameterEvent(const EngineEvent& e)
{
    switch (e.type)
    {
    case NoteOffEvent:
    case NoteOnEvent:
    case PolyPressureEvent:
    case ControllerEvent:
    case ProgramChangeEvent:
    case ChannelPressureEvent:
    case PitchBendEvent:
    case VoiceEvent:
    case FloatParameterEvent:
    case IntParameterEvent:
    case BoolParameterEvent:
        return true;
    default:
        return false;
    }
}

bool equals(const EngineEvent& a, const EngineEvent& b)
{
    if (a.type != b.type || a.time != b.time || a.flag != b.flag)
        return false;
    // The bytes are compared raw, so a float among them must match bit for bit: 0.0 and -0.0
    // differ.
    return std::memcmp(reinterpret_cast<const unsigned char*>(&a) + 24,
                       reinterpret_cast<const unsigned char*>(&b) + 24, 92 - 24) == 0;
}

std::int32_t nextNoteId() noexcept
{
    // fetch_add returns the old value, so the first identity is 1. Relaxed order is enough because
    // only uniqueness matters.
    return noteIdCounter.fetch_add(1, std::memory_order_relaxed) + 1;
}

} // namespace zeq
