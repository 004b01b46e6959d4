/*
 * Opens an audio file through libsndfile, fills a SampleInfo from it and hands out decoded frames.
 * A successful open comes first: it sets the handle, the container code and the word size that
 * getInfo and readFrames rely on. getInfo takes the library's metadata and then walks the file's
 * own chunks, so a later source can overwrite an earlier one. The walks may share the engine
 * stream with libsndfile, so they put its position and byte order back at the end.
 */
#include "engine/samples/LibSndFileSampleReader.h"

#include "engine/events/MidiNames.h"
#include "engine/samples/RiffChunk.h"
#include "engine/samples/SampleChunks.h"
#include "engine/samples/SampleException.h"
#include "utils/xml/Streams.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace zeq
{

namespace
{
std::atomic<LibSndFileSampleReader::VersionText> versionSource{nullptr};

// libsndfile's virtual I/O over the engine stream; positions are absolute stream positions.
sf_count_t ioLength(void* user)
{
    return static_cast<InputStream*>(user)->getLength();
}

sf_count_t ioSeek(sf_count_t offset, int whence, void* user)
{
    // Turns the three ways of seeking into one absolute position: with a length of 1000, an offset
    // of -100 from SEEK_END becomes 900. The answer is where the stream really stands, so a move
    // that did not succeed shows in the result.
    auto* in = static_cast<InputStream*>(user);
    if (whence == SEEK_CUR)
        offset += in->getPosition();
    else if (whence == SEEK_END)
        offset += in->getLength();
    in->setPosition(offset);
    return in->getPosition();
}

sf_count_t ioRead(void* buffer, sf_count_t count, void* user)
{
    auto* in = static_cast<InputStream*>(user);
    const int64_t left = in->getLength() - in->getPosition();
    // Asks for no more than is left, and for nothing when the position lies past the end; the
    // upper limit is there because read takes an int. At position 900 of 1000, a request for 4096
    // bytes becomes 100.
    count = std::clamp<sf_count_t>(std::min<sf_count_t>(count, left), 0, std::numeric_limits<int>::max());
    // What was really read: libsndfile must never take bytes that a short read left untouched.
    return in->read(buffer, (int)count);
}

sf_count_t ioWrite(const void*, sf_count_t, void*)
{
    return 0;
}

sf_count_t ioTell(void* user)
{
    return static_cast<InputStream*>(user)->getPosition();
}

// The container decides which chunk walk getInfo does afterwards. WAVEX counts as WAV because both
// are RIFF files; a format that falls to the default gets no walk.
uint32_t containerCodeOf(int format)
{
    switch (format & SF_FORMAT_TYPEMASK)
    {
    case SF_FORMAT_WAV:
    case SF_FORMAT_WAVEX:
        return sampleFormatWav;
    case SF_FORMAT_AIFF:
        return sampleFormatAiff;
    case SF_FORMAT_SD2:
        return sampleFormatSoundDesigner2;
    case SF_FORMAT_CAF:
        return sampleFormatCaf;
    case SF_FORMAT_FLAC:
        return sampleFormatFlac;
    default:
        return sampleFormatOther;
    }
}

// Besides the reported width, the result chooses the buffer type in readFrames: 16 means shorts,
// other values mean floats. So 8-bit and 24-bit files keep their own width here but are read as
// float, and compressed formats such as Vorbis count as 32.
uint32_t wordSizeOf(int format)
{
    switch (format & SF_FORMAT_SUBMASK)
    {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8:
    case SF_FORMAT_DPCM_8:
        return 8;
    case SF_FORMAT_PCM_16:
    case SF_FORMAT_DPCM_16:
        return 16;
    case SF_FORMAT_PCM_24:
        return 24;
    default:
        return 32;
    }
}

// The clamp comes before the cast: -1 gives 0, where a plain cast to uint8_t would give 255.
uint8_t midiValue(int value)
{
    return (uint8_t)std::clamp(value, 0, 127);
}

float tempoOf(float bpm)
{
    return std::isfinite(bpm) && bpm > 0.0f ? bpm : 0.0f;
}

// The data of the current chunk; the reader has already checked that it lies inside the file.
std::vector<uint8_t> chunkBytes(RiffReader& chunk)
{
    std::vector<uint8_t> bytes(chunk.size);
    InputStream* in = chunk.dataStream();
    size_t done = 0;
    // One read may return less than asked, so the loop goes on until the chunk is full or the
    // stream gives nothing more. Steps of at most 1 MiB keep the count inside int: 2,500,000 bytes
    // take 1,048,576, 1,048,576 and 402,848.
    while (done < bytes.size())
    {
        const int n = in->read(bytes.data() + done, (int)std::min<size_t>(bytes.size() - done, 1 << 20));
        if (n <= 0)
            break;
        done += (size_t)n;
    }
    bytes.resize(done);
    return bytes;
}

// Looks through the engine's wrapper for a JUCE file stream. Another kind of stream gives false
// and leaves file untouched, and open then goes through the callbacks.
bool isHostFile(InputStream* stream, juce::File& file)
{
    auto* wrapped = dynamic_cast<DefaultInputStream*>(stream);
    if (wrapped == nullptr)
        return false;
    auto* source = dynamic_cast<juce::FileInputStream*>(wrapped->getWrapped());
    if (source == nullptr)
        return false;
    file = source->getFile();
    return true;
}

const uint8_t cafInfoUuid[16] = {0x29, 0x81, 0x92, 0x73, 0xB5, 0xBF, 0x4A, 0xEF,
                                 0xB7, 0x8D, 0x62, 0xD1, 0xEF, 0x90, 0xBB, 0x2C};

// A NUL-terminated text inside bytes [at, end); false when it has no end there.
bool nextText(const std::vector<uint8_t>& bytes, size_t& at, String& text)
{
    // Needs at <= bytes.size(), or the remaining length would wrap round. On success at moves past
    // the NUL: a three-letter key at 20 moves it to 24. On failure at and text stay as they were.
    const auto* start = bytes.data() + at;
    const void* nul = std::memchr(start, 0, bytes.size() - at);
    if (nul == nullptr)
        return false;
    const size_t length = (size_t)(static_cast<const uint8_t*>(nul) - start);
    text = String(std::string_view(reinterpret_cast<const char*>(start), length));
    at += length + 1;
    return true;
}
} // namespace

void LibSndFileSampleReader::setVersionText(VersionText source)
{
    versionSource.store(source);
}

std::string LibSndFileSampleReader::versionText()
{
    // Loaded once into a local, so the pointer tested is the pointer called even if another thread
    // changes the setting in between.
    if (VersionText source = versionSource.load())
        return source();
    char text[128] = {};
    sf_command(nullptr, SFC_GET_LIB_VERSION, text, sizeof text);
    text[sizeof text - 1] = 0;
    return text;
}

LibSndFileSampleReader::LibSndFileSampleReader(const String& p, InputStream* s, int64_t offset, bool owns)
    : SampleReader(libSndFileReaderKind, p, s, offset, owns)
{
}

LibSndFileSampleReader::~LibSndFileSampleReader()
{
    // Runs before the base class destructor, so libsndfile is closed before the base part goes.
    // The handle is null when open was not called or failed.
    if (sndfile != nullptr)
        sf_close(sndfile);
}

bool LibSndFileSampleReader::open()
{
    if (stream == nullptr)
        return false;
    stream->setPosition(startOffset);
    // libsndfile expects a zeroed format field when it opens a file for reading.
    sfInfo = SF_INFO{};
    juce::File file;
    // With a path libsndfile uses a file handle of its own, independent of the stream's position.
    // Otherwise it keeps the stream pointer as user data, and the stream must live as long as the
    // handle.
    if (isHostFile(stream, file))
        sndfile = sf_open(file.getFullPathName().toRawUTF8(), SFM_READ, &sfInfo);
    else
    {
        static SF_VIRTUAL_IO io = {&ioLength, &ioSeek, &ioRead, &ioWrite, &ioTell};
        sndfile = sf_open_virtual(&io, SFM_READ, &sfInfo, stream);
    }
    if (sndfile == nullptr)
        return false;
    containerCode = containerCodeOf(sfInfo.format);
    wordSize = wordSizeOf(sfInfo.format);
    position = 0;
    return true;
}

// Needs an open file and throws without one. The sources are read in a fixed order and later ones
// win: loop info, instrument, broadcast text, then the file's chunks.
void LibSndFileSampleReader::getInfo(SampleInfo& info)
{
    if (sndfile == nullptr)
        throw SampleException(String(sf_error_number(sf_error(nullptr))));

    // A count beyond 32 bits keeps as many frames as a sample can hold.
    const uint32_t frames =
        (uint32_t)std::clamp<sf_count_t>(sfInfo.frames, 0, std::numeric_limits<uint32_t>::max());
    info = SampleInfo(containerCode, (uint32_t)std::max(sfInfo.channels, 0), frames, wordSize,
                      (float)sfInfo.samplerate);
    info.path = path;
    if (const char* comment = sf_get_string(sndfile, SF_STR_COMMENT))
        info.comment = String(comment);

    // Compared below as text, character by character, so a source given to setVersionText has to
    // return the same "libsndfile-1.0.x" form.
    const std::string version = versionText();
    SF_LOOP_INFO loopInfo{};
    if (sf_command(sndfile, SFC_GET_LOOP_INFO, &loopInfo, sizeof loopInfo) == SF_TRUE)
    {
        int numerator = loopInfo.time_sig_num;
        int denominator = loopInfo.time_sig_den;
        // Libraries before 1.0.28 hand the two meter fields out the other way round.
        if (version < "libsndfile-1.0.28")
            std::swap(numerator, denominator);
        // Both tests come before the unsigned casts and the division. 18 beats with a numerator of
        // 4 give setMeter 4 and a remainder of 2. Without a usable meter the tempo field serves
        // instead, and a forward mode loops the whole sample.
        if (loopInfo.num_beats >= 1 && numerator >= 1)
            info.setMeter((uint32_t)loopInfo.num_beats / (uint32_t)numerator,
                          (uint32_t)loopInfo.num_beats % (uint32_t)numerator, (uint32_t)numerator,
                          (uint32_t)std::max(denominator, 0));
        else
        {
            info.tempo = tempoOf(loopInfo.bpm);
            if (loopInfo.loop_mode == SF_LOOP_FORWARD)
                sampleChunks::setLoop(info, SampleLoop::forward, 0, info.frames);
        }
        // libsndfile uses -1 for no root key; such a value leaves the key in info as it is instead
        // of being clamped to 0.
        if (loopInfo.root_key >= 0 && loopInfo.root_key <= 127)
            info.rootKey = (uint8_t)loopInfo.root_key;
    }

    SF_INSTRUMENT instrument{};
    bool instrumentFound = false;
    if (sf_command(sndfile, SFC_GET_INSTRUMENT, &instrument, sizeof instrument) == SF_TRUE)
    {
        instrumentFound = true;
        info.rootKey = midiValue(instrument.basenote);
        info.fineTune = instrument.detune;
        info.lowKey = midiValue(instrument.key_lo);
        info.highKey = midiValue(instrument.key_hi);
        info.lowVelocity = midiValue(instrument.velocity_lo);
        info.highVelocity = midiValue(instrument.velocity_hi);
        if (instrument.loop_count > 0 && instrument.loops[0].mode != SF_LOOP_NONE)
        {
            const uint32_t mode = instrument.loops[0].mode == SF_LOOP_ALTERNATING ? SampleLoop::alternating
                                                                                  : SampleLoop::forward;
            // 64-bit values keep end + 1 from wrapping at the top of the 32-bit range. A last
            // frame of 999 becomes an exclusive end of 1000.
            const uint64_t start = instrument.loops[0].start;
            uint64_t end = instrument.loops[0].end;
            // Libraries before 1.0.20 report the last frame of a WAV loop, not the one after it.
            if (version < "libsndfile-1.0.20" && containerCode == sampleFormatWav)
                end += 1;
            // The loop has to span at least three frames: from 100, an end of 102 is refused and
            // 103 is taken. A refused loop leaves one set from the loop info in place.
            if (end > start + 2 && start < info.frames)
            {
                info.playback.hasLoop = false;
                sampleChunks::setLoop(info, mode, start, end);
            }
        }
    }

    SF_BROADCAST_INFO broadcast{};
    // The description is a fixed-size field that need not end in a NUL, so its size bounds the
    // text.
    if (sf_command(sndfile, SFC_GET_BROADCAST_INFO, &broadcast, sizeof broadcast) == SF_TRUE)
        info.comment = String(broadcast.description, (unsigned)sizeof broadcast.description, true);

    if (containerCode == sampleFormatWav || containerCode == sampleFormatAiff)
        walkChunks(info, instrumentFound);
    else if (containerCode == sampleFormatCaf)
        walkCaf(info);
    // Comes last because the walks may still have changed the playback options.
    info.playback.clampTo(info.frames);
}

void LibSndFileSampleReader::walkChunks(SampleInfo& info, bool instrumentFound)
{
    // libsndfile may be reading through this same stream, so the walk must leave it as it was
    // found.
    const int64_t noted = stream->getPosition();
    const int32_t order = stream->byteOrder;
    RiffReader chunk(stream, startOffset);
    if (chunk.open(true) && chunk.descend())
    {
        // For these four kinds the first chunk counts and later ones are ignored. The other kinds
        // are parsed each time they occur.
        bool haveOmega = false, haveSlices = false, haveBeats = false, haveTransients = false;
        sampleChunks::ApplicationContext application{stream, false};
        const bool wav = containerCode == sampleFormatWav;
        // The first chunk ("fmt " or "COMM") holds nothing the walk needs.
        while (chunk.next(true))
        {
            const RiffChunk at = chunk;
            // Called just in the branches that match, so the audio data itself is not pulled into
            // memory.
            auto bytes = [&]
            {
                return chunkBytes(chunk);
            };
            if (at.hasId("Omga") && !haveOmega)
            {
                info.omegaData = bytes();
                haveOmega = true;
            }
            else if (at.hasId("LLab") && !haveSlices)
            {
                info.setZozuDozData(bytes());
                // Records that "LLab" was met before any "Omga"; it is also set when the file has
                // no "Omga" at all.
                if (!haveOmega)
                    info.zozuDozFirst = true;
                haveSlices = true;
            }
            else if (wav && at.hasId("clm "))
            {
                const std::vector<uint8_t> text = bytes();
                info.comment =
                    String(reinterpret_cast<const char*>(text.data()), (unsigned)text.size(), true);
            }
            else if (wav && at.hasId("smpl"))
            {
                const std::vector<uint8_t> data = bytes();
                sampleChunks::readSampler(data.data(), data.size(), instrumentFound, info);
            }
            else if (wav && at.hasId("inst"))
            {
                const std::vector<uint8_t> data = bytes();
                sampleChunks::readWavInstrument(data.data(), data.size(), info);
            }
            else if (!wav && at.hasId("APPL"))
            {
                const std::vector<uint8_t> data = bytes();
                sampleChunks::readApplication(data.data(), data.size(), info, application);
            }
            else if (!wav && at.hasId("basc") && !haveBeats)
            {
                const std::vector<uint8_t> data = bytes();
                sampleChunks::readAppleBeats(data.data(), data.size(), info);
                haveBeats = true;
            }
            else if (!wav && at.hasId("trns") && !haveTransients)
            {
                const std::vector<uint8_t> data = bytes();
                std::vector<uint32_t> positions = sampleChunks::readTransients(data.data(), data.size());
                // An empty list keeps slice positions found earlier, yet the chunk still counts as
                // the one "trns" used.
                if (!positions.empty())
                    info.slicePositions = std::move(positions);
                haveTransients = true;
            }
        }
    }
    stream->setPosition(noted);
    stream->byteOrder = order;
}

void LibSndFileSampleReader::walkCaf(SampleInfo& info)
{
    const int64_t noted = stream->getPosition();
    const int32_t order = stream->byteOrder;
    // CAF stores its numbers big-endian, and the chunk sizes are read in the stream's order.
    stream->byteOrder = bigEndianOrder;
    char magic[4] = {};
    uint32_t beatCount = 0, numerator = 0, denominator = 0;
    const int64_t length = stream->getLength();
    if (stream->setPosition(startOffset) && stream->read(magic, 4) == 4 && std::memcmp(magic, "caff", 4) == 0)
    {
        stream->skip(4); // version and flags
        while (!stream->isExhausted())
        {
            char type[4];
            int64_t size = 0;
            if (stream->read(type, 4) != 4 || !readValue(*stream, size))
                break;
            // Kept for the size test and for the jump at the end of the loop. Comparing size with
            // length - data avoids the sum data + size, which a huge size could overflow.
            const int64_t data = stream->getPosition();
            // -1 is a data chunk that runs to the end of the file; any other size past the end
            // ends the walk as well.
            if (size < 0 || size > length - data)
                break;
            // 20 bytes are the least that holds the 16-byte identifier and the 32-bit entry count.
            if (std::memcmp(type, "uuid", 4) == 0 && size >= 20)
            {
                std::vector<uint8_t> bytes((size_t)size);
                if (stream->read(bytes.data(), (int)std::min<int64_t>(
                                                   size, std::numeric_limits<int>::max())) == (int)size &&
                    std::memcmp(bytes.data(), cafInfoUuid, 16) == 0)
                {
                    const uint32_t entries = (uint32_t)bytes[16] << 24 | (uint32_t)bytes[17] << 16 |
                                             (uint32_t)bytes[18] << 8 | bytes[19];
                    size_t at = 20;
                    // The count is believed only as far as the chunk holds pairs of texts.
                    for (uint32_t e = 0; e < entries && at < bytes.size(); ++e)
                    {
                        String key, value;
                        if (!nextText(bytes, at, key) || at >= bytes.size() || !nextText(bytes, at, value))
                            break;
                        if (key == "beat count")
                            beatCount = value.toUInt();
                        else if (key == "time signature")
                        {
                            std::vector<String> parts;
                            value.split('/', parts);
                            // "6/8" gives 6 and 8. Without a slash both stay as they were, and a
                            // numerator of 0 means that no meter is set.
                            if (parts.size() >= 2)
                            {
                                numerator = parts[0].toUInt();
                                denominator = parts[1].toUInt();
                            }
                        }
                        else if (key == "key signature")
                        {
                            int note = 0;
                            if (parseMidiNoteName(value, 3, note))
                                info.rootKey = midiValue(note);
                        }
                    }
                }
            }
            // Jumps from the start of the data, so it does not matter how much of the chunk was
            // read.
            if (!stream->setPosition(data + size))
                break;
        }
    }
    // Done after the walk because the beat count and the signature can come in either order. 13
    // beats in 6/8 give 2 and a remainder of 1.
    if (beatCount != 0 && numerator != 0)
        info.setMeter(beatCount / numerator, beatCount % numerator, numerator, denominator);
    stream->setPosition(noted);
    stream->byteOrder = order;
}

void LibSndFileSampleReader::seek(uint64_t frame)
{
    // Consecutive reads cost no seek, since position already equals the frame asked for.
    if (sndfile == nullptr || frame == position)
        return;
    sf_seek(sndfile, (sf_count_t)frame, SEEK_SET);
    position = frame;
}

// buffer must hold frameCount times the channel count, as shorts when wordSize is 16 and as floats
// otherwise. The result can be smaller than asked near the end of the file.
uint32_t LibSndFileSampleReader::readFrames(void* buffer, uint32_t frameCount, ScratchArena*)
{
    if (sndfile == nullptr || frameCount == 0)
        return 0;
    sf_count_t got = 0;
    if (wordSize == 16)
        got = sf_readf_short(sndfile, static_cast<short*>(buffer), frameCount);
    else
    {
        auto* values = static_cast<float*>(buffer);
        got = sf_readf_float(sndfile, values, frameCount);
        // A damaged float file may hold values that are no numbers; they play as silence.
        const size_t n = (size_t)std::max<sf_count_t>(got, 0) * (size_t)std::max(sfInfo.channels, 0);
        for (size_t i = 0; i < n; ++i)
            if (!std::isfinite(values[i]))
                values[i] = 0.0f;
    }
    // A result below zero becomes 0. position moves by what was delivered: with 100 frames asked
    // and 60 left, it moves by 60.
    got = std::clamp<sf_count_t>(got, 0, frameCount);
    position += (uint64_t)got;
    return (uint32_t)got;
}

} // namespace zeq
