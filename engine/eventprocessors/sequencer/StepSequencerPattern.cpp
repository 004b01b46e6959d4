/*
 * Keeps a grid of drum steps and moves it between memory, XML and standard MIDI files. Step count
 * and resolution together give the length in beats: doubling the length changes the first,
 * doubling the resolution changes both. A note table joins tracks and MIDI notes, for import and
 * export alike: a note's position in the table is its track index. Import gathers everything in
 * locals and touches the pattern only once it has notes to place. Nothing here takes a lock, so
 * the caller must keep other threads off a pattern while it changes.
 */
#include "engine/eventprocessors/sequencer/StepSequencerPattern.h"

#include "engine/elements/ElementXml.h"
#include "engine/eventprocessors/sequencer/SequencerResolution.h"
#include "engine/midifiles/MidiFileReader.h"
#include "engine/midifiles/MidiFileWriter.h"
#include "utils/files/ReplacingFile.h"
#include "utils/xml/Streams.h"

#include <tinyxml2.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

namespace zeq::stepseq
{

// The order matters, as entry i belongs to track i; moving an entry sends its note to another
// track on both import and export.
std::vector<std::uint8_t> Pattern::defaultNoteTable()
{
    return {36, 35, 38, 40, 37, 39, 42, 44, 41, 49, 51, 46, 45, 75, 56, 70};
}

Pattern::Pattern(int steps, int trackCount) : numSteps(steps)
{
    // A negative count must become 0 before the cast, which would otherwise turn it into a huge
    // unsigned size.
    tracks.assign(static_cast<std::size_t>(std::max(trackCount, 0)), Track(steps));
}

// Null for an index outside the tracks, which clearTrack, fillTrack and the MIDI import rely on to
// skip a missing track.
Track* Pattern::getTrack(int i) noexcept
{
    return i >= 0 && i < getNumTracks() ? &tracks[static_cast<std::size_t>(i)] : nullptr;
}

const Track* Pattern::getTrack(int i) const noexcept
{
    return i >= 0 && i < getNumTracks() ? &tracks[static_cast<std::size_t>(i)] : nullptr;
}

void Pattern::setNumSteps(int n) noexcept
{
    numSteps = n;
    for (Track& t : tracks)
        t.setCurrentNumSteps(n);
}

double Pattern::getLengthInBeats() const noexcept
{
    // A whole note is 4 beats, so 16 steps at 16 steps per whole note last 16 * 4 / 16 = 4 beats.
    return numSteps * 4.0 / stepsPerWholeNote(resolution);
}

bool Pattern::isEmpty() const noexcept
{
    // Also true for a pattern without tracks, since all_of holds on an empty range.
    return std::all_of(tracks.begin(), tracks.end(), [](const Track& t) { return t.isEmpty(); });
}

void Pattern::clear() noexcept
{
    for (Track& t : tracks)
        t.clear();
}

void Pattern::clearTrack(int i) noexcept
{
    if (Track* t = getTrack(i))
        t->clear();
}

void Pattern::fillTrack(int i, double velocity) noexcept
{
    if (Track* t = getTrack(i))
        t->fill(velocity);
}

// Replaces every track and its steps, while name and resolution stay along with numSteps.
void Pattern::reset(int stepsPerTrack, int trackCount)
{
    tracks.assign(static_cast<std::size_t>(std::max(trackCount, 0)), Track(stepsPerTrack));
}

bool Pattern::canDoubleLength() const noexcept
{
    // Only the first track's capacity is tested, so 16 steps need room for 32 there. The test for
    // empty tracks must come first, because front() on an empty vector is undefined.
    return !tracks.empty() && numSteps >= 0 && tracks.front().getCapacity() >= 2 * numSteps;
}

void Pattern::doubleLength() noexcept
{
    if (!canDoubleLength())
        return;
    // Repeats the first half behind itself: with 16 steps, step 0 goes to 16 and step 15 to 31. A
    // track with less room than the first stops at its own capacity.
    for (Track& t : tracks)
        for (int i = 0; i < numSteps && numSteps + i < t.getCapacity(); ++i)
            t.getStep(numSteps + i) = t.getStep(i);
    numSteps *= 2;
}

bool Pattern::canDoubleResolution() const noexcept
{
    return canDoubleLength() && zeq::canDoubleResolution(resolution);
}

void Pattern::doubleResolution()
{
    // Must be asked before anything changes, as the answer depends on the present numSteps and
    // resolution.
    if (!canDoubleResolution())
        return;
    for (Track& t : tracks)
        t.doubleResolution();
    // Count and resolution move together to keep the playing time: 16 steps at 16 per whole note
    // and 32 steps at 32 per whole note are both 4 beats.
    numSteps *= 2;
    resolution = doubledResolution(resolution);
}

String Pattern::toText() const
{
    std::string text;
    for (const Track& t : tracks)
        text += t.toText().toStdString();
    text.push_back('\n');
    return String(text);
}

void Pattern::writeXml(tinyxml2::XMLElement& parent) const
{
    tinyxml2::XMLElement* node = parent.InsertNewChildElement("Pattern");
    node->SetAttribute("name", name.c_str());
    node->SetAttribute("numSteps", String::number(static_cast<unsigned>(std::max(numSteps, 0))).c_str());
    node->SetAttribute("resolution", resolutionName(resolution).c_str());
    for (const Track& t : tracks)
        t.writeXml(*node);
}

bool Pattern::readXml(const tinyxml2::XMLElement& node)
{
    const char* text = node.Attribute("name");
    name = text != nullptr ? String(text) : String();
    // A missing or unreadable count leaves the present one in place. Others are held to
    // 0..1048576, so -5 becomes 0.
    if (const auto n = parseXmlInt(node.Attribute("numSteps")))
        numSteps = std::clamp(*n, 0, 1 << 20);
    resolution = parseResolution(node.Attribute("resolution"));
    bool ok = true;
    int i = 0;
    for (const tinyxml2::XMLElement* child = node.FirstChildElement("Track"); child != nullptr;
         child = child->NextSiblingElement("Track"), ++i)
    {
        if (i >= getNumTracks())
        {
            // A damaged file cannot make a pattern of endless tracks.
            if (i >= maxReadTracks)
                break;
            tracks.emplace_back(Track::maxReadSteps);
        }
        // The read stands left of && so that it runs even after an earlier track has failed; one
        // bad track turns the result false but does not stop the rest from loading.
        ok = tracks[static_cast<std::size_t>(i)].readXml(*child) && ok;
    }
    return ok;
}

// The name counts too, so two patterns with equal steps but different names are unequal.
bool Pattern::operator==(const Pattern& other) const noexcept
{
    return numSteps == other.numSteps && resolution == other.resolution && name == other.name &&
           tracks == other.tracks;
}

// ----- Standard MIDI files -----------------------------------------------------------------------

Pattern::ImportResult Pattern::importMidiFile(const Path& path, const std::vector<std::uint8_t>& noteTable,
                                              int stepsPerBeat)
{
    std::vector<MidiFileEvent> raw;
    MidiFileHeader header;
    {
        std::unique_ptr<InputStream> stream(path.createInputStream());
        if (stream == nullptr)
            return ImportResult::Unchanged;
        try
        {
            readMidiFile(*stream, raw, header);
        }
        catch (const MidiFileException&)
        {
            return ImportResult::Refused;
        }
    }
    // Beats need ticks per quarter note: no division, or SMPTE frames, cannot be placed on steps.
    if (header.division == 0 || (header.division & 0x8000) != 0)
        return ImportResult::Refused;
    if (tracks.empty() || stepsPerBeat <= 0)
        return ImportResult::Unchanged;

    const double division = header.division;
    // Time of the latest note in beats; -1 marks that none was found, as a note at the very start
    // gives 0.
    double last = -1.0;
    for (const MidiFileEvent& m : raw)
        if (m.isNoteOn())
            last = std::max(last, static_cast<double>(m.time) / division);
    if (last < 0.0)
        return ImportResult::Unchanged;

    // Takes the smallest listed count not below the last note's position. With 4 steps per beat, a
    // last note at 3.75 beats gives 15 and so 16 steps; anything beyond 128 stays at 128, and the
    // first track's capacity then limits the result.
    const double c = std::ceil(last * stepsPerBeat);
    int count = 128;
    for (const int candidate : {8, 12, 16, 24, 32, 48, 64, 96, 128})
        if (candidate >= c)
        {
            count = candidate;
            break;
        }
    const int capacity = tracks.front().getCapacity();
    count = std::min(count, capacity);
    if (count <= 0)
        return ImportResult::Unchanged;

    // Every return above leaves the pattern untouched, so clearing must not move up before those
    // checks.
    clear();
    setNumSteps(count);
    for (const MidiFileEvent& m : raw)
    {
        if (m.kind() != 0x90)
            continue;
        // The first match decides the track if a table holds a note twice; notes not in the table
        // are dropped.
        const auto found = std::find(noteTable.begin(), noteTable.end(), m.getData1());
        if (found == noteTable.end())
            continue;
        Track* track = getTrack(static_cast<int>(found - noteTable.begin()));
        if (track == nullptr)
            continue;
        // Position in steps, split into the nearest step and a remainder from -0.5 up to but not
        // including 0.5. At 480 ticks per beat and 4 steps per beat, tick 250 gives 2.083: step 2
        // with a shift of 0.083. When two notes land on one step, the later one in the list
        // overwrites the earlier.
        const double o = static_cast<double>(m.time) / division * stepsPerBeat;
        const double v = std::floor(o + 0.5);
        if (v < 0.0 || v >= capacity || v >= track->getCapacity())
            continue;
        Step& s = track->getStep(static_cast<int>(v));
        s.setOn(true);
        s.setVelocityAll(m.getData2() / 127.0);
        s.setTimeShift(o - v);
    }
    name = String(path.fileNameWithoutExtension());
    return ImportResult::Imported;
}

bool Pattern::exportMidiFile(const Path& path, float sampleRate, float tempo, int numerator, int denominator,
                             const std::vector<std::uint8_t>& noteTable) const
{
    // Written as negated comparisons so that NaN is refused along with zero and negative values.
    if (tracks.empty() || !(tempo > 0.0f) || !(sampleRate > 0.0f))
        return false;
    ReplacingFile file(path);
    if (file.stream() == nullptr)
        return false;

    const double stepBeats = 4.0 / stepsPerWholeNote(resolution);
    // At 120 beats per minute and 48000 Hz this is 0.5 * 48000 = 24000 samples.
    const double samplesPerBeat = 60.0 / static_cast<double>(tempo) * static_cast<double>(sampleRate);
    // Whole samples held to 0..4294967295, the unsigned 32-bit range. A first step shifted ahead
    // of the pattern's start would give a negative time and is placed at 0.
    auto samples = [&](double beats)
    {
        const double s = beats * samplesPerBeat;
        return static_cast<int64_t>(s > 0.0 ? std::min(std::trunc(s), 4294967295.0) : 0.0);
    };
    std::vector<MidiFileEvent> raw;
    for (int i = 0; i < getNumTracks() && i < static_cast<int>(noteTable.size()); ++i)
    {
        const Track& t = tracks[static_cast<std::size_t>(i)];
        const int note = noteTable[static_cast<std::size_t>(i)];
        const int n = std::min(t.getCurrentNumSteps(), t.getCapacity());
        for (int j = 0; j < n; ++j)
        {
            const Step& s = t.getStep(j);
            if (!s.isOn())
                continue;
            const double e = t.getEffectiveTimeShift(j);
            const double f = t.getEffectiveTimeShift(j + 1);
            const int fills = s.getNumFillEvents();
            const double d = (f + 1.0) * stepBeats / fills;
            for (int k = 0; k < fills; ++k)
            {
                // Start of fill event k in beats. With quarter-beat steps, no shifts and 2 fill
                // events, d is 0.125, so step 4 sounds at 1.0 and 1.125.
                const double start = k * d + (e + j) * stepBeats;
                const int velocity =
                    static_cast<int>(std::floor(std::clamp(s.getVelocity(k), 0.0, 1.0) * 127.0 + 0.5));
                raw.emplace_back(samples(start), 0x90, note, velocity);
                raw.emplace_back(samples(start + d), 0x80, note, 0);
            }
        }
    }
    // Events were gathered track by track, so they need sorting by time. Stability keeps the order
    // of insertion at equal times, which leaves a fill event's note-off ahead of the next one's
    // note-on.
    std::stable_sort(raw.begin(), raw.end(),
                     [](const MidiFileEvent& a, const MidiFileEvent& b) { return a.time < b.time; });
    const MidiFileWriter::Settings settings(*file.stream(), sampleRate, tempo,
                                            static_cast<uint32_t>(std::max(numerator, 0)),
                                            static_cast<uint32_t>(std::max(denominator, 0)));
    MidiFileWriter::writeFile(settings, raw);
    return file.commit();
}

} // namespace zeq::stepseq
