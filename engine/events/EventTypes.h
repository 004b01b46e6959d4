#pragma once

#include "utils/render/EngineEvent.h"

#include <cstdint>

namespace zeq
{

// Type codes of the event record.
enum EngineEventType : std::int32_t
{
    NoEvent = 0,
    NoteOffEvent = 128,
    NoteOnEvent = 144,
    PolyPressureEvent = 160,
    ControllerEvent = 176,
    ProgramChangeEvent = 192,
    ChannelPressureEvent = 208,
    PitchBendEvent = 224,
    ElementFlagEvent = 256,
    VoiceEvent = 257,
    RetriggerSourcesEvent = 258,
    StopSourcesEvent = 259,
    StartEvent = 260,
    StopEvent = 261,
    RecordOnEvent = 262,
    RecordOffEvent = 263,
    LocateEvent = 264,
    FloatParameterEvent = 267,
    IntParameterEvent = 268,
    BoolParameterEvent = 269,
};

// An event made from MIDI bytes. status is the status without its channel (128, 144 .. 224).
// A note-on with data2 0 or less becomes a note-off; any other status gives an all-zero event
// of type 0, which callers drop.
EngineEvent fromMidi(std::uint64_t time, int status, int port, int channel, int data1, int data2);

// An event of the given type at the given time, every other byte zero.
EngineEvent makeEvent(std::int32_t type, std::uint64_t time);

bool isChannelOrParameterEvent(const EngineEvent& e);
inline bool isNote(const EngineEvent& e)
{
    return e.type == NoteOffEvent || e.type == NoteOnEvent;
}
inline bool isNoteOnWithVelocity(const EngineEvent& e)
{
    return e.type == NoteOnEvent && e.data2 != 0;
}
inline bool isNoteOff(const EngineEvent& e)
{
    return e.type == NoteOffEvent || (e.type == NoteOnEvent && e.data2 == 0);
}
inline bool isTransportEvent(const EngineEvent& e)
{
    return e.type >= RetriggerSourcesEvent && e.type <= RecordOffEvent;
}
inline bool isVoiceEvent(const EngineEvent& e)
{
    return e.type == VoiceEvent;
}
inline bool isNoteOnOfKind(const EngineEvent& e, std::int32_t kind)
{
    return e.type == NoteOnEvent && e.noteKind == kind;
}
inline bool isParameterEvent(const EngineEvent& e)
{
    return e.type == FloatParameterEvent || e.type == IntParameterEvent || e.type == BoolParameterEvent;
}

// Equal type, time and flag, and identical bytes 24..91.
bool equals(const EngineEvent& a, const EngineEvent& b);

// A fresh note identity from the process-wide counter, for voices whose event carries none.
std::int32_t nextNoteId() noexcept;

} // namespace zeq
