/*
 * Builds the fixtures for the sample tests and reads them back. Whole files come from libsndfile
 * or libFLAC, filled with a computed ramp, so a test can work out the expected value of a frame
 * without stored data. Files and chunks put together by hand go through Bytes, which appends
 * fields in one byte order to a string; the chunk builders return such strings, and wavFile and
 * aiffFile wrap them in a container. The reader helpers then open the bytes or the file through
 * the engine's own factory.
 */
#include "SampleFiles.h"

#include "engine/samples/ZozuDozData.h"
#include "utils/xml/Streams.h"

#include <FLAC/metadata.h>
#include <FLAC/stream_encoder.h>
#include <juce_core/juce_core.h>
#include <sndfile.h>

#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <unistd.h>

namespace samplefiles
{

TempFolder::TempFolder()
{
    static std::atomic<int> counter{0};
    // The process id keeps test processes running side by side apart, and the atomic counter keeps
    // folders within one process apart.
    folder = std::filesystem::temp_directory_path() /
             ("zeq-samples-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    std::filesystem::create_directories(folder);
}

TempFolder::~TempFolder()
{
    // With an error code, remove_all reports a failure there instead of throwing out of the
    // destructor.
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}

float fixtureValue(uint32_t frame, uint32_t channel)
{
    // The remainder is cast to int before 1000 is taken off, as unsigned arithmetic would wrap
    // below zero. Results run from -1000 to 999: frame 0 gives -1000 in channel 0 and 1 in channel
    // 1, and frame 55 gives 2035 % 2000 - 1000 = -965. As 37 shares no factor with 2000, a channel
    // repeats only after 2000 frames, so shifted or reversed audio shows.
    const int v = (int)((frame * 37 + channel * 1001) % 2000) - 1000;
    return (float)v / 1024.0f;
}

bool writeSoundFile(const std::string& path, const SoundFile& f)
{
    SF_INFO info{};
    info.samplerate = f.rate;
    info.channels = (int)f.channels;
    info.format = f.format;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (file == nullptr)
        return false;
    // Chunks, instrument and broadcast data are all set before the first audio frame, because
    // libsndfile writes them into the header. Each id needs four characters.
    for (const Chunk& c : f.chunks)
    {
        SF_CHUNK_INFO chunk{};
        std::memcpy(chunk.id, c.id.data(), 4);
        chunk.id_size = 4;
        chunk.datalen = (unsigned)c.data.size();
        chunk.data = const_cast<char*>(c.data.data());
        sf_set_chunk(file, &chunk);
    }
    if (!f.loops.empty() || f.baseNote >= 0)
    {
        SF_INSTRUMENT instrument{};
        // Loops alone are enough to write an instrument, and the note is then 60. A baseNote of 0
        // counts as given; only negative values mean none.
        instrument.basenote = (char)(f.baseNote >= 0 ? f.baseNote : 60);
        instrument.velocity_lo = 1;
        instrument.velocity_hi = 127;
        instrument.key_lo = 0;
        instrument.key_hi = 127;
        instrument.loop_count = (int)f.loops.size();
        // The loops array of SF_INSTRUMENT has 16 entries, so a fixture can hold at most that
        // many.
        for (size_t i = 0; i < f.loops.size(); ++i)
        {
            instrument.loops[i].mode = f.loops[i].mode;
            instrument.loops[i].start = f.loops[i].start;
            instrument.loops[i].end = f.loops[i].end;
        }
        sf_command(file, SFC_SET_INSTRUMENT, &instrument, sizeof instrument);
    }
    if (!f.broadcastDescription.empty())
    {
        SF_BROADCAST_INFO bext{};
        // The struct starts zeroed and the last byte is never copied to, so a description that is
        // too long is cut and still ends in a null.
        std::strncpy(bext.description, f.broadcastDescription.c_str(), sizeof bext.description - 1);
        sf_command(file, SFC_SET_BROADCAST_INFO, &bext, sizeof bext);
    }
    // Integer files take 32-bit integers, so that every width holds the values exactly.
    const int subtype = f.format & SF_FORMAT_SUBMASK;
    const bool floats = subtype == SF_FORMAT_FLOAT || subtype == SF_FORMAT_DOUBLE;
    std::vector<int> integers((size_t)f.frames * f.channels);
    std::vector<float> values(integers.size());
    for (uint32_t i = 0; i < f.frames; ++i)
        for (uint32_t c = 0; c < f.channels; ++c)
        {
            values[(size_t)i * f.channels + c] = fixtureValue(i, c);
            // Scaling by 2^31 turns v / 1024 into v * 2^21, a whole number. For v = -1000 that is
            // -2097152000, whose upper 16 bits are -32000, so a 16-bit file loses nothing.
            integers[(size_t)i * f.channels + c] = (int)std::lround(fixtureValue(i, c) * 2147483648.0);
        }
    // The writef calls count frames, not single values, which is why the result is compared with
    // f.frames.
    const sf_count_t written = floats ? sf_writef_float(file, values.data(), f.frames)
                                      : sf_writef_int(file, integers.data(), f.frames);
    sf_close(file);
    return written == (sf_count_t)f.frames;
}

int32_t flacValue(uint32_t frame, uint32_t channel, uint32_t bits)
{
    // The factor 0.9 leaves headroom below full scale at each depth. At 16 bits, frame 0 of
    // channel 0 gives -0.9765625 * 32767 * 0.9, rounded to -28799.
    const double full = std::ldexp(1.0, (int)bits - 1) - 1.0;
    return (int32_t)std::lround(fixtureValue(frame, channel) * full * 0.9);
}

namespace
{
// Write callback of the encoder: client is the string that collects the stream in memory.
FLAC__StreamEncoderWriteStatus appendBytes(const FLAC__StreamEncoder*, const FLAC__byte buffer[],
                                           size_t bytes, uint32_t, uint32_t, void* client)
{
    static_cast<std::string*>(client)->append(reinterpret_cast<const char*>(buffer), bytes);
    return FLAC__STREAM_ENCODER_WRITE_STATUS_OK;
}
} // namespace

bool writeFlacFile(const std::string& path, const FlacFile& f)
{
    FLAC__StreamEncoder* encoder = FLAC__stream_encoder_new();
    if (encoder == nullptr)
        return false;
    // libFLAC takes settings only before init, so everything up to the metadata has to come first.
    FLAC__stream_encoder_set_channels(encoder, f.channels);
    FLAC__stream_encoder_set_bits_per_sample(encoder, f.bits);
    FLAC__stream_encoder_set_sample_rate(encoder, f.rate);
    FLAC__stream_encoder_set_blocksize(encoder, f.blockSize);
    // With the subset check on, init would refuse settings outside the streamable subset, such as
    // a block size above 16384.
    FLAC__stream_encoder_set_streamable_subset(encoder, false);
    FLAC__stream_encoder_set_compression_level(encoder, 5);
    // An estimate of 0 means unknown. Any other value would go into STREAMINFO at the start and so
    // state a length after all.
    FLAC__stream_encoder_set_total_samples_estimate(encoder, f.statesLength ? f.frames : 0);
    std::vector<FLAC__StreamMetadata*> blocks;
    for (const auto& [id, data] : f.applications)
    {
        FLAC__StreamMetadata* block = FLAC__metadata_object_new(FLAC__METADATA_TYPE_APPLICATION);
        std::memcpy(block->data.application.id, id.data(), 4);
        // The last argument makes the block copy the data, so the block can free its own memory
        // later.
        FLAC__metadata_object_application_set_data(block, (FLAC__byte*)data.data(), (uint32_t)data.size(),
                                                   true);
        blocks.push_back(block);
    }
    if (!blocks.empty())
        FLAC__stream_encoder_set_metadata(encoder, blocks.data(), (uint32_t)blocks.size());
    std::string bytes;
    bool ok = false;
    FLAC__StreamEncoderInitStatus status;
    if (f.statesLength)
        status = FLAC__stream_encoder_init_file(encoder, path.c_str(), nullptr, nullptr);
    else
        status = FLAC__stream_encoder_init_stream(encoder, &appendBytes, nullptr, nullptr, nullptr, &bytes);
    if (status == FLAC__STREAM_ENCODER_INIT_STATUS_OK)
    {
        std::vector<FLAC__int32> frames((size_t)f.frames * f.channels);
        for (uint32_t i = 0; i < f.frames; ++i)
            for (uint32_t c = 0; c < f.channels; ++c)
                frames[(size_t)i * f.channels + c] = flacValue(i, c, f.bits);
        ok = FLAC__stream_encoder_process_interleaved(encoder, frames.data(), f.frames) != 0;
        // Calling finish first in the expression makes it run even when encoding failed. It also
        // encodes the last partial block: 10000 frames in blocks of 4096 leave 1808 for it.
        ok = FLAC__stream_encoder_finish(encoder) != 0 && ok;
    }
    FLAC__stream_encoder_delete(encoder);
    // The encoder holds pointers to the blocks and does not own them, so they are freed here,
    // after it is gone.
    for (FLAC__StreamMetadata* block : blocks)
        FLAC__metadata_object_delete(block);
    if (ok && !f.statesLength)
        writeFile(path, bytes);
    return ok;
}

Bytes& Bytes::code(const char* c)
{
    // Takes exactly four characters and needs no terminator, so a shorter id has to be padded, as
    // in "fmt ".
    text.append(c, 4);
    return *this;
}

Bytes& Bytes::u8(uint8_t v)
{
    text.push_back((char)v);
    return *this;
}

Bytes& Bytes::u16(uint16_t v)
{
    for (int i = 0; i < 2; ++i)
        text.push_back((char)(big ? v >> (8 - 8 * i) : v >> (8 * i)));
    return *this;
}

Bytes& Bytes::u32(uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        text.push_back((char)(big ? v >> (24 - 8 * i) : v >> (8 * i)));
    return *this;
}

Bytes& Bytes::u64(uint64_t v)
{
    for (int i = 0; i < 8; ++i)
        text.push_back((char)(big ? v >> (56 - 8 * i) : v >> (8 * i)));
    return *this;
}

Bytes& Bytes::f32(float v)
{
    // Going through u32 puts the float's bit pattern in the chosen order: 1.0f is 0x3F800000, so
    // 00 00 80 3F in little-endian.
    return u32(std::bit_cast<uint32_t>(v));
}

Bytes& Bytes::raw(const std::string& s)
{
    text += s;
    return *this;
}

Bytes& Bytes::zeros(size_t n)
{
    text.append(n, '\0');
    return *this;
}

std::string chunkBytes(const std::string& id, const std::string& data, bool bigEndian)
{
    Bytes b(bigEndian);
    // The size counts the data without the pad byte. Five bytes of data state 5 but take 4 + 4 + 5
    // + 1 = 14 bytes in the file.
    b.code(id.c_str()).u32((uint32_t)data.size()).raw(data);
    if (data.size() % 2 != 0)
        b.u8(0);
    return b.text;
}

std::string wavFile(const std::vector<Chunk>& chunks)
{
    std::string body = "WAVE";
    for (const Chunk& c : chunks)
        body += chunkBytes(c.id, c.data, false);
    // The body includes "WAVE" but not the eight header bytes, as RIFF wants it: with no chunks
    // the stated size is 4 and the file has 12 bytes.
    return Bytes().code("RIFF").u32((uint32_t)body.size()).raw(body).text;
}

std::string pcmFormat(uint16_t channels, uint32_t rate, uint16_t bits)
{
    // Bytes per frame: 2 channels of 16 bits give 4, and at 44100 Hz that makes 176400 bytes per
    // second.
    const uint16_t align = (uint16_t)(channels * bits / 8);
    return Bytes().u16(1).u16(channels).u32(rate).u32(rate * align).u16(align).u16(bits).text;
}

std::string aiffFile(const std::vector<Chunk>& chunks)
{
    std::string body = "AIFF";
    for (const Chunk& c : chunks)
        body += chunkBytes(c.id, c.data, true);
    return Bytes(true).code("FORM").u32((uint32_t)body.size()).raw(body).text;
}

std::string aiffCommon(uint16_t channels, uint32_t frames, uint16_t bits)
{
    return Bytes(true)
        .u16(channels)
        .u32(frames)
        .u16(bits)
        .raw(std::string("\x40\x0E\xAC\x44\0\0\0\0\0\0", 10))
        .text;
}

std::string aiffSound(const std::string& samples)
{
    // The two zero words are the offset and block size of a "SSND" chunk, so the samples follow
    // directly. They are copied as they stand and must already be big-endian.
    return Bytes(true).u32(0).u32(0).raw(samples).text;
}

std::string privateBlock(bool bigEndian, uint32_t start, uint32_t end, uint32_t direction, uint32_t release,
                         bool crossFade, uint32_t length, float x, float y)
{
    // Ten fields of four bytes, 40 in all. The values go in unchecked, so a test can also write
    // ones out of range.
    return Bytes(bigEndian)
        .u32(2)
        .u32(start)
        .u32(end)
        .u32(direction)
        .u32(release)
        .u32(1)
        .u32(crossFade ? 1 : 0)
        .u32(length)
        .f32(x)
        .f32(y)
        .text;
}

std::string samplerChunk(const char* manufacturer, const char* product, const std::vector<Loop>& loops,
                         const std::string& samplerData, uint32_t statedLoops)
{
    Bytes b;
    b.code(manufacturer).code(product).zeros(20);
    // UINT32_MAX means the true number of loops; any other value is stated as given, so the count
    // can disagree with the loops that follow. The header takes 36 bytes and each loop 24, so one
    // loop and 8 bytes of sampler data make 68.
    b.u32(statedLoops == UINT32_MAX ? (uint32_t)loops.size() : statedLoops).u32((uint32_t)samplerData.size());
    for (const Loop& l : loops)
        b.u32(0).u32((uint32_t)l.mode).u32(l.start).u32(l.end).u32(0).u32(0);
    b.raw(samplerData);
    return b.text;
}

std::string zozuDozBlob(uint32_t regionEnd, uint32_t bars, size_t markers)
{
    zeq::ZozuDozData data;
    data.regionEnd = regionEnd;
    // Markers sit at 10, 20, 30 and so on, and are not held against regionEnd here.
    for (size_t i = 0; i < markers; ++i)
        data.markers.push_back({zeq::ZozuDozData::fileMarker, (uint32_t)(10 * (i + 1)),
                                (uint32_t)(10 * (i + 1)), true, false, false, 0.75f});
    zeq::VarizoZedavor::LoopTiming timing;
    timing.bars = bars;
    timing.beatsPerBar = 4;
    timing.beatUnit = 4;
    std::vector<uint8_t> blob;
    data.write(timing, {}, blob);
    return std::string(blob.begin(), blob.end());
}

std::string acidChunk(uint32_t flags, uint16_t rootNote, uint32_t beats, uint16_t first, uint16_t second,
                      float tempo)
{
    // 24 bytes in all; the two fields between the root note and the beats are written as zero.
    return Bytes().u32(flags).u16(rootNote).u16(0).u32(0).u32(beats).u16(first).u16(second).f32(tempo).text;
}

std::unique_ptr<zeq::SampleReader> readerOver(const std::string& bytes, const char* name)
{
    // The stream keeps its own copy of the data, so bytes may be a temporary that ends before the
    // reader does.
    auto* copy = new juce::MemoryInputStream(bytes.data(), bytes.size(), true);
    return std::unique_ptr<zeq::SampleReader>(
        zeq::SampleReader::create(zeq::String(name), new zeq::DefaultInputStream(copy, true), 0, true));
}

std::unique_ptr<zeq::SampleReader> readerOfFile(const std::string& file)
{
    // juce::File expects an absolute path. The reader gets only the file name, without its folder.
    const juce::File host(file);
    auto* stream = new zeq::DefaultInputStream(new juce::FileInputStream(host), true);
    return std::unique_ptr<zeq::SampleReader>(
        zeq::SampleReader::create(zeq::String(host.getFileName().toRawUTF8()), stream, 0, true));
}

zeq::SampleInfo infoOf(zeq::SampleReader& reader)
{
    // Starting from sampleFormatOther and zeros gives a field that getInfo leaves alone a known
    // value.
    zeq::SampleInfo info(zeq::sampleFormatOther, 0, 0, 0, 0.0f);
    reader.getInfo(info);
    return info;
}

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened gives an empty string, the same as an empty file. Binary mode
    // keeps the bytes as they are on disk.
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeFile(const std::string& path, const std::string& bytes)
{
    // Existing contents are dropped first, so a shorter text leaves no tail of the old one. The
    // stream closes on return, and the file can be read right after.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), (std::streamsize)bytes.size());
}

} // namespace samplefiles
