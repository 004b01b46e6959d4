#pragma once

#include "engine/samples/SampleReader.h"

#include <cstdint>

namespace zeq
{

// A sample held inside a legacy single-file bank: a 212-byte big-endian header at the start
// offset, then 16-bit big-endian samples; a stereo sample stores its left channel, one spare
// sample and its right channel one after the other. Always delivers 16-bit frames.
class Zeq1SampleReader : public SampleReader
{
public:
    static constexpr uint32_t headerSize = 212;

    // Reads the header once; throws SampleException for a header that cannot be a sample of the
    // stream (cut short, a channel count other than 1 or 2, a rate that is no positive number,
    // more frames than the stream holds); an owned stream is deleted then.
    Zeq1SampleReader(const String& path, InputStream* stream, int64_t startOffset, bool ownsStream);

    void getInfo(SampleInfo& out) override;
    void seek(uint64_t frame) override;
    uint32_t readFrames(void* buffer, uint32_t frameCount, ScratchArena* arena) override;
    uint32_t readChannels(void** channelBuffers, uint32_t frameCount, ScratchArena* arena) override;

    uint32_t frameCount = 0;
    int64_t dataStart = -1;
    uint32_t bitsPerSample = 16;
    uint32_t channels = 0;
    uint64_t position = 0;
};

} // namespace zeq
