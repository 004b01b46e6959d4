#pragma once

#include "engine/eventprocessors/sequencer/StepSequencerTrack.h"
#include "utils/files/Path.h"

#include <cstdint>
#include <vector>

namespace zeq::stepseq
{

// A pattern: one track per drum voice, a step count and a resolution. Copies are deep.
class Pattern
{
public:
    // The most tracks the XML reader appends to a pattern.
    static constexpr int maxReadTracks = 128;

    // General MIDI percussion notes, one per track of a step sequencer.
    static std::vector<std::uint8_t> defaultNoteTable();

    enum class ImportResult
    {
        Imported,
        Unchanged, // no file, no notes, no tracks
        Refused    // the reader refused the file
    };

    Pattern() = default;
    Pattern(int numSteps, int trackCount);

    int getNumTracks() const noexcept { return static_cast<int>(tracks.size()); }
    Track* getTrack(int i) noexcept;
    const Track* getTrack(int i) const noexcept;
    void addTrack(const Track& track) { tracks.push_back(track); }

    int getNumSteps() const noexcept { return numSteps; }
    void setNumSteps(int n) noexcept;
    int getResolution() const noexcept { return resolution; }
    void setResolution(int r) noexcept { resolution = r; }
    const String& getName() const noexcept { return name; }
    void setName(const String& n) { name = n; }
    double getLengthInBeats() const noexcept;

    bool isEmpty() const noexcept;
    void clear() noexcept;
    void clearTrack(int i) noexcept;
    void fillTrack(int i, double velocity) noexcept;
    // New tracks; numSteps stays.
    void reset(int stepsPerTrack, int trackCount);

    bool canDoubleLength() const noexcept;
    void doubleLength() noexcept;
    bool canDoubleResolution() const noexcept;
    void doubleResolution();
    String toText() const;

    void writeXml(tinyxml2::XMLElement& parent) const;
    bool readXml(const tinyxml2::XMLElement& node);

    // Message thread, under the tree's lock. A refused file leaves the pattern as it was.
    ImportResult importMidiFile(const Path& path, const std::vector<std::uint8_t>& noteTable,
                                int stepsPerBeat);
    // False when the file cannot be written, the pattern has no tracks or the tempo or sample
    // rate is not positive.
    bool exportMidiFile(const Path& path, float sampleRate, float tempo, int numerator, int denominator,
                        const std::vector<std::uint8_t>& noteTable) const;

    bool operator==(const Pattern& other) const noexcept;

private:
    std::vector<Track> tracks;
    int numSteps = 0;
    String name;
    int resolution = 2;
};

} // namespace zeq::stepseq
