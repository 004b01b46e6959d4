#pragma once

#include "engine/eventprocessors/SequenceEvent.h"
#include "utils/text/String.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace tinyxml2
{
class XMLElement;
}

namespace zeq
{

class Path;

// The linear note data of a sequencer track: named, timed events with a loop length, all in
// beats. The list stays sorted by position, events at equal positions in the order they were
// added; every event has an id of its own, given by the sequence. It knows nothing of sample
// time or tempo, and has no lock: its owners keep editing and playing apart.
class Sequence
{
public:
    Sequence() = default;
    // Name and length, and copies of the other's events in its list order, each with a new id
    // from this sequence's counter (a new sequence counts from 0, an assigned one goes on).
    Sequence(const Sequence& other);
    Sequence& operator=(const Sequence& other);

    // Stores a copy under the next id and returns the id.
    std::uint64_t addEvent(const SequenceEvent& event);
    // Unknown ids change nothing.
    void removeEvent(std::uint64_t id);
    void clear();
    void removeNotes();
    void removeNonNoteEvents();
    void moveNote(std::uint64_t id, int note, double position);
    void setNoteLength(std::uint64_t id, double length);
    // Removes the events in [start, start + span) taken modulo the length, the window wrapping
    // over the end to the start. True when any went.
    bool removeEventsInWindow(double start, double span);
    // Stable by position, then the end index.
    void sort();

    std::optional<std::size_t> findFirstIndexFrom(double position, double offset) const;
    // The first event in list order that covers the position (from its start to its start plus
    // its length, whatever its type).
    std::optional<std::uint64_t> findEventIdAt(double position) const;
    std::optional<std::size_t> findEventIndexAt(double position) const;

    std::size_t getEventCount() const noexcept { return events.size(); }
    // Null past the end, or for an unknown id.
    std::shared_ptr<SequenceEvent> getEvent(std::size_t index) const;
    std::shared_ptr<SequenceEvent> getEventById(std::uint64_t id) const;

    double getLength() const noexcept { return length; }
    void setLength(double beats);
    // Mode 1: whole beats; mode 2: a multiple of grid; other modes nothing.
    void roundUpLength(int mode, double grid);
    void fitLengthToEvents();
    // Index of the first note at or past the length; the event count when there is none.
    std::uint32_t getEndIndex() const noexcept { return endIndex; }

    const String& getName() const noexcept { return name; }
    void setName(const String& text) { name = text; }
    std::uint64_t getNextId() const noexcept { return nextId; }

    // "Sequence" under parent with "name", "length" and one "event" per event.
    void writeXml(tinyxml2::XMLElement& parent) const;
    // From a "Sequence" element: its children, in document order, fill the event slots (an
    // existing event per slot, else a new one); the list keeps the document's order.
    void readXml(const tinyxml2::XMLElement& sequence);

    // Notes, controllers and pitch bends of a Standard MIDI file, in beats. False, changing
    // nothing, when the file cannot be opened or its division is 0 or in SMPTE form; a
    // malformed file throws the reader's MidiFileException and changes nothing either. The
    // name becomes the file's name without extension once the file has been read.
    bool importMidiFile(const Path& path);
    // A format-1 file at 480 ticks per quarter with the meter and tempo in a track of their own
    // and the events on channel 1. The file is replaced only once written whole: false, leaving
    // what was there, when it cannot be written.
    bool exportMidiFile(const Path& path, float sampleRate, float tempo, int numerator,
                        int denominator) const;

private:
    using EventPtr = std::shared_ptr<SequenceEvent>;

    void append(const SequenceEvent& event);
    void updateEndIndex() noexcept;
    void copyEventsFrom(const Sequence& other);
    template <typename Predicate> bool removeIf(Predicate predicate);

    std::uint64_t nextId = 0;
    String name;
    std::vector<EventPtr> events;
    std::map<std::uint64_t, EventPtr> eventsById;
    double length = 1.0;
    std::uint32_t endIndex = 0;
};

} // namespace zeq
