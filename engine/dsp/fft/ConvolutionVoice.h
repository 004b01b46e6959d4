#pragma once

// A voice's own run of a convolution engine: the same plan and output, with the engine's
// transformed partitions and head taps shared read only and everything it writes (rings, head
// delay lines, segment histories and blocks) in the voice's arena. Worker segments are computed
// on the calling thread at their hand-over and their results played one block later, as the
// worker's are, so the output is the engine's. Made, run and reset on the audio thread; takes
// nothing from the heap and no lock. The engine must outlive the copy (its owner keeps it while a
// voice may hold it).

#include "engine/dsp/fft/ConvolutionEngine.h"
#include "utils/render/ArenaShared.h"

#include <cstdint>

namespace zeq
{

class ConvolutionVoice
{
public:
    // Null when the arena is full.
    static ArenaUniquePtr<ConvolutionVoice> create(const ConvolutionEngine& engine, ScratchArena& arena);

    // As ConvolutionEngine::process and reset.
    void process(float* const* outputs, const float* const* inputs, std::uint32_t frameCount);
    void reset();
    // As reset, by counters: the segments no longer read their histories, the input ring reads
    // silence where it was not written since; the output ring and the blocks are cleared.
    void restart();

    std::uint32_t getChannels() const noexcept { return channels; }

    // Built by create; public for the arena's placement only.
    ConvolutionVoice(const ConvolutionEngine& engine, ScratchArena& arena);

private:
    struct Slot
    {
        ArenaUniquePtr<ConvolutionSegment> segment;
        SegmentVector<SegmentVector<float>> blocks; // per channel, N floats
        SegmentVector<float*> pointers;
        std::uint32_t blockSize = 0;
        bool delayed = false; // a worker segment's: its result is played a block late
    };

    void runSegments();

    std::uint32_t channels;
    std::uint32_t headLength;
    std::uint32_t ringLength;
    std::uint32_t position = 0;
    bool inputPrimed = false; // the input ring written once through since the restart
    bool runHead;
    SegmentVector<Slot> slots;
    SegmentVector<PlacedPtr<IppFir>> heads;
    SegmentVector<SegmentVector<float>> inputRing;
    SegmentVector<SegmentVector<float>> outputRing;
};

// A state's own run, held so that a copy of the state starts without one (a render clone makes
// its own when it is prepared).
struct OwnConvolutionVoice
{
    OwnConvolutionVoice() = default;
    OwnConvolutionVoice(const OwnConvolutionVoice&) noexcept {}
    OwnConvolutionVoice& operator=(const OwnConvolutionVoice&) = delete;

    ArenaUniquePtr<ConvolutionVoice> run;
};

} // namespace zeq
