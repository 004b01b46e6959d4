#pragma once

#include <cstdint>

namespace zeq
{

// One raw channel event of a Standard MIDI file: a time (sample frames or ticks, as its user
// says), the status byte (kind in the high nibble, channel in the low one) and two data bytes,
// held to 7 bits whenever an event is built from values.
struct MidiFileEvent
{
    MidiFileEvent() = default;
    MidiFileEvent(int64_t time, int status, int data1, int data2) noexcept
        : time(time), status(static_cast<uint8_t>(status)), data1(static_cast<uint8_t>(data1 & 0x7F)),
          data2(static_cast<uint8_t>(data2 & 0x7F))
    {
    }
    // kind gives the high nibble of the status (0x90 for a note-on), channel the low one.
    MidiFileEvent(int64_t time, int channel, int kind, int data1, int data2) noexcept
        : MidiFileEvent(time, (kind & 0xF0) | (channel & 0x0F), data1, data2)
    {
    }

    int kind() const noexcept { return status & 0xF0; }
    int channel() const noexcept { return status & 0x0F; }
    bool isNoteOn() const noexcept { return kind() == 0x90 && data2 > 0; }
    // A note-on with velocity 0 ends a note as well.
    bool isNoteOff() const noexcept { return kind() == 0x80 || (kind() == 0x90 && data2 == 0); }
    bool isController() const noexcept { return kind() == 0xB0; }
    bool isPitchBend() const noexcept { return kind() == 0xE0; }
    // Note, controller number or pitch-bend low bits; velocity, controller value or pitch-bend
    // high bits.
    int getData1() const noexcept { return data1; }
    int getData2() const noexcept { return data2; }

    int64_t time = 0;
    uint8_t status = 0;
    uint8_t data1 = 0;
    uint8_t data2 = 0;
};

} // namespace zeq
