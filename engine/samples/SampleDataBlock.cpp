/*
 * Holds a run of sample frames in a single piece of memory, with room for two guard frames before
 * them and three after, so that code can read a little past either edge. The constructor lays out
 * the memory, load fills it from a reader, and linkNext then copies the touching edges of two
 * neighbouring blocks into each other's guards. load clears the guards, so linking has to follow
 * it. The two filled flags tell whether a guard has its final content and keep linkNext from
 * overwriting it.
 */
#include "engine/samples/SampleDataBlock.h"

#include "engine/samples/SampleReader.h"
#include "engine/samples/StreamedSample.h"
#include "utils/render/ScratchArena.h"
#include "utils/vector/Vector.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

namespace zeq
{

namespace
{
// Rounds up to a multiple of 16: 20 becomes 32, and 32 stays.
constexpr size_t round16(size_t bytes) noexcept
{
    return (bytes + 15) & ~size_t{15};
}

// Room before and after the frames of one buffer holding the given number of channels: two and
// three frames of 4-byte values, whatever the value size.
constexpr size_t headRoom(uint64_t channels) noexcept
{
    // Rounding keeps the first frame a multiple of 16 bytes from the start of the room: mono needs
    // 8 bytes and gets 16.
    return round16(2 * (size_t)channels * 4);
}
constexpr size_t tailRoom(uint64_t channels) noexcept
{
    return round16(3 * (size_t)channels * 4);
}

// The count is in values, not frames, so interleaved callers multiply by the channels.
void clearValues(bool is16Bit, uint32_t count, void* at) noexcept
{
    if (is16Bit)
        vecClear16(count, static_cast<int16_t*>(at));
    else
        vecClear(count, static_cast<float*>(at));
}

void copyValues(bool is16Bit, uint32_t count, const void* from, void* to) noexcept
{
    if (is16Bit)
        vecCopyAlt(count, static_cast<const int16_t*>(from), static_cast<int16_t*>(to));
    else
        vecCopy(count, static_cast<const float*>(from), static_cast<float*>(to));
}
} // namespace

SampleDataBlock::SampleDataBlock(const std::shared_ptr<StreamedSample>& s, uint64_t frameRoom,
                                 uint64_t channelCount, bool sixteenBit, bool isInterleaved,
                                 ScratchArena* arena)
    : sample(s), channels(channelCount), is16Bit(sixteenBit), ownsMemory(arena == nullptr),
      interleaved(isInterleaved), lastUse(juce::Time::getHighResolutionTicks()), capacity(frameRoom)
{
    const size_t value = valueSize();
    // For 100 stereo frames of 16 bits, interleaved memory takes 16 + 400 + 32 = 448 bytes. Split
    // channels take a pointer table and 16 + 208 + 16 = 240 bytes per channel.
    size_t total = 0;
    if (interleaved)
        total = headRoom(channels) + round16((size_t)capacity * channels * value) + tailRoom(channels);
    else
        total = round16((size_t)channels * sizeof(void*)) +
                (size_t)channels * (headRoom(1) + round16((size_t)capacity * value) + tailRoom(1));
    total = std::max<size_t>(total, 16);

    std::byte* base = nullptr;
    if (arena != nullptr)
        base = static_cast<std::byte*>(arena->allocate(total));
    else
    {
        // The size must be a multiple of the alignment, which holds because every part of the
        // total is rounded to 16.
        base = static_cast<std::byte*>(std::aligned_alloc(16, total));
        if (base == nullptr)
            throw std::bad_alloc();
        // Remembered only for heap memory, since the destructor frees this pointer; arena memory
        // belongs to the arena.
        memory = base;
    }
    // Only an arena can get here with null. The block then has no data, which load, clearGuards
    // and linkNext check for.
    if (base == nullptr)
        return;

    if (interleaved)
        data = base + headRoom(channels);
    else
    {
        // The block starts with one pointer per channel, each aimed past that channel's head room
        // at its frame 0, so readers can be handed the table directly.
        auto** pointers = reinterpret_cast<void**>(base);
        std::byte* at = base + round16((size_t)channels * sizeof(void*));
        for (uint64_t c = 0; c < channels; ++c)
        {
            pointers[c] = at + headRoom(1);
            at += headRoom(1) + round16((size_t)capacity * value) + tailRoom(1);
        }
        data = pointers;
    }
    clearGuards();
}

SampleDataBlock::~SampleDataBlock()
{
    std::free(memory);
}

// The index is signed so that -2 and -1 reach the head guard. All factors are made signed too, as
// an unsigned one would wrap a negative index: frame -2, channel 1 of 16-bit stereo lies 6 bytes
// before the data.
void* SampleDataBlock::valueAddress(int64_t index, uint64_t channel) const noexcept
{
    const int64_t value = (int64_t)valueSize();
    if (interleaved)
        return static_cast<std::byte*>(data) + (index * (int64_t)channels + (int64_t)channel) * value;
    return static_cast<std::byte*>(static_cast<void* const*>(data)[channel]) + index * value;
}

void SampleDataBlock::clearGuards() noexcept
{
    if (data == nullptr)
        return;
    if (interleaved)
    {
        clearValues(is16Bit, (uint32_t)(2 * channels), valueAddress(-2, 0));
        // The tail guard begins right after the frames held, not after the capacity, so it moves
        // with the frame count and must be cleared again whenever that changes.
        clearValues(is16Bit, (uint32_t)(3 * channels), valueAddress((int64_t)frames, 0));
    }
    else
        for (uint64_t c = 0; c < channels; ++c)
        {
            clearValues(is16Bit, 2, valueAddress(-2, c));
            clearValues(is16Bit, 3, valueAddress((int64_t)frames, c));
        }
    setFilled(false, false);
}

void SampleDataBlock::setFilled(bool head, bool tail) noexcept
{
    // Release order makes the guard values written before visible to a thread that sees the flag
    // through an acquiring load.
    headFilled.store(head, std::memory_order_release);
    tailFilled.store(tail, std::memory_order_release);
}

void SampleDataBlock::load(SampleReader& reader, uint64_t firstFrame, uint64_t sampleFrames)
{
    // Set before the check for memory, so a block without any still knows its place and reports no
    // frames.
    startFrame = firstFrame;
    frames = 0;
    if (data == nullptr)
        return;
    reader.seek(firstFrame);
    const uint32_t wanted = (uint32_t)std::min<uint64_t>(capacity, UINT32_MAX);
    const uint32_t got = interleaved ? reader.readFrames(data, wanted, nullptr)
                                     : reader.readChannels(static_cast<void**>(data), wanted, nullptr);
    frames = std::min<uint64_t>(got, capacity);
    // Has to wait for the final frame count, which places the tail guard.
    clearGuards();
    // At the outer edges of the sample there is no neighbour to wait for, so the silent guard
    // counts as filled. With 1000 frames, a block that starts at 600 and receives 400 has its tail
    // filled.
    setFilled(firstFrame == 0, firstFrame + frames == sampleFrames);
    if (frames > 0 && firstFrame + frames == sampleFrames)
        continueOwnLoop(reader, sampleFrames);
}

void SampleDataBlock::continueOwnLoop(SampleReader& reader, uint64_t sampleFrames)
{
    if (sample == nullptr)
        return;
    const PlaybackOptions& play = sample->info.playback;
    const SampleLoop& loop = play.loop;
    // Only a loop ending exactly with the sample runs on from its last frame into this guard;
    // others keep the silence.
    if (!play.hasLoop || play.playRelease != 1 || loop.end != sampleFrames || loop.start >= loop.end)
        return;
    const bool forward = loop.mode == SampleLoop::forward;
    if (!forward && loop.mode != SampleLoop::alternating)
        return;
    // A forward loop goes on with its first two frames; an alternating one with its last two,
    // mirrored (the frame before the first one being the zero guard).
    const uint64_t from = forward ? loop.start : sampleFrames >= 2 ? sampleFrames - 2 : 0;
    // An alternating loop in a one-frame sample has just one frame to give. The third guard frame
    // is never read here and stays zero.
    const uint32_t wanted = forward || sampleFrames >= 2 ? 2 : 1;
    reader.seek(from);
    uint32_t got = 0;
    // Reads straight into the tail guard, whose three frames have room for the two wanted.
    if (interleaved)
        got = reader.readFrames(valueAddress((int64_t)frames, 0), wanted, nullptr);
    else
    {
        std::vector<void*> at(channels);
        for (uint64_t c = 0; c < channels; ++c)
            at[c] = valueAddress((int64_t)frames, c);
        got = reader.readChannels(at.data(), wanted, nullptr);
    }
    const size_t value = valueSize();
    for (uint64_t c = 0; c < channels; ++c)
    {
        auto* first = static_cast<std::byte*>(valueAddress((int64_t)frames, c));
        auto* second = static_cast<std::byte*>(valueAddress((int64_t)frames + 1, c));
        if (got < wanted)
        {
            // What the reader did not give stays silent, as the frame of a one-frame loop repeats.
            if (forward && got == 1)
                std::memcpy(second, first, value);
            else
            {
                std::memset(second, 0, value);
                if (got == 0)
                    std::memset(first, 0, value);
            }
        }
        else if (wanted == 2 && !forward)
        {
            // Turns the last two frames around, channel by channel: of 1000 frames, 998 and 999
            // were read and are played as 999, 998. Four bytes hold either value size.
            std::byte kept[4];
            std::memcpy(kept, first, value);
            std::memcpy(first, second, value);
            std::memcpy(second, kept, value);
        }
    }
}

// Expects next to hold the frames that directly follow this block. Blocks of different layout are
// left unlinked, because the copies assume equal value size and channel order.
void SampleDataBlock::linkNext(SampleDataBlock& next) noexcept
{
    if (data == nullptr || next.data == nullptr || channels != next.channels || is16Bit != next.is16Bit ||
        interleaved != next.interleaved)
        return;
    // A tail already filled may hold the end of the sample or its loop continuation and must not
    // be replaced. If next has fewer than three frames, the rest comes from its own tail guard.
    if (!tailFilled.load(std::memory_order_relaxed))
    {
        if (interleaved)
            copyValues(is16Bit, (uint32_t)(3 * channels), next.valueAddress(0, 0),
                       valueAddress((int64_t)frames, 0));
        else
            for (uint64_t c = 0; c < channels; ++c)
                copyValues(is16Bit, 3, next.valueAddress(0, c), valueAddress((int64_t)frames, c));
        tailFilled.store(true, std::memory_order_release);
    }
    // The last two frames go in front of next: of 512 frames, 510 and 511 become its -2 and -1.
    // With a single frame here, the other comes from this block's head guard.
    if (!next.headFilled.load(std::memory_order_relaxed))
    {
        if (interleaved)
            copyValues(is16Bit, (uint32_t)(2 * channels), valueAddress((int64_t)frames - 2, 0),
                       next.valueAddress(-2, 0));
        else
            for (uint64_t c = 0; c < channels; ++c)
                copyValues(is16Bit, 2, valueAddress((int64_t)frames - 2, c), next.valueAddress(-2, c));
        next.headFilled.store(true, std::memory_order_release);
    }
}

double SampleDataBlock::sizeMegabytes() const noexcept
{
    // Counts the frames loaded, not the capacity or the guards: 48000 stereo floats are about
    // 0.37.
    return (double)valueSize() * (double)channels * (double)frames / 1048576.0;
}

uint64_t SampleDataBlock::blockNumber() const noexcept
{
    if (sample == nullptr || sample->blockLength == 0)
        return 0;
    // Whole blocks before this one: with a block length of 512, start frame 1024 gives 2.
    return startFrame / sample->blockLength;
}

double SampleDataBlock::startTimeMs() const noexcept
{
    // Written as a negated comparison so that a NaN rate is caught as well as zero and negative
    // ones.
    if (sample == nullptr || !(sample->sampleRate > 0.0f))
        return 0.0;
    return (double)startFrame * 1000.0 / (double)sample->sampleRate;
}

} // namespace zeq
