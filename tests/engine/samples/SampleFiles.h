#pragma once

// Sample files written by the tests themselves, with libsndfile and libFLAC, plus the bytes of
// the chunks the engine reads from them.
#include "engine/samples/SampleReader.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace samplefiles
{

// A folder of its own per test, removed with it.
class TempFolder
{
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    std::string file(const std::string& name) const { return (folder / name).string(); }
    const std::filesystem::path& path() const { return folder; }

private:
    std::filesystem::path folder;
};

// The value a fixture holds at frame f, channel c: a ramp that stays inside -1..1, exact in
// 16-bit and wider files.
float fixtureValue(uint32_t frame, uint32_t channel);

struct Chunk
{
    std::string id;
    std::string data;
};

struct Loop
{
    int mode; // SF_LOOP_*
    uint32_t start, end;
};

// A file through libsndfile: format is the SF_FORMAT_* major | subtype; the chunks are added
// with sf_set_chunk (libsndfile places them before the audio and rounds their sizes up to a
// multiple of four, padding with zeros).
struct SoundFile
{
    SoundFile(int f, uint32_t c = 2, uint32_t n = 1000, int r = 44100, std::vector<Chunk> extra = {})
        : format(f), channels(c), frames(n), rate(r), chunks(std::move(extra))
    {
    }

    int format = 0;
    uint32_t channels = 2;
    uint32_t frames = 1000;
    int rate = 44100;
    std::vector<Chunk> chunks;
    std::vector<Loop> loops; // through the instrument command
    int baseNote = -1;
    std::string broadcastDescription;
};
bool writeSoundFile(const std::string& path, const SoundFile& file);

// A FLAC file through libFLAC: bits 8..32, application blocks of the given ids holding one
// chunk each; without a seekable output its STREAMINFO states no length.
struct FlacFile
{
    uint32_t channels = 2;
    uint32_t frames = 10000;
    uint32_t bits = 16;
    uint32_t rate = 44100;
    uint32_t blockSize = 4096;
    std::vector<std::pair<std::string, std::string>> applications; // id, data
    bool statesLength = true;
};
bool writeFlacFile(const std::string& path, const FlacFile& file);
// The integer a FLAC fixture stores at frame f, channel c for the bit depth.
int32_t flacValue(uint32_t frame, uint32_t channel, uint32_t bits);

// Bytes in little- or big-endian order.
class Bytes
{
public:
    explicit Bytes(bool bigEndian = false) : big(bigEndian) {}
    Bytes& code(const char* c);
    Bytes& u8(uint8_t v);
    Bytes& u16(uint16_t v);
    Bytes& u32(uint32_t v);
    Bytes& u64(uint64_t v);
    Bytes& f32(float v);
    Bytes& raw(const std::string& s);
    Bytes& zeros(size_t n);
    std::string text;

private:
    bool big;
};

// A chunk with its header (and pad byte), for files put together by hand.
std::string chunkBytes(const std::string& id, const std::string& data, bool bigEndian);
// A WAV file whose chunks are given in order ("fmt " and "data" among them).
std::string wavFile(const std::vector<Chunk>& chunks);
// "fmt " data for PCM.
std::string pcmFormat(uint16_t channels, uint32_t rate, uint16_t bits);
// An AIFF file of the given chunks ("COMM" and "SSND" among them), and the data of those two at
// 44100 Hz.
std::string aiffFile(const std::vector<Chunk>& chunks);
std::string aiffCommon(uint16_t channels, uint32_t frames, uint16_t bits);
std::string aiffSound(const std::string& samples);

// The engine's private sampler data block (version 2), little- or big-endian.
std::string privateBlock(bool bigEndian, uint32_t start, uint32_t end, uint32_t direction, uint32_t release,
                         bool crossFade, uint32_t length, float x, float y);
// A "smpl" chunk with one loop (or none) and sampler data.
std::string samplerChunk(const char* manufacturer, const char* product, const std::vector<Loop>& loops,
                         const std::string& samplerData, uint32_t statedLoops = UINT32_MAX);

// A slice blob of a region of regionEnd frames, bars of 4/4 and the given number of markers.
std::string zozuDozBlob(uint32_t regionEnd, uint32_t bars, size_t markers);
// An "acid" chunk.
std::string acidChunk(uint32_t flags, uint16_t rootNote, uint32_t beats, uint16_t first, uint16_t second,
                      float tempo);

// A reader over bytes in memory (through the stream, not a host file) or over a file, as the
// factory picks it; and its description.
std::unique_ptr<zeq::SampleReader> readerOver(const std::string& bytes, const char* name);
std::unique_ptr<zeq::SampleReader> readerOfFile(const std::string& file);
zeq::SampleInfo infoOf(zeq::SampleReader& reader);

std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& bytes);

} // namespace samplefiles
