#include "engine/midifiles/MidiFileReader.h"

#include "utils/xml/Streams.h"

#include <cstring>

namespace zeq
{

namespace
{

// The read ends here: the file is shorter than what it announces.
struct EndOfData
{
};

class Reader
{
public:
    explicit Reader(InputStream& stream) : in(stream) {}

    bool exhausted() { return in.isExhausted(); }

    uint8_t byte()
    {
        uint8_t b = 0;
        if (in.read(&b, 1) != 1)
            throw EndOfData();
        return b;
    }

    uint32_t bigEndian(int bytes)
    {
        uint32_t value = 0;
        for (int i = 0; i < bytes; ++i)
            value = (value << 8) | byte();
        return value;
    }

    // At most four bytes, as the format defines them; a longer one is no number of this file.
    uint32_t varLen()
    {
        uint32_t value = 0;
        for (int i = 0; i < 4; ++i)
        {
            const uint8_t b = byte();
            value = (value << 7) | (b & 0x7Fu);
            if ((b & 0x80) == 0)
                return value;
        }
        throw EndOfData();
    }

    // Passes over count bytes; a count beyond what the stream holds ends the read rather than
    // moving past its end.
    void skip(uint32_t count)
    {
        if (count == 0)
            return;
        const int64_t length = in.getLength();
        if (length >= 0)
        {
            const int64_t position = in.getPosition();
            if (position < 0 || static_cast<int64_t>(count) > length - position)
                throw EndOfData();
            in.skip(count);
            return;
        }
        // A stream of unknown length: read through, so the end is noticed.
        uint8_t scratch[256];
        while (count > 0)
        {
            const int want = static_cast<int>(count < sizeof(scratch) ? count : sizeof(scratch));
            if (in.read(scratch, want) != want)
                throw EndOfData();
            count -= static_cast<uint32_t>(want);
        }
    }

private:
    InputStream& in;
};

bool isChunkTypeByte(uint8_t b)
{
    return b >= 0x20 && b <= 0x7E;
}

enum class MetaResult
{
    Passed,
    EndOfTrack
};

// After 0xFF: the type, then a length and the data, all dropped.
MetaResult readMeta(Reader& reader)
{
    const uint8_t type = reader.byte();
    auto fixed = [&reader](uint8_t length)
    {
        if (reader.byte() != length)
            throw MidiFileException();
        reader.skip(length);
    };
    switch (type)
    {
    case 0x00: // sequence number
        fixed(2);
        return MetaResult::Passed;
    case 0x2F:
        reader.byte(); // its length byte
        return MetaResult::EndOfTrack;
    case 0x51: // tempo
        fixed(3);
        return MetaResult::Passed;
    case 0x54: // SMPTE offset
        fixed(5);
        return MetaResult::Passed;
    case 0x58: // time signature
        fixed(4);
        return MetaResult::Passed;
    case 0x59: // key signature
        fixed(2);
        return MetaResult::Passed;
    default:
        // Texts, channel prefix, sequencer-specific and unknown types: by their length. (A
        // channel prefix holds one byte; passing over its stated length keeps the events after
        // a malformed one in step.)
        reader.skip(reader.varLen());
        return MetaResult::Passed;
    }
}

void readTrack(Reader& reader, std::vector<MidiFileEvent>& events)
{
    int64_t time = 0;
    uint8_t runningStatus = 0;
    while (!reader.exhausted())
    {
        time += reader.varLen();
        const uint8_t b = reader.byte();
        if (b == 0xFF)
        {
            const MetaResult result = readMeta(reader);
            runningStatus = 0;
            if (result == MetaResult::EndOfTrack)
                return;
        }
        else if (b == 0xF0 || b == 0xF7)
        {
            reader.skip(reader.varLen());
            runningStatus = 0;
        }
        else if (b >= 0x80 && b <= 0xEF)
        {
            const int kind = b >> 4;
            const uint8_t data1 = reader.byte();
            const uint8_t data2 = kind == 0xC || kind == 0xD ? 0 : reader.byte();
            runningStatus = b;
            events.emplace_back(time, b, data1, data2);
        }
        else
        {
            // The first data byte of a message under the running status.
            const int kind = runningStatus >> 4;
            const bool twoBytes = kind == 0x8 || kind == 0x9 || kind == 0xA || kind == 0xB || kind == 0xE;
            const uint8_t data2 = twoBytes ? reader.byte() : 0;
            events.emplace_back(time, runningStatus, b, data2);
        }
    }
}

} // namespace

void readMidiFile(InputStream& stream, std::vector<MidiFileEvent>& events, MidiFileHeader& header)
{
    Reader reader(stream);
    MidiFileHeader read;
    try
    {
        uint8_t id[4];
        for (uint8_t& b : id)
            b = reader.byte();
        if (std::memcmp(id, "MThd", 4) != 0 || reader.bigEndian(4) != 6)
            throw MidiFileException();
        read.format = static_cast<uint16_t>(reader.bigEndian(2));
        reader.bigEndian(2); // the track count: the chunks themselves tell
        read.division = static_cast<uint16_t>(reader.bigEndian(2));
    }
    catch (const EndOfData&)
    {
        // Not even a whole header: there is no file to report.
        throw MidiFileException();
    }
    header = read;

    try
    {
        while (!reader.exhausted())
        {
            uint8_t id[4];
            for (uint8_t& b : id)
                b = reader.byte();
            if (std::memcmp(id, "MTrk", 4) == 0)
            {
                // A track ends at its end-of-track event; the stated length is not relied on
                // (writers that cannot seek leave it 0).
                reader.bigEndian(4);
                readTrack(reader, events);
            }
            else if (isChunkTypeByte(id[0]) && isChunkTypeByte(id[1]) && isChunkTypeByte(id[2]) &&
                     isChunkTypeByte(id[3]))
            {
                reader.skip(reader.bigEndian(4));
            }
            else
            {
                throw MidiFileException();
            }
        }
    }
    catch (const EndOfData&)
    {
        // The file ends early: what was read stands.
    }
}

bool isMidiFileHeader(InputStream& stream)
{
    uint8_t bytes[8];
    if (stream.read(bytes, 8) != 8)
        return false;
    return std::memcmp(bytes, "MThd", 4) == 0 && bytes[4] == 0 && bytes[5] == 0 && bytes[6] == 0 &&
           bytes[7] == 6;
}

} // namespace zeq
