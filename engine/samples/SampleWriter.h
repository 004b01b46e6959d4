#pragma once

#include "engine/samples/MemorySample.h"
#include "engine/samples/SampleInfo.h"
#include "utils/files/Path.h"

#include <cstdint>
#include <vector>

namespace zeq
{

class OutputStream;
class RiffWriter;

// The layouts a sample is written in (the format codes of SampleInfo that have a writer).
enum SampleFileFormat : int32_t
{
    sampleFileWav = 0,
    sampleFileAiff = 1
};

// Writes a SampleInfo and its frames into an output stream it does not own. A save is: create,
// writeSample (or writeHeader and writeFrames), close, delete the writer, then the stream.
// Every step reports whether the stream took it: a write or positioning the stream refused
// makes that step and close answer false.
class SampleWriter
{
public:
    enum WriterType : int32_t
    {
        aiffWriterType = 1,
        wavWriterType = 2,
        multiFileWriterType = 3
    };

    // 8- and 24-bit data is converted through a buffer of this many samples per block.
    static constexpr uint32_t conversionBlock = 32768;

    SampleWriter(int32_t type, OutputStream* stream, int64_t startPosition);
    virtual ~SampleWriter();

    SampleWriter(const SampleWriter&) = delete;
    SampleWriter& operator=(const SampleWriter&) = delete;

    // The container and every chunk up to the first audio byte; the audio chunk stays open.
    // Starts the file again at the start position when called a second time.
    virtual bool writeHeader(const SampleInfo& info) = 0;
    // sampleCount interleaved samples, firstSample samples after the first audio byte: 16-bit
    // integers for word size 16, floats for every other one. close takes the stream position
    // where the last call ended as the end of the audio, so the last call writes the last samples.
    virtual bool writeFrames(const void* samples, uint32_t sampleCount, uint64_t firstSample);
    // Finishes the audio chunk and the container (every size written); false when anything of
    // the write failed.
    virtual bool close() = 0;

    // writeHeader with the sample's info (its word size following how the frames are held),
    // then all its frames.
    bool writeSample(const MemorySample& sample);
    // All frames of the sample, for callers that wrote a header of their own; frames held in the
    // other type than the header's word size asks for are converted.
    bool writeSampleFrames(const MemorySample& sample);

    bool hasFailed() const noexcept { return failed; }

    // A WAV writer (with the private sampler chunk) for format 0, an AIFF writer for format 1,
    // null for anything else or no stream. Owned by the caller.
    static SampleWriter* create(OutputStream* stream, int64_t startPosition, int32_t format);

    // Writes a rendering (info.channels buffers of info.frames values in -1..1) as a WAV file at
    // path, in 16 bits when info's word size is 16 and in floats otherwise. False when the file
    // could not be made or written.
    static bool writeRenderedFile(const SampleInfo& info, const float* const* buffers, const Path& path);

    // The private chunks "Omga" and "LLab" as the next chunk of the writer, holding the data
    // byte for byte; SampleException for an empty block.
    static bool writeOmegaChunk(RiffWriter& chunks, const std::vector<uint8_t>& data);
    static bool writeLoopLabChunk(RiffWriter& chunks, const std::vector<uint8_t>& data);
    // The engine's 40-byte private sampler data block in the stream's byte order.
    static bool writePrivateBlock(OutputStream& out, const SampleInfo& info);

    int32_t writerType;
    OutputStream* stream;
    int64_t startPosition;
    // Stream position of the first audio byte; -1 until a header was written.
    int64_t dataPosition = -1;
    uint32_t wordSize = 0;

protected:
    bool note(bool ok) noexcept
    {
        failed = failed || !ok;
        return ok;
    }
    // close's last check: the stream has taken everything, its buffer included.
    bool streamHoldsEverything();
    // A float field truncated toward zero into an unsigned field (0 for no number or below 0).
    static uint32_t truncatedUnsigned(float value) noexcept;
    // The gain truncated toward zero (1 for the default 1.0; 0 for no number).
    static int32_t truncatedGain(float gain) noexcept;

    bool failed = false;
};

} // namespace zeq
