/*
 * Gives a voice its own running state for an engine's convolution, placed in the voice's arena.
 * The constructor mirrors the engine's rings, head filters and segments, while the segment copies
 * keep reading the engine's partition spectra, so the engine's segments must outlive the voice.
 * process uses the same ring loop as the engine, and runSegments does the work of worker segments
 * in the calling thread with their delay kept. After restart, inputPrimed stands in for clearing
 * the input ring.
 */
#include "engine/dsp/fft/ConvolutionVoice.h"
#include "engine/dsp/fft/ConvolutionRings.h"

#include "utils/vector/Vector.h"

#include <algorithm>
#include <new>

namespace zeq
{

// The arena allocator, the head filters and the segments all report a full arena as
// std::bad_alloc, which becomes a null result here.
ArenaUniquePtr<ConvolutionVoice> ConvolutionVoice::create(const ConvolutionEngine& engine, ScratchArena& arena)
{
    try
    {
        return makeUniqueIn<ConvolutionVoice>(&arena, engine, arena);
    }
    catch (const std::bad_alloc&)
    {
        return nullptr;
    }
}

ConvolutionVoice::ConvolutionVoice(const ConvolutionEngine& engine, ScratchArena& arena)
    : channels(engine.getChannels()), headLength(engine.getHeadLength()), ringLength(engine.getRingLength()),
      runHead(engine.getZeroPrefix() < engine.getHeadLength() && engine.hasHead()),
      slots(SegmentAllocator<Slot>(&arena)), heads(SegmentAllocator<PlacedPtr<IppFir>>(&arena)),
      inputRing(SegmentAllocator<SegmentVector<float>>(&arena)), outputRing(SegmentAllocator<SegmentVector<float>>(&arena))
{
    const SegmentAllocator<float> floats(&arena);
    inputRing.reserve(channels);
    outputRing.reserve(channels);
    for (std::uint32_t i = 0; i < channels; ++i)
    {
        inputRing.emplace_back(ringLength, 0.0f, floats);
        outputRing.emplace_back(ringLength, 0.0f, floats);
    }
    if (runHead)
    {
        std::pmr::memory_resource* memory = ArenaResource::in(arena);
        if (memory == nullptr)
            throw std::bad_alloc();
        heads.reserve(channels);
        for (std::uint32_t i = 0; i < channels; ++i)
        {
            const std::vector<float>& taps = engine.getHeadTaps(i);
            heads.push_back(IppFir::createIn(*memory, taps.data(), static_cast<std::uint32_t>(taps.size())));
            if (heads.back() == nullptr)
                throw std::bad_alloc();
        }
    }
    // Reserved up front, since storage left behind by a growing vector is not returned to the
    // arena.
    slots.reserve(engine.getSegments().size());
    for (const auto& wrapper : engine.getSegments())
    {
        Slot& slot = slots.emplace_back();
        slot.blockSize = wrapper->getBlockSize();
        slot.delayed = wrapper->isOnWorker();
        slot.segment = makeUniqueIn<ConvolutionSegment>(&arena, wrapper->getSegment(), &arena);
        if (slot.segment == nullptr)
            throw std::bad_alloc();
        // Move assignment passes the allocator on as well (its propagate trait is true), so the
        // reserve and emplace_back calls below draw from the arena.
        slot.blocks = SegmentVector<SegmentVector<float>>(SegmentAllocator<SegmentVector<float>>(&arena));
        slot.pointers = SegmentVector<float*>(SegmentAllocator<float*>(&arena));
        slot.blocks.reserve(channels);
        for (std::uint32_t i = 0; i < channels; ++i)
            slot.blocks.emplace_back(slot.blockSize, 0.0f, floats);
        for (auto& block : slot.blocks)
            slot.pointers.push_back(block.data());
    }
}

// Follows the engine's timing without a thread. A delayed slot keeps its result in blocks for one
// more block and adds it at the next due position, which gives the 2n delay that the engine's
// worker has.
void ConvolutionVoice::runSegments()
{
    // Only the first run after a start reads ring frames written before it (all at position 0).
    const bool unwritten = !inputPrimed;
    // One pass is enough: at position 0 every slot is due, and by any later due position the n
    // frames before it have been written.
    inputPrimed = true;
    for (Slot& slot : slots)
    {
        const std::uint32_t n = slot.blockSize;
        if (position % n != 0)
            continue;
        const std::uint32_t start = (ringLength - n + position) % ringLength;
        // A worker's result is the block handed over last time; the others' are the block now.
        if (slot.delayed)
            for (std::uint32_t i = 0; i < channels; ++i)
                vecAdd(n, slot.blocks[i].data(), outputRing[i].data() + position);
        for (std::uint32_t i = 0; i < channels; ++i)
            if (unwritten)
                vecClear(n, slot.blocks[i].data());
            else
                vecCopy(n, inputRing[i].data() + start, slot.blocks[i].data());
        // Works in place, so a delayed slot's old result has to be in the output ring before the
        // new input is loaded above.
        slot.segment->process(slot.pointers.data());
        if (!slot.delayed)
            for (std::uint32_t i = 0; i < channels; ++i)
                vecAdd(n, slot.blocks[i].data(), outputRing[i].data() + position);
    }
}

void ConvolutionVoice::process(float* const* outputs, const float* const* inputs, std::uint32_t frameCount)
{
    processThroughRings(outputs, inputs, frameCount, channels, headLength, ringLength, position, inputRing, outputRing,
                        runHead, [this](std::uint32_t i) -> IppFir& { return *heads[i]; }, [this] { runSegments(); });
}

void ConvolutionVoice::restart()
{
    // The shortcut with inputPrimed holds only from position 0. Going on from position 64, a block
    // of 256 would at position 256 read frames 0 .. 63 from before the restart.
    position = 0;
    inputPrimed = false;
    for (Slot& slot : slots)
    {
        slot.segment->restart();
        // A delayed slot would otherwise add its last result from before the restart at the first
        // run.
        for (auto& block : slot.blocks)
            vecClear(slot.blockSize, block.data());
    }
    for (auto& head : heads)
        head->setDelayLine(nullptr);
    // Segments add to this ring instead of overwriting it, so unplayed results must go; the input
    // ring may keep its old frames.
    for (std::uint32_t i = 0; i < channels; ++i)
        vecClear(ringLength, outputRing[i].data());
}

// Unlike restart, keeps position and therefore clears the input ring and, through the segments'
// reset, the stored spectra. This costs more, but the voice can go on from the middle of a block.
void ConvolutionVoice::reset()
{
    for (Slot& slot : slots)
    {
        slot.segment->reset();
        for (auto& block : slot.blocks)
            vecClear(slot.blockSize, block.data());
    }
    for (auto& head : heads)
        head->setDelayLine(nullptr);
    for (std::uint32_t i = 0; i < channels; ++i)
    {
        vecClear(ringLength, inputRing[i].data());
        vecClear(ringLength, outputRing[i].data());
    }
}

} // namespace zeq
