/*
 * Fixes the block length of a streamed sample when it is made and passes block requests to one
 * handler shared by the whole program. The handler is atomic, so it can be set while other threads
 * read it.
 */
#include "engine/samples/StreamedSample.h"

#include <algorithm>
#include <atomic>

namespace zeq
{

namespace
{
std::atomic<BlockRequestHandler> blockRequestHandler{nullptr};

uint64_t blockLengthFor(const SampleInfo& info)
{
    const bool flac = info.formatCode == sampleFormatFlac ||
                      (info.formatCode == sampleFormatMultiFile && !info.partFormatCodes.empty() &&
                       info.partFormatCodes.front() == sampleFormatFlac);
    if (flac)
        return 4096;
    const uint64_t bytesPerValue = info.wordSize == 16 ? 2 : 4;
    // 16-bit stereo gives 16384 / 2 / 2 = 4096 frames; zero channels count as one.
    return 16384 / bytesPerValue / std::max<uint64_t>(info.channels, 1);
}
} // namespace

void setBlockRequestHandler(BlockRequestHandler handler)
{
    blockRequestHandler.store(handler);
}

BlockRequestHandler getBlockRequestHandler()
{
    return blockRequestHandler.load();
}

StreamedSample::StreamedSample(const SampleInfo& i, const Path& p, bool isInterleaved)
    : Sample(streamedSampleKind, i), path(p), channels(i.channels), frames(i.frames),
      sampleRate(i.sampleRate), wordSize(i.wordSize), blockLength(blockLengthFor(i)),
      interleaved(isInterleaved)
{
}

bool StreamedSample::requestBlock(StreamingRequest* request, uint64_t startFrame, uint64_t streamId)
{
    // The sample must already be owned by a shared_ptr, otherwise this throws.
    std::shared_ptr<StreamedSample> self = shared_from_this();
    // Loaded once, so the null test and the call see the same handler.
    const BlockRequestHandler handler = blockRequestHandler.load();
    if (handler == nullptr)
        return false;
    handler(self, request, startFrame, streamId);
    return true;
}

} // namespace zeq
