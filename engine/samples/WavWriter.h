#pragma once

#include "engine/samples/RiffChunk.h"
#include "engine/samples/SampleWriter.h"

#include <memory>

namespace zeq
{

// Writes the WAV layout: "fmt " (plain, or extensible with the channel mask), "inst", "acid"
// when the sample has a tempo, "smpl" with the loop and the engine's private sampler data, the
// private "Omga" and "LLab" chunks, then "data". Little-endian.
class WavWriter : public SampleWriter
{
public:
    WavWriter(OutputStream* stream, int64_t startPosition, bool writeSamplerChunk);
    ~WavWriter() override;

    bool writeHeader(const SampleInfo& info) override;
    bool close() override;

    // The WAVE_FORMAT_EXTENSIBLE speaker mask of a channel count (0 for counts without one).
    static uint32_t channelMask(uint32_t channels) noexcept;

    bool writeSamplerChunk;

private:
    std::unique_ptr<RiffWriter> chunks;
};

} // namespace zeq
