#pragma once

#include "engine/samples/Sample.h"
#include "utils/files/Path.h"

#include <cstdint>
#include <memory>

namespace zeq
{

class StreamingRequest;
class StreamedSample;

// Where block requests of streamed samples go: the streaming engine registers itself here.
using BlockRequestHandler = void (*)(const std::shared_ptr<StreamedSample>& sample, StreamingRequest* request,
                                     uint64_t startFrame, uint64_t streamId);
void setBlockRequestHandler(BlockRequestHandler handler);
BlockRequestHandler getBlockRequestHandler();

// A sample whose frames the streaming engine reads from disk in blocks. Immutable once made;
// always held by a shared handle.
class StreamedSample final : public Sample, public std::enable_shared_from_this<StreamedSample>
{
public:
    // Blocks of 16384 bytes of frames, or 4096 frames for FLAC.
    StreamedSample(const SampleInfo& info, const Path& path, bool interleaved);

    float getMemoryUsageMb() const override { return 0.0f; }
    void setBlockLength(uint64_t frames) noexcept { blockLength = frames; }

    // Asks for the block that starts at startFrame. Throws std::bad_weak_ptr when no shared
    // handle holds the sample any more; false when no streaming engine takes requests.
    bool requestBlock(StreamingRequest* request, uint64_t startFrame, uint64_t streamId);

    Path path;
    uint64_t channels;
    uint64_t frames;
    float sampleRate;
    uint64_t wordSize; // 16 selects 16-bit blocks, anything else float blocks
    uint64_t blockLength;
    bool interleaved;
};

} // namespace zeq
