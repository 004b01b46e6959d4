#pragma once

#include "engine/midifiles/MidiFileEvent.h"

#include <cstdint>
#include <span>
#include <vector>

namespace zeq
{

class OutputStream;

// Writes format-1 Standard MIDI files from lists of timed three-byte events, each list one
// track, optionally behind a tempo track with the meter and tempo and with the event times
// converted from sample frames to ticks. It reports nothing: a failed write is the stream's to
// tell. Nothing here allocates.
class MidiFileWriter
{
public:
    struct Settings
    {
        // No stream, 480 ticks per quarter, 4/4, sample rate 1, 120 BPM, both switches off.
        Settings() = default;
        // 480 ticks per quarter, with the tempo track and with times in sample frames.
        Settings(OutputStream& stream, float sampleRate, float tempo, uint32_t beatsPerBar,
                 uint32_t beatUnit);

        OutputStream* stream = nullptr;
        uint32_t ticksPerQuarter = 480;
        uint32_t beatsPerBar = 4;
        uint32_t beatUnit = 4;
        float sampleRate = 1.0f;
        float tempo = 120.0f; // beats per minute
        bool writeTempoTrack = false;
        bool convertSampleTimes = false;
    };

    explicit MidiFileWriter(const Settings& settings) : settings(settings) {}

    // The header for one track, then that track.
    static void writeFile(const Settings& settings, std::span<const MidiFileEvent> events);
    // The header for every list, then one track per list.
    static void writeTracks(const Settings& settings, std::span<const std::vector<MidiFileEvent>> tracks);

    // "MThd" and the header fields (the tempo track counted when there is one), then the tempo
    // track. From "MThd" on the stream writes big-endian integers.
    void writeHeader(uint32_t trackCount);
    // One "MTrk" chunk with the channel events in list order, each with its delta time, its
    // status and its data bytes (no running status), closed by an end of track; the chunk
    // length is filled in afterwards. An event earlier than the one before it is written at
    // that one's time.
    void writeTrack(std::span<const MidiFileEvent> events);
    // A variable-length quantity, the value held at 0x0FFFFFFF (the most four bytes hold).
    void writeVarLen(uint32_t value);

    // The time-signature denominator byte: log2 of a beat unit that is a power of two, else 0.
    static uint8_t beatUnitPower(uint32_t beatUnit) noexcept;
    // Microseconds per quarter note at a tempo, rounded, held within the three bytes of a tempo
    // event (1 to 0xFFFFFF).
    static uint32_t microsecondsPerQuarter(float tempo) noexcept;
    // An event's time in ticks: the low 32 bits of its time, converted from sample frames when
    // the settings ask for it.
    uint32_t ticksOf(const MidiFileEvent& event) const noexcept;

private:
    void writeBytes(const uint8_t* bytes, size_t count);
    void writeTempoTrack();

    Settings settings;
};

} // namespace zeq
