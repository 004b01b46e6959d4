#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace zeq
{

class SampleReader;
class ScratchArena;
class StreamedSample;

// A block of streamed frames with room for two guard frames before its first frame and three
// after its last, so that frame interpolation reads across the block's ends without bounds tests.
// Interleaved blocks keep all channels in one buffer; planar ones (data is then an array of
// channel pointers) one buffer per channel. 16-bit frames are integers, others floats.
//
// The streaming thread makes, loads, links and frees blocks; other threads read the frames of
// the blocks their request slots hold. The guard frames of a block others already read are
// written only by linking, which publishes them through headFilled and tailFilled: a reader looks
// at a guard only after it has seen its flag set.
class SampleDataBlock : public std::enable_shared_from_this<SampleDataBlock>
{
public:
    // Room for capacity frames; from the arena when one is given (and not freed by the block),
    // else from the heap. Throws std::bad_alloc when the heap refuses; an arena that refuses
    // leaves data null.
    SampleDataBlock(const std::shared_ptr<StreamedSample>& sample, uint64_t capacity, uint64_t channels,
                    bool is16Bit, bool interleaved, ScratchArena* arena);
    ~SampleDataBlock();

    SampleDataBlock(const SampleDataBlock&) = delete;
    SampleDataBlock& operator=(const SampleDataBlock&) = delete;

    // Seeks the reader to startFrame and reads up to capacity frames; frames becomes the count
    // read, the guard frames are zeroed, and each end counts as filled when it is an end of the
    // sample. The last block's tail guard frames then hold what a memory sample keeps there: the
    // continuation of the sample's own loop when that loop ends at the last frame, else zeros.
    // Exceptions of the reader pass to the caller.
    void load(SampleReader& reader, uint64_t firstFrame, uint64_t sampleFrames);
    // Copies the first three frames of next into this block's tail guard and this block's last two
    // frames into next's head guard, each side only while it is not filled, then marks both.
    void linkNext(SampleDataBlock& next) noexcept;
    // Every guard frame zero, neither end filled.
    void clearGuards() noexcept;

    // Bytes of one value: 2 or 4.
    size_t valueSize() const noexcept { return is16Bit ? 2 : 4; }
    // Size of the frames held in MiB.
    double sizeMegabytes() const noexcept;
    // The block's number in its sample and its start in milliseconds.
    uint64_t blockNumber() const noexcept;
    double startTimeMs() const noexcept;
    bool holds(uint64_t frame) const noexcept { return frame >= startFrame && frame - startFrame < frames; }

    // Address of the value of frame index (-2 .. frames + 2 relative to startFrame) in channel c.
    void* valueAddress(int64_t index, uint64_t channel) const noexcept;
    // The channel pointers of a planar block, or the first frame of an interleaved one.
    const void* frameData() const noexcept { return data; }
    bool isHeadFilled() const noexcept { return headFilled.load(std::memory_order_acquire); }
    bool isTailFilled() const noexcept { return tailFilled.load(std::memory_order_acquire); }
    void setFilled(bool head, bool tail) noexcept;

    std::shared_ptr<StreamedSample> sample;
    uint64_t startFrame = 0;
    uint64_t frames = 0;
    uint64_t channels;
    void* data = nullptr;
    bool inCache = false;
    bool cacheable = true;
    bool is16Bit;
    bool ownsMemory;
    bool interleaved;
    int64_t lastUse;
    uint64_t capacity;

private:
    void continueOwnLoop(SampleReader& reader, uint64_t sampleFrames);

    std::atomic<bool> headFilled{false};
    std::atomic<bool> tailFilled{false};
    void* memory = nullptr; // the heap allocation when ownsMemory
};

} // namespace zeq
