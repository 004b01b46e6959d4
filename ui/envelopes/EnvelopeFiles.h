#pragma once

#include "utils/text/String.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zeq
{

class MultiPointEnvelope;
class Path;

// An envelope shape file: 64 curve values, times and levels (already mapped: curve 2a - 1, beats
// b x 4 / 388, level 1 - c / 240), then the point count.
struct ShapeFile
{
    double curves[64] = {};
    double times[64] = {};
    double levels[64] = {};
    int count = 0;
};

// Exactly the layout of the file: four arrays of 64 little-endian doubles and a signed count byte.
constexpr std::size_t shapeFileSize = 64 * 4 * 8 + 1;

// Reads a shape file's bytes. Refused: fewer than shapeFileSize bytes, a count outside 0..63. An
// entry that is not finite takes the one before it (the first becomes 0).
bool readShapeFile(const std::uint8_t* bytes, std::size_t size, ShapeFile& shape);
// Replaces the points (times in beats) and loops over them, the release step disabled.
void applyShapeFile(const ShapeFile& shape, MultiPointEnvelope& envelope);

// The points of an envelope file in document order: time, level and control value, and shape code.
struct EnvFile
{
    std::vector<float> times;
    std::vector<float> levels;
    std::vector<float> controls;
    std::vector<int> shapes;
};

// Parses the XML text of an envelope file; false when it is no XML or its root is not "ENV".
bool readEnvFile(const char* text, std::size_t size, EnvFile& file);
// Replaces the points with the segments the shape codes describe, in beats.
void applyEnvFile(const EnvFile& file, MultiPointEnvelope& envelope);

// One pulse of a gate envelope: start and length in beats, level 0..1.
struct GateNote
{
    double start = 0.0;
    double length = 0.0;
    double level = 0.0;
};

// Replaces the points with one jump and fall per note (cut at the next note's start) and loops
// the pattern; an empty list leaves no points and no loop.
void applyNotesAsGates(const std::vector<GateNote>& notes, MultiPointEnvelope& envelope);

// The notes of a Standard MIDI file in start order, overlapping notes of one key closed in the
// order they began. False for a file the reader rejects or one of 0 ticks per quarter note.
bool readMidiNotes(const std::uint8_t* bytes, std::size_t size, std::vector<GateNote>& notes);

// The whole content of a file through its volume; false when it cannot be opened.
bool readWholeFile(const Path& path, std::vector<std::uint8_t>& bytes);

} // namespace zeq
