#pragma once

#include "engine/samples/SampleInfo.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zeq
{

class InputStream;

// Readers of the metadata chunks of WAV and AIFF files (also found inside FLAC application
// blocks). Each works on the chunk's data bytes and never reads past them: a chunk that is too
// short or whose counts do not fit sets nothing more than what it holds.
namespace sampleChunks
{

// "smpl": the first loop, unless the instrument was already found, and the private sampler
// data of the engine and of its sibling product. Little-endian.
void readSampler(const uint8_t* data, size_t size, bool instrumentFound, SampleInfo& info);
// WAV "inst": root key, fine tune, key and velocity range.
void readWavInstrument(const uint8_t* data, size_t size, SampleInfo& info);

// What the "APPL" reader needs beyond the chunk: the file's stream for the REX block.
struct ApplicationContext
{
    InputStream* stream = nullptr;
    bool rexHandled = false;
};
// AIFF "APPL" by its signature: "ZEQ " private sampler data, "REX "/"ReCy" loops (through the
// REX library when it is there), "Tolx" play start. Big-endian.
void readApplication(const uint8_t* data, size_t size, SampleInfo& info, ApplicationContext& context);
// "basc": the Apple Loops meter. Big-endian.
void readAppleBeats(const uint8_t* data, size_t size, SampleInfo& info);
// "trns": slice positions (empty when the chunk holds none or does not add up). Big-endian.
std::vector<uint32_t> readTransients(const uint8_t* data, size_t size);
// "acid": meter, tempo, root key and the one-shot flag. Little-endian.
void readAcid(const uint8_t* data, size_t size, SampleInfo& info);

// A loop of the file, kept when it is a real one inside the sample: the end is clamped to the
// frame count, an empty or inverted loop is dropped.
void setLoop(SampleInfo& info, uint32_t mode, uint64_t start, uint64_t end);
// A crossfade read from a file; its length never exceeds what the loop can use, so a damaged
// length allocates nothing unreasonable.
void setCrossFade(SampleLoop& loop, uint32_t length, float x, float y);

} // namespace sampleChunks

} // namespace zeq
