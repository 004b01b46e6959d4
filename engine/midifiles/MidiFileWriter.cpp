#include "engine/midifiles/MidiFileWriter.h"

#include "utils/xml/Streams.h"

#include <cmath>

namespace zeq
{

namespace
{
constexpr uint32_t largestVarLen = 0x0FFFFFFF;
constexpr uint32_t largestTempoValue = 0xFFFFFF;
constexpr uint8_t endOfTrack[4] = {0x00, 0xFF, 0x2F, 0x00};

void putBigEndian(uint8_t* out, uint32_t value, int bytes) noexcept
{
    for (int i = 0; i < bytes; ++i)
        out[i] = static_cast<uint8_t>(value >> (8 * (bytes - 1 - i)));
}

// Groups of 7 bits, most significant first, bit 7 set on all but the last; returns the count.
int putVarLen(uint8_t* out, uint32_t value) noexcept
{
    if (value > largestVarLen)
        value = largestVarLen;
    int count = 1;
    while (count < 4 && (value >> (7 * count)) != 0)
        ++count;
    for (int i = 0; i < count; ++i)
    {
        const uint8_t group = static_cast<uint8_t>((value >> (7 * (count - 1 - i))) & 0x7F);
        out[i] = i + 1 < count ? static_cast<uint8_t>(group | 0x80) : group;
    }
    return count;
}
} // namespace

MidiFileWriter::Settings::Settings(OutputStream& s, float rate, float bpm, uint32_t bar, uint32_t unit)
    : stream(&s), beatsPerBar(bar), beatUnit(unit), sampleRate(rate), tempo(bpm), writeTempoTrack(true),
      convertSampleTimes(true)
{
}

void MidiFileWriter::writeFile(const Settings& settings, std::span<const MidiFileEvent> events)
{
    MidiFileWriter writer(settings);
    writer.writeHeader(1);
    writer.writeTrack(events);
}

void MidiFileWriter::writeTracks(const Settings& settings, std::span<const std::vector<MidiFileEvent>> tracks)
{
    MidiFileWriter writer(settings);
    writer.writeHeader(static_cast<uint32_t>(tracks.size()));
    for (const auto& track : tracks)
        writer.writeTrack(track);
}

void MidiFileWriter::writeBytes(const uint8_t* bytes, size_t count)
{
    if (settings.stream != nullptr)
        settings.stream->write(bytes, count);
}

void MidiFileWriter::writeHeader(uint32_t trackCount)
{
    if (settings.stream == nullptr)
        return;
    writeBytes(reinterpret_cast<const uint8_t*>("MThd"), 4);
    settings.stream->byteOrder = bigEndianOrder;
    const uint32_t tracks = trackCount + (settings.writeTempoTrack ? 1 : 0);
    uint8_t fields[10];
    putBigEndian(fields, 6, 4);
    putBigEndian(fields + 4, 1, 2);
    putBigEndian(fields + 6, tracks, 2);
    putBigEndian(fields + 8, settings.ticksPerQuarter, 2);
    writeBytes(fields, sizeof(fields));
    if (settings.writeTempoTrack)
        writeTempoTrack();
}

void MidiFileWriter::writeTempoTrack()
{
    const uint32_t tempo = microsecondsPerQuarter(settings.tempo);
    const uint8_t track[27] = {'M', 'T', 'r', 'k', 0, 0, 0, 19,
                               // time signature; 24 MIDI clocks per click, 8 32nds per quarter
                               0x00, 0xFF, 0x58, 0x04, static_cast<uint8_t>(settings.beatsPerBar),
                               beatUnitPower(settings.beatUnit), 0x18, 0x08,
                               // tempo
                               0x00, 0xFF, 0x51, 0x03, static_cast<uint8_t>(tempo >> 16),
                               static_cast<uint8_t>(tempo >> 8), static_cast<uint8_t>(tempo),
                               // end of track
                               0x00, 0xFF, 0x2F, 0x00};
    writeBytes(track, sizeof(track));
}

void MidiFileWriter::writeTrack(std::span<const MidiFileEvent> events)
{
    OutputStream* out = settings.stream;
    if (out == nullptr)
        return;
    writeBytes(reinterpret_cast<const uint8_t*>("MTrk"), 4);
    const int64_t lengthPosition = out->getPosition();
    const uint8_t noLength[4] = {0, 0, 0, 0};
    writeBytes(noLength, 4);

    uint32_t previous = 0;
    for (const MidiFileEvent& e : events)
    {
        // Only channel messages fit this form: a system or meta status, or a data byte in the
        // status place, would make the rest of the track unreadable.
        if (e.status < 0x80 || e.status >= 0xF0)
            continue;
        const uint32_t t = ticksOf(e);
        // An event earlier than the one before it goes out at that one's time: the later time
        // stays the reference, so every delta after it is still right.
        const uint32_t delta = t > previous ? t - previous : 0;
        if (t > previous)
            previous = t;
        uint8_t bytes[7];
        const int n = putVarLen(bytes, delta);
        bytes[n] = e.status;
        bytes[n + 1] = static_cast<uint8_t>(e.data1 & 0x7F); // a high bit would read as a status
        bytes[n + 2] = static_cast<uint8_t>(e.data2 & 0x7F);
        // A program change or channel pressure has one data byte; a second one would be read as
        // the next delta time.
        const int kind = e.status >> 4;
        const size_t dataBytes = kind == 0xC || kind == 0xD ? 1 : 2;
        writeBytes(bytes, static_cast<size_t>(n) + 1 + dataBytes);
    }
    writeBytes(endOfTrack, sizeof(endOfTrack));

    const int64_t end = out->getPosition();
    // Without a way back (a stream that cannot seek) the length stays 0 rather than landing at
    // the end of the file.
    if (out->setPosition(lengthPosition))
    {
        uint8_t length[4];
        putBigEndian(length, static_cast<uint32_t>(end - (lengthPosition + 4)), 4);
        writeBytes(length, 4);
        out->setPosition(end);
    }
}

void MidiFileWriter::writeVarLen(uint32_t value)
{
    uint8_t bytes[4];
    writeBytes(bytes, static_cast<size_t>(putVarLen(bytes, value)));
}

uint8_t MidiFileWriter::beatUnitPower(uint32_t beatUnit) noexcept
{
    if (beatUnit == 0 || (beatUnit & (beatUnit - 1)) != 0)
        return 0;
    uint8_t power = 0;
    while ((beatUnit >>= 1) != 0)
        ++power;
    return power;
}

uint32_t MidiFileWriter::microsecondsPerQuarter(float tempo) noexcept
{
    const double value = std::floor(60000000.0 / static_cast<double>(tempo) + 0.5);
    // A tempo of 0, below 3.58 BPM or not a number would overflow the three bytes; a negative
    // one would go below zero.
    if (!(value < static_cast<double>(largestTempoValue)))
        return largestTempoValue;
    if (value < 1.0)
        return 1;
    return static_cast<uint32_t>(value);
}

uint32_t MidiFileWriter::ticksOf(const MidiFileEvent& event) const noexcept
{
    const uint32_t time = static_cast<uint32_t>(static_cast<uint64_t>(event.time));
    if (!settings.convertSampleTimes)
        return time;
    // The rate divides as a whole number; below 1 (or not a number) it is held at 1 instead of
    // dividing by 0.
    double divisor = std::trunc(static_cast<double>(settings.sampleRate));
    if (!(divisor >= 1.0))
        divisor = 1.0;
    const double ticks =
        std::round(static_cast<double>(time) / divisor * static_cast<double>(settings.ticksPerQuarter) *
                   (static_cast<double>(settings.tempo) / 60.0));
    if (!(ticks > 0.0))
        return 0;
    if (ticks >= 4294967295.0)
        return 0xFFFFFFFFu;
    return static_cast<uint32_t>(ticks);
}

} // namespace zeq
