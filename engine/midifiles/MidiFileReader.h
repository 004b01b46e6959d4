#pragma once

#include "engine/midifiles/MidiFileEvent.h"

#include <cstdint>
#include <stdexcept>
#include <vector>

namespace zeq
{

class InputStream;

// What the header chunk of a Standard MIDI file says.
struct MidiFileHeader
{
    uint16_t format = 0;
    // Ticks per quarter note; with the high bit set an SMPTE frame rate and resolution instead.
    uint16_t division = 0;
};

// The one failure of the reader; what() is "bad midi file".
class MidiFileException : public std::runtime_error
{
public:
    MidiFileException() : std::runtime_error("bad midi file") {}
};

// Reads a whole Standard MIDI file from the stream, byte by byte, and appends the channel
// events of every track to events, each track's times in ticks from its own start, the tracks
// one after the other; meta and system-exclusive events are checked and passed over. Chunks of
// other types between the tracks are skipped. A file that ends early (in a track, in an event,
// or with a length that reaches past its end) ends the read there with what was read so far;
// nothing is read beyond the stream's end.
//
// Throws MidiFileException for a stream that does not start with a complete header chunk of
// length 6, for bytes in a chunk's place that cannot be a chunk type, and for a tempo, meter,
// key, SMPTE-offset or sequence-number event of the wrong length; the events read before stay.
void readMidiFile(InputStream& stream, std::vector<MidiFileEvent>& events, MidiFileHeader& header);

// Reads 8 bytes: "MThd" and a header length of 6.
bool isMidiFileHeader(InputStream& stream);

} // namespace zeq
