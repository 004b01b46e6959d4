#pragma once

#include "engine/samples/RiffChunk.h"
#include "engine/samples/SampleWriter.h"

#include <cstdint>
#include <memory>

namespace zeq
{

// Writes the AIFF layout ("AIFC" with "fl32" for 32-bit floats): "COMM", "MARK" with the loop,
// "INST", "APPL" with the engine's private sampler data, the private "LLab" group (with the
// Apple Loops "basc" and "trns") and "Omga", then "SSND". Big-endian.
class AiffWriter : public SampleWriter
{
public:
    AiffWriter(OutputStream* stream, int64_t startPosition);
    ~AiffWriter() override;

    bool writeHeader(const SampleInfo& info) override;
    bool close() override;

    // The 80-bit extended form of a sample rate, as stored in "COMM".
    static void extendedRate(double rate, uint8_t out[10]) noexcept;

    bool aifc = false;

private:
    std::unique_ptr<RiffWriter> chunks;
};

} // namespace zeq
