// The Standard MIDI file reader over arbitrary bytes, and the imports on what it reads: the reader
// stays inside the data, fails only with its own failure, and every event it gives came from bytes
// of the file; an imported sequence is sorted, its ids distinct; a drum pattern that refuses the
// file stays as it was, one that takes it keeps its tracks and their capacity, and so does the
// step sequencer's current pattern.
#include "engine/elements/Element.h"
#include "engine/eventprocessors/Sequence.h"
#include "engine/eventprocessors/sequencer/StepSequencer.h"
#include "engine/eventprocessors/sequencer/StepSequencerPattern.h"
#include "engine/midifiles/MidiFileReader.h"
#include "engine/midifiles/MidiFileWriter.h"
#include "support/ByteStream.h"
#include "support/FuzzScratch.h"
#include "support/FuzzSeeds.h"
#include "utils/errors/Error.h"
#include "utils/files/VFSHolder.h"

#include <juce_core/juce_core.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace
{

std::string written(const std::vector<zeq::MidiFileEvent>& events, bool tempoTrack)
{
    juce::MemoryOutputStream memory;
    zeq::DefaultOutputStream out(&memory, false);
    zeq::MidiFileWriter::Settings settings;
    if (tempoTrack)
        settings = zeq::MidiFileWriter::Settings(out, 44100.0f, 96.0f, 3, 4);
    settings.stream = &out;
    zeq::MidiFileWriter::writeFile(settings, events);
    return std::string(static_cast<const char*>(memory.getData()), memory.getDataSize());
}

std::string bytes(std::initializer_list<int> values)
{
    std::string s;
    for (const int v : values)
        s.push_back(static_cast<char>(v));
    return s;
}

zeq::stepseq::StepSequencer& sequencer()
{
    static zeq::stepseq::StepSequencer s(32, 8, 2);
    return s;
}

const juce::File& scratchFile()
{
    static const juce::File file(zeq::fuzz::scratchFile("input.mid"));
    return file;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    VFSHolder::instance()->mountDrives();
    zeq::fuzz::scratchFolder("MidiFile");
    const std::vector<zeq::MidiFileEvent> song{
        {0, 0x90, 60, 100},    {0, 0x91, 64, 90},    {22050, 0x80, 60, 0}, {22050, 0xB0, 7, 80},
        {44100, 0xE0, 0, 64},  {44100, 0x81, 64, 0}, {66150, 0xC2, 5, 0},  {88200, 0xE3, 0x7F, 0x7F},
        {132300, 0x9F, 36, 1}, {132301, 0x8F, 36, 0}};
    const std::vector<zeq::MidiFileEvent> ticks{{0, 0x90, 48, 127},
                                                {480, 0x90, 48, 64},
                                                {960, 0x80, 48, 0},
                                                {1000, 0x80, 48, 0},
                                                {1920, 0xD0, 20, 0}};
    // Running status, meta and system-exclusive events, an unknown chunk and a track left open.
    const std::string handmade =
        "MThd" + bytes({0, 0, 0, 6, 0, 1, 0, 2, 0, 96}) + "MTrk" +
        bytes({0,    0,    0,    34,   0x00, 0xFF, 0x03, 0x02, 'A',  'B',  0x00, 0x90, 0x3C,
               0x64, 0x10, 0x3E, 0x64, 0x81, 0x00, 0x3C, 0x00, 0x00, 0xF0, 0x02, 0x7E, 0xF7,
               0x00, 0xFF, 0x58, 0x04, 4,    2,    24,   8,    0x00, 0xFF, 0x2F, 0x00}) +
        "XFIH" + bytes({0, 0, 0, 2, 1, 2}) + "MTrk" +
        bytes({0, 0, 0, 8, 0x00, 0xB0, 0x40, 0x7F, 0x60, 0xE0, 0x00, 0x40});
    // Huge claims in a small file: 65535 tracks, chunk lengths of 4 GB, a text and a system-exclusive
    // message of 256 MB each, a delta time of 2^28 ticks, over a few dozen real bytes.
    const std::string claims =
        "MThd" + bytes({0, 0, 0, 6, 0, 1, 0xFF, 0xFF, 0x01, 0xE0}) + "MTrk" +
        bytes({0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x90, 0x3C, 0x64, 0xFF, 0xFF, 0xFF, 0x7F, 0x80, 0x3C, 0x00, 0x00,
               0xFF, 0x01, 0xFF, 0xFF, 0xFF, 0x7F, 'x'}) +
        "MTrk" + bytes({0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0xF0, 0xFF, 0xFF, 0xFF, 0x7F, 0x7E}) + "XFIH" +
        bytes({0xFF, 0xFF, 0xFF, 0xFF, 1, 2});
    zeq::fuzz::writeSeeds(*argc, *argv,
                          {{"song.mid", written(song, true)},
                           {"ticks.mid", written(ticks, false)},
                           {"handmade.mid", handmade},
                           {"huge-claims.mid", claims}});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string input(reinterpret_cast<const char*>(data), size);
    for (const bool unknownLength : {false, true})
    {
        zeq::test::ByteStream stream(input, unknownLength);
        std::vector<zeq::MidiFileEvent> events;
        zeq::MidiFileHeader header;
        try
        {
            zeq::readMidiFile(stream, events, header);
        }
        catch (const zeq::MidiFileException&)
        {
        }
        if (stream.farthestPosition() > stream.size())
            zeq::fuzz::fail("the reader went past the data");
        // Every event takes at least a delta byte and a data byte of the file.
        if (events.size() * 2 > size)
            zeq::fuzz::fail("more events than the bytes hold");
        for (const zeq::MidiFileEvent& e : events)
            if (e.data1 > 0x7F || e.data2 > 0x7F || e.time < 0)
                zeq::fuzz::fail("an event value out of range");
    }

    // Written in place: no temporary file and no flush to the disk per input.
    const juce::File& file = scratchFile();
    {
        std::ofstream out(file.getFullPathName().toStdString(), std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
        if (!out)
            return 0;
    }
    const zeq::Path path(zeq::String::fromJuce(file.getFullPathName()));

    zeq::stepseq::Pattern pattern(16, 4);
    const zeq::stepseq::Pattern before = pattern;
    const int stepsPerBeat = size > 0 ? 1 + data[size - 1] % 8 : 4;
    if (pattern.importMidiFile(path, zeq::stepseq::Pattern::defaultNoteTable(), stepsPerBeat) !=
            zeq::stepseq::Pattern::ImportResult::Imported &&
        !(pattern == before))
        zeq::fuzz::fail("a pattern that did not take the file changed");
    if (pattern.getNumTracks() != 4 || pattern.getNumSteps() < 1 || pattern.getNumSteps() > 16)
        zeq::fuzz::fail("an imported pattern lost its tracks or outgrew them");
    sequencer().importMidiFile(path);
    const zeq::stepseq::Pattern* current = sequencer().getCurrentPattern();
    if (current == nullptr || current->getNumTracks() != 8 || current->getNumSteps() > 32)
        zeq::fuzz::fail("the step sequencer's pattern lost its tracks or outgrew them");
    // A refused file is reported each time: the reports go, so the run does not pile them up.
    if (zeq::ElementExtension* extension = sequencer().findExtension())
        extension->storedErrors.clear();

    zeq::Sequence sequence;
    try
    {
        if (!sequence.importMidiFile(path))
            return 0;
    }
    catch (const zeq::MidiFileException&)
    {
        return 0;
    }
    std::set<std::uint64_t> ids;
    for (std::size_t i = 0; i < sequence.getEventCount(); ++i)
    {
        const auto event = sequence.getEvent(i);
        if (!ids.insert(event->id).second || sequence.getEventById(event->id) != event)
            zeq::fuzz::fail("a sequence event id twice");
        if (i > 0 && sequence.getEvent(i - 1)->position > event->position)
            zeq::fuzz::fail("the sequence is not sorted");
        if (event->type == zeq::SequenceEvent::Note && !(event->length > 0.0))
            zeq::fuzz::fail("a note without length");
        if (event->type == zeq::SequenceEvent::PitchBend && !(event->bend >= -1.0 && event->bend <= 1.0))
            zeq::fuzz::fail("a bend outside -1..1");
    }
    if (!std::isfinite(sequence.getLength()) || sequence.getLength() < 0.0 ||
        sequence.getEndIndex() > sequence.getEventCount())
        zeq::fuzz::fail("a sequence length or end out of range");
    return 0;
}
