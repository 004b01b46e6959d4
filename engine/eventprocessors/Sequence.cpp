/*
 * Keeps a list of timed events ordered by position in beats, and edits, saves, imports and exports
 * it. Each event is shared between the ordered list and an id map, so additions and removals must
 * touch both. endIndex marks the first note at or past the length, so it has to be refreshed after
 * a change to the order, the events or the length; sort does that itself. append leaves sorting
 * and refreshing to its caller, which lets the MIDI import sort once at the end.
 */
#include "engine/eventprocessors/Sequence.h"

#include "engine/eventprocessors/XmlAttributes.h"
#include "engine/midifiles/MidiFileReader.h"
#include "engine/midifiles/MidiFileWriter.h"
#include "utils/files/Path.h"
#include "utils/files/ReplacingFile.h"
#include "utils/xml/Streams.h"

#include <tinyxml2.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <utility>

namespace zeq
{

namespace
{

// Positions that are not numbers sort after every other: the order stays a strict one.
double sortKey(double position) noexcept
{
    return std::isnan(position) ? std::numeric_limits<double>::infinity() : position;
}

// Equal positions compare as equal, so the stable sort keeps events at one position in the order
// they already had.
bool byPosition(const std::shared_ptr<SequenceEvent>& a, const std::shared_ptr<SequenceEvent>& b) noexcept
{
    return sortKey(a->position) < sortKey(b->position);
}

// A value of 0..1 as a 7-bit data byte, rounded; values beyond the range are held at its ends.
int dataByte(double normalised) noexcept
{
    // 0.5 gives 64 and 1.0 gives 127. The negated test that follows also sends NaN to 0.
    const double v = std::floor(normalised * 127.0 + 0.5);
    if (!(v > 0.0))
        return 0;
    return v >= 127.0 ? 127 : static_cast<int>(v);
}

// A time in sample frames, truncated; before the start (or not a number) it is the start.
int64_t frameTime(double frames) noexcept
{
    if (!(frames > 0.0))
        return 0;
    if (frames >= 9.0e18)
        return static_cast<int64_t>(9.0e18);
    return static_cast<int64_t>(frames);
}

} // namespace

// ----- copies ------------------------------------------------------------------------------------

Sequence::Sequence(const Sequence& other) : name(other.name), length(other.length)
{
    copyEventsFrom(other);
}

Sequence& Sequence::operator=(const Sequence& other)
{
    // Without this test, clearing the events below would empty the source as well.
    if (this == &other)
        return *this;
    name = other.name;
    length = other.length;
    events.clear();
    eventsById.clear();
    copyEventsFrom(other);
    return *this;
}

void Sequence::copyEventsFrom(const Sequence& other)
{
    // The other's events are copied first: the other may share events with no one else.
    std::vector<SequenceEvent> copies;
    copies.reserve(other.events.size());
    for (const EventPtr& e : other.events)
        copies.push_back(*e);
    // Ids are handed out afresh by this sequence, so an id from the other one need not name the
    // same event here.
    for (const SequenceEvent& e : copies)
        addEvent(e);
    // Needed when there was nothing to copy, as addEvent then did not run to refresh the index.
    updateEndIndex();
}

// ----- editing -----------------------------------------------------------------------------------

void Sequence::append(const SequenceEvent& event)
{
    auto stored = std::make_shared<SequenceEvent>(event);
    // An id in the passed event is overwritten. clear does not reset nextId, so the ids of removed
    // events are not given out again.
    stored->id = nextId++;
    eventsById[stored->id] = stored;
    events.push_back(std::move(stored));
}

std::uint64_t Sequence::addEvent(const SequenceEvent& event)
{
    const std::uint64_t id = nextId;
    append(event);
    sort();
    return id;
}

void Sequence::removeEvent(std::uint64_t id)
{
    if (eventsById.erase(id) == 0)
        return;
    const auto it =
        std::find_if(events.begin(), events.end(), [id](const EventPtr& e) { return e->id == id; });
    if (it != events.end())
        events.erase(it);
    updateEndIndex();
}

void Sequence::clear()
{
    events.clear();
    eventsById.clear();
    endIndex = 0;
}

template <typename Predicate> bool Sequence::removeIf(Predicate predicate)
{
    bool removed = false;
    for (auto it = events.begin(); it != events.end();)
    {
        if (predicate(**it))
        {
            eventsById.erase((*it)->id);
            it = events.erase(it);
            removed = true;
        }
        else
            ++it;
    }
    updateEndIndex();
    return removed;
}

void Sequence::removeNotes()
{
    removeIf([](const SequenceEvent& e) { return e.type == SequenceEvent::Note; });
}

void Sequence::removeNonNoteEvents()
{
    removeIf([](const SequenceEvent& e) { return e.type != SequenceEvent::Note; });
}

void Sequence::moveNote(std::uint64_t id, int note, double position)
{
    const EventPtr e = getEventById(id);
    if (e == nullptr)
        return;
    // Changed in place, so holders of the shared pointer see the move; sort then restores the
    // order.
    e->note = note;
    e->position = position;
    sort();
}

void Sequence::setNoteLength(std::uint64_t id, double newLength)
{
    const EventPtr e = getEventById(id);
    if (e == nullptr)
        return;
    e->length = newLength;
    sort();
}

// The start is brought into the loop first: with length 4, start -0.5 and span 1 the window runs
// from 3.5 to 4.5 and takes positions from 3.5 up to 4 and from 0 up to 0.5, the upper ends
// excluded. With length 0, fmod gives NaN, the comparisons fail and nothing is removed.
bool Sequence::removeEventsInWindow(double start, double span)
{
    double s = std::fmod(start, length);
    if (s < 0.0)
        s += length;
    const double e = s + span;
    const bool wraps = !(e < length);
    const double wrappedEnd = std::fmod(e, length);
    return removeIf(
        [&](const SequenceEvent& event)
        {
            const double p = event.position;
            if (!wraps)
                return s <= p && p < e;
            return (s <= p && p < length) || (0.0 <= p && p < wrappedEnd);
        });
}

void Sequence::sort()
{
    // The same order as moving each event back past every earlier one with a greater position;
    // nearly sorted lists (the usual case) are only checked.
    if (!std::is_sorted(events.begin(), events.end(), byPosition))
        std::stable_sort(events.begin(), events.end(), byPosition);
    updateEndIndex();
}

// Only notes stop the scan. With length 4, a note at 1, a controller at 4.5 and a note at 5 give
// 2, so the controller still lies before the end index.
void Sequence::updateEndIndex() noexcept
{
    std::size_t i = 0;
    for (; i < events.size(); ++i)
        if (events[i]->type == SequenceEvent::Note && events[i]->position >= length)
            break;
    endIndex =
        static_cast<std::uint32_t>(std::min<std::size_t>(i, std::numeric_limits<std::uint32_t>::max()));
}

// ----- lookups -----------------------------------------------------------------------------------

std::optional<std::size_t> Sequence::findFirstIndexFrom(double position, double offset) const
{
    // The first match is the earliest event only because the list is sorted. Position 2 with
    // offset 0.25 searches from 1.75 on.
    const double from = position - offset;
    for (std::size_t i = 0; i < events.size(); ++i)
        if (events[i]->position >= from)
            return i;
    return std::nullopt;
}

std::optional<std::size_t> Sequence::findEventIndexAt(double position) const
{
    for (std::size_t i = 0; i < events.size(); ++i)
    {
        const SequenceEvent& e = *events[i];
        // Both ends are inclusive: where one note ends at beat 1 and the next begins there, beat 1
        // finds the earlier one.
        if (e.position <= position && position <= e.position + e.length)
            return i;
    }
    return std::nullopt;
}

std::optional<std::uint64_t> Sequence::findEventIdAt(double position) const
{
    if (const auto index = findEventIndexAt(position))
        return events[*index]->id;
    return std::nullopt;
}

std::shared_ptr<SequenceEvent> Sequence::getEvent(std::size_t index) const
{
    return index < events.size() ? events[index] : nullptr;
}

std::shared_ptr<SequenceEvent> Sequence::getEventById(std::uint64_t id) const
{
    const auto it = eventsById.find(id);
    return it != eventsById.end() ? it->second : nullptr;
}

// ----- length ------------------------------------------------------------------------------------

void Sequence::setLength(double beats)
{
    length = beats;
    updateEndIndex();
}

// Mode 1 rounds up to whole beats, 3.2 to 4; mode 2 to multiples of grid, so 5 on a grid of 4
// gives 8. Other modes, or mode 2 with a grid of 0 or less, change nothing.
void Sequence::roundUpLength(int mode, double grid)
{
    if (mode == 1)
        setLength(std::ceil(length));
    else if (mode == 2 && grid > 0.0)
        setLength(std::ceil(length / grid) * grid);
}

void Sequence::fitLengthToEvents()
{
    double end = 0.0;
    // Notes count to their end, other events to their position. A NaN does not replace end, since
    // std::max keeps its first argument when the comparison fails, and an empty sequence gets
    // length 0.
    for (const EventPtr& e : events)
        end = std::max(end, e->type == SequenceEvent::Note ? e->position + e->length : e->position);
    setLength(end);
}

// ----- XML ---------------------------------------------------------------------------------------

void Sequence::writeXml(tinyxml2::XMLElement& parent) const
{
    tinyxml2::XMLElement* node = parent.GetDocument()->NewElement("Sequence");
    parent.InsertEndChild(node);
    node->SetAttribute("name", name.isNull() ? "" : name.c_str());
    setDoubleAttribute(*node, "length", length);
    for (const EventPtr& e : events)
        e->writeXml(*node);
}

void Sequence::readXml(const tinyxml2::XMLElement& sequence)
{
    std::size_t slot = 0;
    for (const tinyxml2::XMLElement* child = sequence.FirstChildElement(); child != nullptr;
         child = child->NextSiblingElement(), ++slot)
    {
        // Events already in the list are filled again slot by slot; only children beyond them get
        // a new event and id.
        if (slot >= events.size())
            append(SequenceEvent());
        events[slot]->readXml(*child);
    }
    const char* text = sequence.Attribute("name");
    name = text != nullptr ? String(text) : String();
    length = finiteDoubleAttribute(sequence, "length").value_or(1.0);
    updateEndIndex();
}

// ----- Standard MIDI files -----------------------------------------------------------------------

bool Sequence::importMidiFile(const Path& path)
{
    std::vector<MidiFileEvent> raw;
    MidiFileHeader header;
    {
        std::unique_ptr<InputStream> stream(path.createInputStream());
        if (stream == nullptr)
            return false;
        readMidiFile(*stream, raw, header);
    }
    // Ticks per quarter only: no division, or frames of SMPTE time, give no beats.
    if (header.division == 0 || (header.division & 0x8000) != 0)
        return false;

    std::stable_sort(raw.begin(), raw.end(),
                     [](const MidiFileEvent& a, const MidiFileEvent& b) { return a.time < b.time; });

    // Nothing of the sequence is touched before this point, so an import refused above leaves it
    // as it was.
    name = path.fileNameWithoutExtension();
    clear();
    length = 0.0;
    const double division = header.division;
    // Notes waiting for their note-off, by channel and key, the earliest first: a note-off ends
    // only a note of its own channel.
    std::multimap<std::pair<int, int>, SequenceEvent> pending;
    for (const MidiFileEvent& m : raw)
    {
        // With 480 ticks per quarter, tick 720 is beat 1.5.
        const double beats = static_cast<double>(m.time) / division;
        const std::pair<int, int> key{m.channel(), m.getData1()};
        if (m.isNoteOn())
        {
            // The length 0.25 is a placeholder that the note-off replaces; a note that gets no
            // note-off is not added.
            pending.emplace(key, SequenceEvent(m.getData1(), beats, 0.25, m.getData2() / 127.0));
        }
        else if (m.isNoteOff())
        {
            const auto it = pending.find(key);
            if (it == pending.end())
                continue;
            SequenceEvent note = it->second;
            pending.erase(it);
            note.length = beats - note.position;
            if (note.length > 0.0)
                append(note);
        }
        else if (m.isController())
        {
            SequenceEvent change;
            change.setControlChange(m.getData1(), beats, m.getData2() / 127.0);
            append(change);
        }
        else if (m.isPitchBend())
        {
            const int v = m.getData2() * 128 + m.getData1();
            // The centre is 8192, with 8192 values below it and 8191 above, so each side is scaled
            // by its own count: 0 gives -1, 8192 gives 0 and 16383 gives 1.
            const double bend = v <= 8192 ? (v - 8192) / 8192.0 : (v - 8192) / 8191.0;
            append(SequenceEvent(beats, bend));
        }
    }
    // Notes were appended when they ended, so a long note stands behind shorter ones that began
    // later.
    sort();
    fitLengthToEvents();
    return true;
}

bool Sequence::exportMidiFile(const Path& path, float sampleRate, float tempo, int numerator,
                              int denominator) const
{
    ReplacingFile file(path);
    if (file.stream() == nullptr)
        return false;

    // At tempo 120 and 44100 frames a second a beat is 22050 frames, so beat 1.5 falls on frame
    // 33075.
    const double samplesPerBeat = 60.0 / static_cast<double>(tempo) * static_cast<double>(sampleRate);
    std::vector<MidiFileEvent> raw;
    raw.reserve(events.size() * 2);
    for (const EventPtr& e : events)
    {
        switch (e->type)
        {
        case SequenceEvent::Note:
            raw.emplace_back(frameTime(e->position * samplesPerBeat), 0x90, e->note, dataByte(e->velocity));
            raw.emplace_back(frameTime((e->position + e->length) * samplesPerBeat), 0x80, e->note, 0);
            break;
        case SequenceEvent::ControlChange:
            raw.emplace_back(frameTime(e->position * samplesPerBeat), 0xB0, e->controller,
                             dataByte(e->value));
            break;
        case SequenceEvent::PitchBend:
        {
            // Beyond -1..+1 the bend is held at the ends rather than wrapping round.
            double b =
                e->bend > 0.0 ? std::floor(e->bend * 8191.0 + 0.5) : std::floor(e->bend * 8192.0 + 0.5);
            b = std::isnan(b) ? 0.0 : std::clamp(b, -8192.0, 8191.0);
            // Moved up to 0..16383 and split into two 7-bit bytes, the low one first: a bend of
            // 0.5 becomes 4096, then 12288, written as 0 and 96.
            const int v = static_cast<int>(b) + 8192;
            raw.emplace_back(frameTime(e->position * samplesPerBeat), 0xE0, v & 0x7F, (v >> 7) & 0x7F);
            break;
        }
        default:
            break;
        }
    }
    // Stability matters where a note ends as the next of its key begins: the earlier note's off
    // was added first and stays ahead of the new note-on.
    std::stable_sort(raw.begin(), raw.end(),
                     [](const MidiFileEvent& a, const MidiFileEvent& b) { return a.time < b.time; });

    const MidiFileWriter::Settings settings(*file.stream(), sampleRate, tempo,
                                            static_cast<uint32_t>(std::max(numerator, 0)),
                                            static_cast<uint32_t>(std::max(denominator, 0)));
    MidiFileWriter::writeFile(settings, raw);
    return file.commit();
}

} // namespace zeq
