#pragma once

#include "engine/samples/PlaybackOptions.h"
#include "engine/samples/SampleDataBlock.h"
#include "engine/samples/StreamingRequest.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace zeq
{

class ScratchArena;
class StreamedSample;
class StreamingEngine;

// The frames of a streamed sample as one voice plays them: it starts from the blocks of the
// sample's preload, asks the streaming thread for the blocks that follow in play order while it
// plays, and renders output frames at a fractional position and speed across loops in either
// direction. Made, used and destroyed on the audio thread; with an arena nothing of it comes
// from the heap (the stream object itself is the owner's to place in the arena).
//
// A block that has not arrived is an underrun: the call counts it with the engine, zeroes the
// rest of the output and returns what it wrote. Every wait (waitForPreload, waitForData) ends
// when the data arrives, its read fails, or after the engine's wait limit.
class SampleStream
{
public:
    // With voiceReads the blocks asked for are those of every frame a sample voice reads as it
    // plays the options (PlaybackOptions::voiceReadBlocks), for renderFrames; the preload should
    // then follow the same walk. startPosition is where the voice starts (negative: where the
    // options start it); the preload's blocks serve it as far as they lie on its walk.
    SampleStream(ScratchArena* arena, const std::shared_ptr<StreamedSample>& sample,
                 const PlaybackOptions* options, const std::vector<StreamingRequestPtr>& preloadRequests,
                 bool streaming, bool waitForPreload, bool voiceReads = false, double startPosition = -1.0);
    ~SampleStream();

    SampleStream(const SampleStream&) = delete;
    SampleStream& operator=(const SampleStream&) = delete;

    // Renders up to frames output frames, one float buffer per channel of the sample, from
    // position (frames of the sample) at speed (sample frames per output frame, negative in
    // reverse); both are updated. Returns the frames written: fewer at the end of play, on a block
    // of no frames, or on an underrun.
    uint32_t readFrames(float* const* outputs, double& position, uint32_t frames, double& speed,
                        bool waitForData, int interpolationMode);
    // Renders frames output frames at position, position + speed, ... as the interpolation reads
    // them from the whole sample in memory, guard frames included; no loop turns, the caller's
    // schedule keeps every position between the frames the options play. position advances.
    // Returns the frames written: fewer on an underrun, the rest of the output then zeroed.
    uint32_t renderFrames(float* const* outputs, double& position, uint32_t frames, double speed,
                          bool waitForData, int interpolationMode);
    // The block that holds frame, or null while it has not arrived.
    const SampleDataBlock* fetchBlock(uint64_t frame, bool waitForData);
    // The five frames around a loop point, or null when the blocks they come from are not held.
    const SampleDataBlock* loopJunction(bool waitForData, bool atEnd);

    // Slots for the blocks ahead at the preset: ceil(seconds x rate / block length), at least 1.
    static uint32_t bufferBlockCount(const StreamedSample& sample, int preset) noexcept;

    size_t slotCount() const noexcept { return count; }
    size_t slotCapacity() const noexcept { return capacity; }
    const StreamingRequest* slot(size_t index) const noexcept { return at(index).get(); }
    uint32_t getStreamId() const noexcept { return streamId; }
    bool isStreaming() const noexcept { return streaming; }
    bool hasLooped() const noexcept { return looped; }

private:
    // The circular buffer of slots in play order; the front is the block being played.
    StreamingRequestPtr& at(size_t index) noexcept { return slots[(head + index) % capacity]; }
    const StreamingRequestPtr& at(size_t index) const noexcept { return slots[(head + index) % capacity]; }
    StreamingRequestPtr& front() noexcept { return at(0); }
    StreamingRequestPtr& back() noexcept { return at(count - 1); }
    void pushBack(StreamingRequestPtr slot) noexcept;
    StreamingRequestPtr popFront() noexcept;

    BlockWalk walk() const noexcept;
    void* allocate(size_t bytes) noexcept;
    void request(StreamingRequest& slot, uint64_t frame);
    const SampleDataBlock* findHeld(uint64_t blockStart) const noexcept;
    bool anyPending() const noexcept;
    bool fillJunction(const int64_t (&sources)[10], int64_t firstFrame);
    void renderChunk(const SampleDataBlock& block, double relative, uint32_t n, double speed, int mode,
                     size_t offset);
    void renderDirect(const SampleDataBlock& block, double relative, uint32_t n, double speed, int mode,
                      size_t offset);
    void renderWindow(const SampleDataBlock& block, double relative, uint32_t n, double speed, int mode,
                      size_t offset, bool head, bool tail);
    void wrapPosition(double& position, double& speed, bool waitForData, bool afterJunctionChunk);

    std::shared_ptr<StreamedSample> sample;
    StreamingRequestPtr* slots = nullptr;
    size_t capacity = 0;
    SampleDataBlock* junctionBlock = nullptr;
    const PlaybackOptions* options;
    uint32_t streamId = 0;
    bool junctionBuilt = false;
    bool looped = false;
    bool streaming;
    bool forward = true;
    bool voiceReads;
    double startPosition;

    StreamingEngine* engine;
    ScratchArena* arena;
    size_t head = 0;
    size_t count = 0;
    uint64_t blockLength;
    double blockSeconds = 0.0;
    uint64_t channels = 0;
    bool is16Bit = false;
    // Frames near a block's end whose neighbour has not been linked yet are read through this
    // copy, the guard frames zero as the block's own are until linking fills them.
    void** window = nullptr;
    float** cursors = nullptr; // the output of each channel, advanced chunk by chunk
    float** chunkOutputs = nullptr;
    bool usable = true;
};

} // namespace zeq
