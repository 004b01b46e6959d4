#pragma once

#include "engine/events/EngineEventList.h"
#include "utils/render/EngineEvent.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstddef>
#include <cstdint>

namespace zeq
{

// The first three bytes of a host MIDI message, split the way the engine
// takes them; bytes the message does not have count as 0.
struct MidiInputBytes
{
    int channel = 0; // 0..15
    int status = 0;  // high nibble, 0x80 .. 0xF0
    int data1 = 0;
    int data2 = 0;
};
MidiInputBytes splitMidiMessage(const uint8_t* data, int size) noexcept;

// Appends the engine event for one incoming message. System messages
// (system exclusive included) are dropped, a note-on with velocity 0 becomes
// a note-off. The list never grows here: once its reserved room is used up
// (a run of blocks skipped while the render lock was busy) further events are
// dropped. Returns whether an event was appended.
bool appendMidiInput(EngineEventList& events, int port, int channel, int status, int data1, int data2,
                     uint64_t sampleTime) noexcept;

// Adds the engine's MIDI output to `midi`, `sampleOffset` frames into the host
// block: note-off, note-on, polyphonic pressure, controller and pitch-bend
// events; every other kind stays inside.
void appendEngineMidiOutput(const EngineEvent* events, size_t count, juce::MidiBuffer& midi,
                            int sampleOffset = 0);

} // namespace zeq
