/*
 * Plays a sample from a ring of request slots that hold its blocks in the order play will reach
 * them. The constructor fills the ring from the preloaded head and, when streaming, asks the
 * engine for the blocks after it; fetchBlock then hands out the block for a position and aims
 * slots already passed at later blocks. readFrames follows the play range and the loop,
 * renderFrames runs straight on, and both cut the output into chunks that stay inside one block.
 * renderChunk interpolates a chunk from the block itself or from a zero-padded window where guard
 * frames are not ready. Around a loop point the frames come from a small junction block gathered
 * from both sides of the jump. The slots must follow the walk's order, since a streaming read
 * takes its block from the front.
 */
#include "engine/samples/SampleStream.h"

#include "engine/samples/Interpolation.h"
#include "engine/samples/PlaybackOptions.h"
#include "engine/samples/SamplePreload.h"
#include "engine/samples/StreamedSample.h"
#include "engine/samples/StreamingEngine.h"
#include "utils/render/ScratchArena.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <thread>

namespace zeq
{

namespace
{
// Frames of the edge window per channel: the frames a run near one end reads, with room around.
constexpr int64_t windowFrames = 24;
// Zero frames kept on either side of the copied range, so that at most 24 - 4 = 20 frames are
// copied into the window.
constexpr int64_t windowPad = 2;

// One step of the polling waits. They are entered only when the caller passed waitForData or
// waitForPreload, so other calls do not sleep here.
void pause() noexcept
{
    std::this_thread::sleep_for(std::chrono::microseconds(100));
}

bool isWhole(double v) noexcept
{
    return v == std::floor(v);
}

// The smallest of the remaining frames and the counts that take part (none that is negative or
// no number).
double smallest(double remaining, double a, double b = -1.0) noexcept
{
    double n = remaining;
    // The comparison is false for NaN as well, so a 0/0 bound drops out. An infinite bound takes
    // part but loses to the remaining frames: at speed 0 inside a loop the bounds are x/0, and the
    // chunk fills the rest of the request.
    if (a >= 0.0)
        n = std::min(n, a);
    if (b >= 0.0)
        n = std::min(n, b);
    return n;
}

// A count near a loop point: one that is not positive gives an empty chunk, after which the
// position wraps.
double zoneCount(double remaining, double bound) noexcept
{
    return bound > 0.0 ? std::min(remaining, bound) : 0.0;
}

// The frame indexes the interpolation reads for positions lo..hi.
void readRange(double lo, double hi, int mode, int64_t& first, int64_t& last) noexcept
{
    // For the single position 7.3, nearest reads frame 7, linear 7 to 8, and the default case 6 to
    // 9. The default case sets the guard need: one frame before the block and two after the last
    // position.
    switch (mode)
    {
    case interpolationNearest:
        first = (int64_t)std::floor(lo + 0.5);
        last = (int64_t)std::floor(hi + 0.5);
        break;
    case interpolationLinear:
        first = (int64_t)std::floor(lo);
        last = (int64_t)std::floor(hi) + 1;
        break;
    default:
        first = (int64_t)std::floor(lo) - 1;
        last = (int64_t)std::floor(hi) + 2;
        break;
    }
}

// The channel pointers of planar frames as the interpolation takes them.
template <typename T> const T** channelsOf(const void* pointers) noexcept
{
    return reinterpret_cast<const T**>(const_cast<void*>(pointers));
}

size_t round16(size_t bytes) noexcept
{
    // 16 stays 16, 17 becomes 32.
    return (bytes + 15) & ~size_t{15};
}
} // namespace

uint32_t SampleStream::bufferBlockCount(const StreamedSample& s, int preset) noexcept
{
    // A block length of 0 counts as 1, so the division below holds.
    const float length = (float)std::max<uint64_t>(s.blockLength, 1);
    const float blocks = std::ceil(
        SamplePreload::bufferSeconds(preset, s.info.formatCode == sampleFormatFlac) * s.sampleRate / length);
    // Half a second at 48000 Hz in blocks of 8192 frames is 2.93, so 3 blocks. The upper limit
    // keeps the cast to 32 bits in range, and a result that is not finite falls back to one block.
    return std::isfinite(blocks) && blocks > 1.0f ? (uint32_t)std::min(blocks, 1.0e9f) : 1u;
}

BlockWalk SampleStream::walk() const noexcept
{
    // The walk is made anew from the options by both the constructor and fetchBlock. What carries
    // over between calls is the member forward and the start frame of the last slot.
    return voiceReads ? options->voiceReadBlocks(sample->frames, startPosition) : options->playedBlocks();
}

void* SampleStream::allocate(size_t bytes) noexcept
{
    // aligned_alloc wants a size that is a multiple of the alignment, and the minimum of 16 avoids
    // a request for zero bytes.
    bytes = round16(std::max<size_t>(bytes, 16));
    if (arena != nullptr)
        return arena->allocate(bytes);
    return std::aligned_alloc(16, bytes);
}

// A failure on the way does not throw from the checks here: it leaves usable false, and the read
// methods then give silence and count an underrun. The order matters: the ring must exist before
// the head is adopted, and the head before further blocks are requested, because the walk goes on
// from where the head ended.
SampleStream::SampleStream(ScratchArena* scratch, const std::shared_ptr<StreamedSample>& s,
                           const PlaybackOptions* playbackOptions,
                           const std::vector<StreamingRequestPtr>& preload, bool streamOn,
                           bool waitForPreload, bool readsOfVoice, double voiceStart)
    : sample(s), options(playbackOptions), streaming(streamOn), voiceReads(readsOfVoice),
      startPosition(readsOfVoice ? voiceStart : -1.0), engine(StreamingEngine::instance()), arena(scratch),
      blockLength(s != nullptr ? std::max<uint64_t>(s->blockLength, 1) : 1)
{
    if (sample == nullptr || options == nullptr || engine == nullptr || sample->channels == 0)
    {
        usable = false;
        streaming = false;
        return;
    }
    channels = sample->channels;
    is16Bit = sample->wordSize == 16;
    // Playing time of one block at the sample's own rate, used to space the deadlines: 8192 frames
    // at 48000 Hz last about 0.17 s. Without a rate it is 0 and the deadlines fall together.
    blockSeconds = sample->sampleRate > 0.0f ? (double)blockLength / sample->sampleRate : 0.0;

    // Slots for the head, and enough ahead that a loop's junction finds the blocks on both sides
    // of its jump while they are held.
    const size_t heads = preload.size();
    size_t ahead = 0;
    // With one head block at least 3 slots are added, so a stream has 4 or more. Without streaming
    // there are only the head's slots, since no further block will be asked for.
    if (streaming)
        ahead = std::max<size_t>(bufferBlockCount(*sample, engine->getPreset()), heads < 4 ? 4 - heads : 0);
    capacity = heads + ahead;

    const size_t valueBytes = is16Bit ? 2 : 4;
    slots = static_cast<StreamingRequestPtr*>(
        allocate(std::max<size_t>(capacity, 1) * sizeof(StreamingRequestPtr)));
    // allocate gives raw memory, so each slot is constructed in place. The destructor ends the
    // same number of slots, capacity and not count.
    if (slots != nullptr)
        for (size_t i = 0; i < capacity; ++i)
            ::new (static_cast<void*>(slots + i)) StreamingRequestPtr();
    if (arena != nullptr)
    {
        // Five frames with two guard frames before and three after: the ten values per channel
        // that fillJunction writes at indexes -2 to 7.
        if (void* memory = arena->allocate(sizeof(SampleDataBlock)))
            junctionBlock = ::new (memory) SampleDataBlock(nullptr, 5, channels, is16Bit, false, arena);
    }
    else
    {
        try
        {
            junctionBlock = new SampleDataBlock(nullptr, 5, channels, is16Bit, false, nullptr);
        }
        catch (const std::bad_alloc&)
        {
            // A failed allocation becomes null here, so that it meets the same check as the other
            // buffers below.
            junctionBlock = nullptr;
        }
    }
    // One allocation holds the pointer table, rounded to 16 bytes, and then the channels' frames.
    // Two channels of 16 bits with 8-byte pointers take 16 + 2 * 24 * 2 = 112 bytes, with the
    // channels at offsets 16 and 64.
    window = static_cast<void**>(
        allocate(round16(channels * sizeof(void*)) + channels * windowFrames * valueBytes));
    cursors = static_cast<float**>(allocate(channels * sizeof(float*)));
    chunkOutputs = static_cast<float**>(allocate(channels * sizeof(float*)));
    // A capacity of 0 is refused too, because the ring takes its indexes modulo capacity.
    if (slots == nullptr || junctionBlock == nullptr || junctionBlock->data == nullptr || window == nullptr ||
        cursors == nullptr || chunkOutputs == nullptr || capacity == 0)
    {
        usable = false;
        streaming = false;
        return;
    }
    {
        auto* base = reinterpret_cast<std::byte*>(window) + round16(channels * sizeof(void*));
        for (uint64_t c = 0; c < channels; ++c)
            window[c] = base + c * windowFrames * valueBytes;
    }

    // The head's blocks, shared through slots of this stream's own; they are not asked for again.
    // A streaming voice takes them only while they are the blocks of its own walk: one started
    // elsewhere than the head (a start offset, a start past the loop) asks for its own.
    const BlockWalk blocks = walk();
    forward = !blocks.reverse;
    uint64_t frame = blocks.first(blockLength); // the block the next slot is for
    bool more = true;                           // play goes on beyond the blocks held
    const int64_t waitLimit = StreamingEngine::ticks(StreamingEngine::waitLimitSeconds);
    bool slotsLeft = true;
    for (const StreamingRequestPtr& headRequest : preload)
    {
        // The comparison ends the adoption at the first head block that is not the next of the
        // walk. With heads at 0 and 8192 and a walk that begins at 8192, none is taken and the
        // loop further down requests them.
        if (streaming && (!more || headRequest->startFrame != frame))
            break;
        StreamingRequestPtr slot = engine->takeRequestSlot();
        if (slot == nullptr)
        {
            engine->countUnderrun();
            // Also keeps the request loop below from running after the engine has run out of
            // slots.
            slotsLeft = false;
            break;
        }
        if (waitForPreload)
        {
            // The limit starts anew for each head request, so the whole wait can last several
            // times waitLimit.
            const int64_t deadline = StreamingEngine::now() + waitLimit;
            while (headRequest->servedBlock() == nullptr && headRequest->isPending() &&
                   StreamingEngine::now() < deadline)
                pause();
        }
        // A head that has no block yet still passes on its start frame, so the slot keeps its
        // place in the walk.
        slot->adopt(headRequest->servedBlock() != nullptr ? headRequest->block : nullptr,
                    headRequest->startFrame);
        pushBack(std::move(slot));
        if (streaming)
            more = blocks.next(frame, blockLength, forward);
    }

    if (!streaming)
        return;
    // The id must exist before the first request, because request passes it along.
    streamId = engine->registerStream(sample);
    const int64_t start = StreamingEngine::now();
    while (count < capacity && slotsLeft && more)
    {
        StreamingRequestPtr slot = engine->takeRequestSlot();
        if (slot == nullptr)
        {
            engine->countUnderrun();
            break;
        }
        // The count includes the adopted heads: the slot at index 2 is due two block lengths after
        // the start, when play at normal speed gets there.
        slot->deadline = start + StreamingEngine::ticks((double)count * blockSeconds);
        request(*slot, frame);
        pushBack(std::move(slot));
        more = blocks.next(frame, blockLength, forward);
    }
}

SampleStream::~SampleStream()
{
    // The sample goes to the streaming thread with the stream's unregistration, so that none of
    // its memory is freed here.
    if (engine != nullptr)
        engine->unregisterStream(streaming ? streamId : 0, StreamingEngine::now(), std::move(sample));
    // The sample has been moved away above, so nothing from here on may use it. In arena memory
    // only the destructor is run, as the bytes belong to the arena.
    if (junctionBlock != nullptr)
    {
        if (arena != nullptr)
            junctionBlock->~SampleDataBlock();
        else
            delete junctionBlock;
    }
    if (slots != nullptr)
    {
        // Must come before the memory is freed below: the slots hold references that would
        // otherwise never be given up.
        for (size_t i = 0; i < capacity; ++i)
            slots[i].~StreamingRequestPtr();
    }
    if (arena == nullptr)
    {
        std::free(slots);
        std::free(window);
        std::free(cursors);
        std::free(chunkOutputs);
    }
}

// Adds a slot at the back. In a full ring the front slot is dropped first, so the order stays and
// count never goes above capacity.
void SampleStream::pushBack(StreamingRequestPtr slot) noexcept
{
    if (count == capacity)
        popFront();
    slots[(head + count) % capacity] = std::move(slot);
    ++count;
}

// Needs at least one slot in the ring; both callers make sure of that before the call.
StreamingRequestPtr SampleStream::popFront() noexcept
{
    StreamingRequestPtr taken = std::move(slots[head]);
    head = (head + 1) % capacity;
    --count;
    return taken;
}

void SampleStream::request(StreamingRequest& slot, uint64_t frame)
{
    if (!sample->requestBlock(&slot, frame, streamId))
    {
        // A refused request still records its frame, since fetchBlock finds the next block from
        // the start frame of the last slot.
        slot.startFrame = frame;
        slot.fail();
    }
}

// Finds a block by its start frame among the slots that have been served; one still pending counts
// as not held. The start must be a multiple of the block length, as the callers compute it.
const SampleDataBlock* SampleStream::findHeld(uint64_t blockStart) const noexcept
{
    if (count == 0)
        return nullptr;
    // Slots that run forward from the front find the block at once.
    const uint64_t frontStart = at(0)->startFrame;
    if (blockStart >= frontStart)
    {
        // With the front at 0 and blocks of 8192, start 16384 gives index 2. After a loop jump or
        // in reverse that slot holds another block, and the search below goes through the ring.
        const uint64_t index = (blockStart - frontStart) / blockLength;
        if (index < count)
            if (const SampleDataBlock* block = at(index)->servedBlock())
                if (block->startFrame == blockStart)
                    return block;
    }
    for (size_t i = 0; i < count; ++i)
        if (const SampleDataBlock* block = at(i)->servedBlock())
            if (block->startFrame == blockStart)
                return block;
    return nullptr;
}

// Lets the offline waits give up early: once no request is open, no further block can arrive and
// waiting on would gain nothing.
bool SampleStream::anyPending() const noexcept
{
    for (size_t i = 0; i < count; ++i)
        if (at(i)->isPending())
            return true;
    return false;
}

// Returns the block that holds the frame, or null if it is not there in time. While streaming this
// changes the ring: blocks in front of the wanted one count as played and their slots are reused,
// so calls must come in the order of the walk.
const SampleDataBlock* SampleStream::fetchBlock(uint64_t frame, bool waitForData)
{
    if (!usable || count == 0)
        return nullptr;
    // Frame 20000 in blocks of 8192 belongs to the block that starts at 16384.
    const uint64_t b = frame / blockLength * blockLength;
    // Without streaming the slots are never reused, so any held block can be read in any order and
    // nothing is waited for.
    if (!streaming)
        return findHeld(b);

    const int64_t deadline =
        StreamingEngine::now() + StreamingEngine::ticks(StreamingEngine::waitLimitSeconds);
    const BlockWalk blocks = walk();
    for (;;)
    {
        // Slots of blocks that have been played are aimed at the blocks after the last one. One
        // turn of the buffer at most: a block not among them is not held.
        size_t ahead = count;
        for (size_t turns = 0; turns < count; ++turns)
        {
            const SampleDataBlock* block = front()->servedBlock();
            // A front slot without a block stops the turn: it is still awaited, and passing over
            // it would break the order.
            if (block == nullptr || block->startFrame == b)
                break;
            StreamingRequestPtr taken = popFront();
            // With a single slot the ring is empty after the pop, so the walk continues from the
            // taken slot itself.
            uint64_t next = count > 0 ? back()->startFrame : taken->startFrame;
            const bool hasNext = blocks.next(next, blockLength, forward);
            // When the ring holds a whole loop, the block after the last one is the one just
            // taken. With slots at 0 and 8192 and a loop over both, block 0 moves to the back with
            // its data and is not requested again.
            if (!(hasNext && next == taken->startFrame))
            {
                if (hasNext)
                {
                    // Slots reused in the same call get deadlines one block apart: with four slots
                    // the first is due after four blocks, the second after five.
                    taken->deadline =
                        StreamingEngine::now() + StreamingEngine::ticks((double)ahead * blockSeconds);
                    ++ahead;
                    request(*taken, next);
                }
                else
                {
                    // Nothing follows: the block goes to the streaming thread with the slot.
                    if (taken->oldBlock != nullptr)
                        engine->postBlockRelease(taken->oldBlock, false);
                    taken->oldBlock = std::move(taken->block);
                    taken->clearAnswer();
                    taken->startFrame = next;
                }
            }
            pushBack(std::move(taken));
        }

        StreamingRequest& first = *front();
        if (const SampleDataBlock* block = first.servedBlock())
        {
            // The turn ended without finding the block. The caller treats null as an underrun.
            if (block->startFrame != b)
                return nullptr;
            // Offline, the following block is awaited as well, so that its frames can reach this
            // block's guards. If the time runs out the front block is returned all the same.
            if (waitForData && count > 1)
            {
                const StreamingRequest& second = *at(1);
                while (second.isPending() && StreamingEngine::now() < deadline)
                    pause();
            }
            return block;
        }
        // A request that is no longer pending and has no block ends the wait at once, without
        // using up the deadline.
        if (!waitForData || !first.isPending() || StreamingEngine::now() >= deadline)
            return nullptr;
        pause();
    }
}

// Copies ten source frames to the junction's indexes -2 to 7. Frames outside the sample become
// zero. Returns false as soon as a frame is neither in a held block nor in reach of one's guards;
// the caller may then try again from the first frame, as the block is marked filled only after the
// last.
bool SampleStream::fillJunction(const int64_t (&sources)[10], int64_t firstFrame)
{
    const int64_t total = (int64_t)sample->frames;
    const size_t valueBytes = is16Bit ? 2 : 4;
    for (int64_t k = 0; k < 10; ++k)
    {
        const int64_t f = sources[k];
        const SampleDataBlock* from = nullptr;
        int64_t index = 0;
        bool zero = f < 0 || f >= total;
        if (!zero)
        {
            if (const SampleDataBlock* block = findHeld((uint64_t)f / blockLength * blockLength))
                if (block->holds((uint64_t)f))
                {
                    from = block;
                    index = f - (int64_t)block->startFrame;
                }
        }
        if (!zero && from == nullptr)
        {
            // Next to a held block: its guard frames, zero until linking has filled them.
            bool covered = false;
            for (size_t i = 0; i < count && !covered; ++i)
            {
                const SampleDataBlock* block = at(i)->servedBlock();
                if (block == nullptr)
                    continue;
                const int64_t start = (int64_t)block->startFrame;
                const int64_t end = start + (int64_t)block->frames;
                // Guards reach two frames before a block and three after it. For a block of frames
                // 8192 to 16383, frame 8191 is index -1 and frame 16384 is index 8192.
                if (f >= start - 2 && f < start)
                {
                    covered = true;
                    if (block->isHeadFilled())
                    {
                        from = block;
                        index = f - start;
                    }
                }
                else if (f >= end && f < end + 3)
                {
                    covered = true;
                    if (block->isTailFilled())
                    {
                        from = block;
                        index = f - start;
                    }
                }
            }
            if (!covered)
                return false;
            // Covered by a guard that is not linked yet: the frame becomes silence and does not
            // count as missing, so it causes no further wait.
            zero = from == nullptr;
        }
        for (uint64_t c = 0; c < channels; ++c)
        {
            void* to = junctionBlock->valueAddress(k - 2, c);
            if (zero)
                std::memset(to, 0, valueBytes);
            else
                std::memcpy(to, from->valueAddress(index, c), valueBytes);
        }
    }
    // A loop start below 3 makes firstFrame negative, which the unsigned field cannot hold.
    // readFrames works out its positions in the junction from the loop points and does not use
    // this value.
    junctionBlock->startFrame = firstFrame > 0 ? (uint64_t)firstFrame : 0;
    junctionBlock->frames = 5;
    junctionBlock->setFilled(true, true);
    return true;
}

// Returns the junction block for a loop point, or null if its frames are not held in time. atEnd
// matters for an alternating loop alone, whose two ends need different frames.
const SampleDataBlock* SampleStream::loopJunction(bool waitForData, bool atEnd)
{
    if (!usable)
        return nullptr;
    const int64_t s = options->loop.start;
    const int64_t l = options->loop.end;
    const bool alternating = options->loop.mode == SampleLoop::alternating;
    int64_t sources[10];
    int64_t first = 0;
    if (alternating)
    {
        if (atEnd)
        {
            // With a loop end of 200, indexes -2 to 2 hold frames 195 to 199 and indexes 3 to 7
            // hold 199 down to 195.
            for (int64_t k = 0; k < 5; ++k)
            {
                sources[k] = l - 5 + k;     // k = -2 .. 2
                sources[5 + k] = l - 1 - k; // the last frame repeated, then back
            }
            first = l - 3;
        }
        else
        {
            // With a loop start of 100, indexes 3 to 7 hold frames 100 to 104 and indexes 2 down
            // to -2 hold 101 to 105.
            for (int64_t k = 0; k < 5; ++k)
            {
                sources[5 + k] = s + k;     // k = 3 .. 7
                sources[4 - k] = s + 1 + k; // k = 2 .. -2, mirrored around S
            }
            first = s - 3;
        }
    }
    else
    {
        // Both ends of a forward loop read the same ten frames, so one filling is kept. An
        // alternating loop shares the one block between its two ends and must refill it at each
        // call, which replaces what an earlier call returned.
        if (junctionBuilt)
            return junctionBlock;
        // With a loop from 100 to 200, indexes -2 to 7 hold 195 to 199 and then 100 to 104, so
        // interpolation runs across the jump as if the frames were neighbours.
        for (int64_t k = 0; k < 5; ++k)
        {
            sources[k] = l - 5 + k;
            sources[5 + k] = s + k;
        }
        first = l - 3;
    }
    const int64_t deadline =
        StreamingEngine::now() + StreamingEngine::ticks(StreamingEngine::waitLimitSeconds);
    while (!fillJunction(sources, first))
    {
        if (!waitForData || !anyPending() || StreamingEngine::now() >= deadline)
            return nullptr;
        pause();
    }
    if (!alternating)
        junctionBuilt = true;
    return junctionBlock;
}

// Interpolates straight from the block's memory. The caller must have made sure that the frames
// read lie in the block or in guards that are filled, as renderChunk does with kind. The cursors
// stay at the start of the request, and offset gives the place to write.
void SampleStream::renderDirect(const SampleDataBlock& block, double relative, uint32_t n, double speed,
                                int mode, size_t offset)
{
    for (uint64_t c = 0; c < channels; ++c)
        chunkOutputs[c] = cursors[c] + offset;
    double p = relative;
    const uint32_t ch = (uint32_t)channels;
    if (block.interleaved)
    {
        if (block.is16Bit)
            interpolateFrames(static_cast<const short*>(block.frameData()), p, speed, n, chunkOutputs, ch,
                              mode);
        else
            interpolateFrames(static_cast<const float*>(block.frameData()), p, speed, n, chunkOutputs, ch,
                              mode);
    }
    else
    {
        if (block.is16Bit)
            interpolateChannels(channelsOf<short>(block.frameData()), p, speed, n, chunkOutputs, ch, mode);
        else
            interpolateChannels(channelsOf<float>(block.frameData()), p, speed, n, chunkOutputs, ch, mode);
    }
}

// Renders a run whose reads touch a guard that is not filled: the readable frames are copied into
// a zeroed window and the others stay silent. With 8192 frames, the default mode, position 8190.5,
// speed 1 and n = 2, the reads are 8189 to 8193; they go to window indexes 2 to 6 and the position
// becomes 3.5.
void SampleStream::renderWindow(const SampleDataBlock& block, double relative, uint32_t n, double speed,
                                int mode, size_t offset, bool headFilled, bool tailFilled)
{
    const double last = relative + (double)(n - 1) * speed;
    int64_t first = 0;
    int64_t final = 0;
    // At negative speed the last position is the lower one, so the two are put in order first.
    readRange(std::min(relative, last), std::max(relative, last), mode, first, final);
    const int64_t frames = (int64_t)block.frames;
    first = std::max<int64_t>(first, -2);
    final = std::min<int64_t>(final, frames + 2);
    const size_t valueBytes = is16Bit ? 2 : 4;
    // A range wholly outside the guards, or one of more than 20 frames, does not fit the window
    // and comes out as silence.
    if (final < first || final - first + 1 + 2 * windowPad > windowFrames)
    {
        for (uint64_t c = 0; c < channels; ++c)
            std::fill(cursors[c] + offset, cursors[c] + offset + n, 0.0f);
        return;
    }
    for (uint64_t c = 0; c < channels; ++c)
    {
        auto* to = static_cast<std::byte*>(window[c]);
        std::memset(to, 0, (size_t)windowFrames * valueBytes);
        for (int64_t i = first; i <= final; ++i)
        {
            const bool readable =
                (i >= 0 && i < frames) || (i < 0 && headFilled) || (i >= frames && tailFilled);
            if (readable)
                std::memcpy(to + (size_t)(i - first + windowPad) * valueBytes, block.valueAddress(i, c),
                            valueBytes);
        }
    }
    for (uint64_t c = 0; c < channels; ++c)
        chunkOutputs[c] = cursors[c] + offset;
    double p = relative - (double)first + (double)windowPad;
    if (is16Bit)
        interpolateChannels(channelsOf<short>(window), p, speed, n, chunkOutputs, (uint32_t)channels, mode);
    else
        interpolateChannels(channelsOf<float>(window), p, speed, n, chunkOutputs, (uint32_t)channels, mode);
}

void SampleStream::renderChunk(const SampleDataBlock& block, double relative, uint32_t n, double speed,
                               int mode, size_t offset)
{
    if (n == 0)
        return;
    // The guards are read only once linking has published them; until then the frames that
    // would read them come from the window.
    const bool headFilled = block.isHeadFilled();
    const bool tailFilled = block.isTailFilled();
    const int64_t frames = (int64_t)block.frames;
    // Tells which missing guard a position would read: 1 for the head, 2 for the tail, 3 for both,
    // 0 for none.
    const auto kind = [&](double p)
    {
        int64_t first = 0;
        int64_t final = 0;
        readRange(p, p, mode, first, final);
        return (first < 0 && !headFilled ? 1 : 0) | (final >= frames && !tailFilled ? 2 : 0);
    };
    const double last = relative + (double)(n - 1) * speed;
    // Testing the two ends is enough: the positions move in one direction, so the reads between
    // them stay within the same limits.
    if (kind(relative) == 0 && kind(last) == 0)
    {
        renderDirect(block, relative, n, speed, mode, offset);
        return;
    }
    uint32_t k = 0;
    // Splits the chunk into runs of one kind. With 8192 frames, an unfilled tail, linear mode and
    // three frames from 8189.5 at speed 1, the first two are rendered directly and the third,
    // which reads frame 8192, goes through the window.
    while (k < n)
    {
        const int which = kind(relative + (double)k * speed);
        uint32_t j = k + 1;
        while (j < n && kind(relative + (double)j * speed) == which)
            ++j;
        if (which == 0)
            renderDirect(block, relative + (double)k * speed, j - k, speed, mode, offset + k);
        else
            renderWindow(block, relative + (double)k * speed, j - k, speed, mode, offset + k, headFilled,
                         tailFilled);
        k = j;
    }
}

// Brings a position that has left the loop back inside; an alternating loop also turns the speed
// round. It relies on a loop end above the loop start. A position still inside is left alone, so
// it can be called after each chunk.
void SampleStream::wrapPosition(double& position, double& speed, bool waitForData, bool afterJunctionChunk)
{
    const double s = options->loop.start;
    const double l = options->loop.end;
    const double length = l - s;
    const bool alternating = options->loop.mode == SampleLoop::alternating;
    bool wrapped = false;
    if (speed >= 0.0)
    {
        if (position >= l)
        {
            wrapped = true;
            if (alternating)
            {
                // With a loop end of 200, position 200 at speed 1 becomes 199 at speed -1: the
                // last frame is played twice, as the junction has it.
                position = l - (position - l) - speed;
                speed = -speed;
            }
            else
            {
                // The junction is filled while the blocks at the loop's end are still held.
                if (afterJunctionChunk)
                    loopJunction(waitForData, true);
                // A large overshoot is folded in one step, which bounds the number of turns of the
                // subtraction below.
                if (position - l > 64.0 * length)
                    position = s + std::fmod(position - s, length);
                while (position >= l)
                    position -= length;
            }
        }
    }
    else if (position < s)
    {
        wrapped = true;
        if (alternating)
        {
            position = s - position + s - speed;
            speed = -speed;
        }
        else
        {
            // An exact multiple of the length gives the loop end itself, which lies outside the
            // loop; the folding at the end of the method turns it into the loop start.
            if (s - position > 64.0 * length)
                position = l - std::fmod(s - position, length);
            while (position < s)
                position += length;
        }
    }
    if (!wrapped)
        return;
    // From now on readFrames uses the junction at both loop points. On the first pass the frames
    // before the loop start are the true neighbours, so a forward voice must not read the junction
    // there.
    looped = true;
    if (position >= s && position < l)
        return;
    // A step longer than the loop: folded back inside it, back and forth.
    const double period = alternating ? 2.0 * length : length;
    // An alternating loop repeats after two lengths. In a loop of ten frames, 13 frames past the
    // start folds to 20 - 13 = 7 with the speed reversed.
    double q = std::fmod(position - s, period);
    if (q < 0.0)
        q += period;
    if (alternating && q >= length)
    {
        q = period - q;
        speed = -speed;
    }
    // Rounding, or a fold that gives exactly one length, could land on the loop end, which is no
    // longer inside; the limit is the largest value below it.
    position = std::min(s + q, std::nextafter(l, s));
}

// Renders along a straight line, without regard to play range or loop points. Returns the frames
// rendered and fills the rest with zeros; position moves on by the rendered frames only.
uint32_t SampleStream::renderFrames(float* const* outputs, double& position, uint32_t frames, double speed,
                                    bool waitForData, int interpolationMode)
{
    if (frames == 0 || outputs == nullptr)
        return 0;
    uint32_t written = 0;
    // Ends the call early. Missing data counts as an underrun, while the end of the sample or an
    // unusable position does not.
    const auto stop = [&](bool underrun)
    {
        if (underrun && engine != nullptr)
            engine->countUnderrun();
        for (uint64_t c = 0; c < channels; ++c)
            std::fill(outputs[c] + written, outputs[c] + frames, 0.0f);
        return written;
    };
    const uint64_t total = usable ? sample->frames : 0;
    // The negated comparison rejects negative positions, and the upper limit keeps the later casts
    // to 64-bit integers in range.
    if (total == 0 || !std::isfinite(position) || !std::isfinite(speed) || !(position >= 0.0) ||
        position >= 9.0e18)
        return stop(!usable);
    for (uint64_t c = 0; c < channels; ++c)
        cursors[c] = outputs[c];

    // One deadline covers the guard waits of the whole call, whereas fetchBlock takes a new one
    // each time.
    const int64_t deadline =
        StreamingEngine::now() + StreamingEngine::ticks(StreamingEngine::waitLimitSeconds);
    while (written < frames)
    {
        const double p = position;
        const double remaining = frames - written;
        // A reverse voice may start on the frame after the last one, in the last block's guard.
        const uint64_t frame = std::min<uint64_t>((uint64_t)std::floor(p), total - 1);
        const SampleDataBlock* block = fetchBlock(frame, waitForData);
        if (block == nullptr)
            return stop(true);
        if (block->frames == 0 || !block->holds(frame))
            return stop(false);
        const double begin = (double)block->startFrame;
        double n = remaining;
        // Frames until the position leaves the block. From 8190.5 at speed 1 in 8192 frames,
        // ceil(1.5) = 2. In reverse the block's first frame still belongs to it: from 2.5 at speed
        // -1, floor(2.5) + 1 = 3.
        if (speed > 0.0)
            n = std::ceil((begin + (double)block->frames - p) / speed);
        else if (speed < 0.0)
            n = std::floor((begin - p) / speed) + 1.0;
        // At least one frame, so the loop moves on even from the guard behind the last frame,
        // where the forward count is 0.
        const uint32_t chunk = (uint32_t)std::clamp(n, 1.0, remaining);
        const double relative = p - begin;
        if (waitForData)
        {
            // Offline, the frames beside the block are awaited from the neighbour the walk asked for.
            int64_t first = 0;
            int64_t last = 0;
            const double end = relative + (double)(chunk - 1) * speed;
            readRange(std::min(relative, end), std::max(relative, end), interpolationMode, first, last);
            // The test for pending requests ends the wait at the edges of the sample, where no
            // neighbour may come to fill the guard.
            while (((first < 0 && !block->isHeadFilled()) ||
                    (last >= (int64_t)block->frames && !block->isTailFilled())) &&
                   anyPending() && StreamingEngine::now() < deadline)
                pause();
        }
        renderChunk(*block, relative, chunk, speed, interpolationMode, written);
        written += chunk;
        // Computed from the chunk's start, so rounding errors do not add up frame by frame.
        position = p + (double)chunk * speed;
    }
    return written;
}

// Renders within the play range or loop and returns the frames written. Position and speed are
// both updated, since an alternating loop reverses the speed. At the regular end the rest of the
// outputs is left untouched; on an underrun it is filled with zeros.
uint32_t SampleStream::readFrames(float* const* outputs, double& position, uint32_t frames, double& speed,
                                  bool waitForData, int interpolationMode)
{
    if (frames == 0 || outputs == nullptr || !usable)
    {
        if (frames != 0 && outputs != nullptr)
            for (uint64_t c = 0; c < channels; ++c)
                std::fill(outputs[c], outputs[c] + frames, 0.0f);
        if (engine != nullptr && frames != 0)
            engine->countUnderrun();
        return 0;
    }
    if (!std::isfinite(position) || !std::isfinite(speed))
        return 0;
    for (uint64_t c = 0; c < channels; ++c)
        cursors[c] = outputs[c];

    uint32_t written = 0;
    // The frames already rendered before the gap stay valid and are still returned as the count.
    const auto underrun = [&]
    {
        engine->countUnderrun();
        for (uint64_t c = 0; c < channels; ++c)
            std::fill(cursors[c] + written, cursors[c] + frames, 0.0f);
        return written;
    };

    const PlaybackOptions& o = *options;
    const bool loopOn = o.loopIsPlayed();
    const double s = o.loop.start;
    const double l = o.loop.end;
    const double startFrame = o.start;
    const double stopFrame = o.end;
    while (written < frames)
    {
        const double remaining = frames - written;
        const double p = position;
        const SampleDataBlock* block = nullptr;
        double relative = 0.0;
        double n = 0.0;
        bool junctionChunk = false;
        // Block bounds: ceil to the block's end, or floor to its start plus one in reverse.
        const auto blockBound = [&](const SampleDataBlock& b)
        {
            return speed >= 0.0 ? std::ceil(((double)b.startFrame + (double)b.frames - p) / speed)
                                : std::floor(((double)b.startFrame - p) / speed) + 1.0;
        };
        // Gives 1 with block and relative set, 0 at the end of the data, and -1 when the block is
        // not there or the position is negative. The callers turn -1 into an underrun and 0 into a
        // normal end.
        const auto fetch = [&]() -> int
        {
            if (p < 0.0)
                return -1;
            if (p >= 9.0e18)
                return 0;
            block = fetchBlock((uint64_t)std::floor(p), waitForData);
            if (block == nullptr)
                return -1;
            // No frames there: the end of the data.
            if (block->frames == 0 || !block->holds((uint64_t)std::floor(p)))
                return 0;
            relative = p - (double)block->startFrame;
            return 1;
        };

        if (!loopOn)
        {
            // The bounds below divide by the speed, and a standing position would never reach the
            // end of the range.
            if (speed == 0.0)
                return written;
            // The end is exclusive and the start inclusive. From 7.5 to an end of 10 at speed 1
            // there are 3 frames; from 3 down to a start of 0 at speed -1 there are 4.
            const double d =
                speed > 0.0 ? std::ceil((stopFrame - p) / speed) : std::floor((startFrame - p) / speed) + 1.0;
            if (d < 1.0)
                return written;
            const int got = fetch();
            if (got < 0)
                return underrun();
            if (got == 0)
                return written;
            n = smallest(remaining, d, blockBound(*block));
        }
        else if (isWhole(speed) && isWhole(p))
        {
            const int got = fetch();
            if (got < 0)
                return underrun();
            if (got == 0)
                return written;
            const double loopBound =
                speed >= 0.0 ? std::ceil((l - p) / speed) : std::floor((s - p) / speed) + 1.0;
            n = smallest(remaining, loopBound, blockBound(*block));
        }
        else if ((looped || speed >= 0.0) && p >= l - 3.0 && (speed >= 0.0 || p < l))
        {
            block = loopJunction(waitForData, true);
            if (block == nullptr)
                return underrun();
            junctionChunk = true;
            relative = p - l + 3.0;
            n = zoneCount(remaining, speed >= 0.0 ? std::ceil((l - p) / speed)
                                                  : std::floor((l - 3.0 - p) / speed) + 1.0);
        }
        else if ((looped || speed < 0.0) && p < s + 2.0 && (speed < 0.0 || p >= s))
        {
            block = loopJunction(waitForData, false);
            if (block == nullptr)
                return underrun();
            junctionChunk = true;
            relative = p - s + 3.0;
            n = zoneCount(remaining, speed >= 0.0 ? std::ceil((s + 2.0 - p) / speed)
                                                  : std::floor((s - p) / speed) + 1.0);
        }
        else
        {
            const int got = fetch();
            if (got < 0)
                return underrun();
            if (got == 0)
                return written;
            // Stops short of the junction zones. Below the end minus 3 the widest mode reads up to
            // the end minus 2, and from the start plus 2 it reads back to the start plus 1, so no
            // read crosses a loop point that is passed over.
            const double loopBound =
                speed >= 0.0 ? std::ceil((l - 3.0 - p) / speed) : std::floor((s + 2.0 - p) / speed) + 1.0;
            n = smallest(remaining, loopBound, blockBound(*block));
        }

        // A bound can be zero or negative when the position already lies past it, and a negative
        // value must not reach the unsigned cast.
        const uint32_t chunk = (uint32_t)std::max(0.0, std::min(n, remaining));
        if (chunk > 0)
        {
            renderChunk(*block, relative, chunk, speed, interpolationMode, written);
            written += chunk;
            position = p + (double)chunk * speed;
        }
        else if (!loopOn)
            return written;
        // Runs after empty chunks too: in a loop this is what moves a position at or past the loop
        // point, so that the next turn can render again.
        if (loopOn)
            wrapPosition(position, speed, waitForData, junctionChunk);
    }
    return written;
}

} // namespace zeq
