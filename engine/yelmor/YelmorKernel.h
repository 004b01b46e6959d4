#pragma once

#include "engine/tape/TapeMachine.h"
#include "engine/tapeprocessor/TapeMonitorLink.h"
#include "engine/yelmor/YelmorState.h"
#include "utils/render/ScratchArena.h"

#include <cstddef>
#include <cstdint>

namespace zeq
{

namespace yelmor_detail
{

// Both heads of a voice at full output gain: the latency head is heard at its level (1), the
// delay head only through the feedback (level 0).
inline constexpr double headGains[2] = {1.0, 1.0};

} // namespace yelmor_detail

// One channel's chorus over a block, in place: every voice reads the tape at its own phase of the
// wow, the sum runs through the tape path. display gets the last voice's transport deviation per
// sample.
template <NoiseReductionType E, NoiseReductionType D>
void processYelmorChannel(YelmorChannel& channel, float* samples, std::uint32_t n, float* display,
                          float spreadOffset) noexcept
{
    float offsets[YelmorChannel::maxVoices];
    const auto voices = static_cast<std::size_t>(channel.voices);
    yelmorPhaseOffsets(voices, spreadOffset, offsets);
    channel.template processBlock<E, D>(samples, n, yelmor_detail::headGains, display, offsets, voices);
}

// One block: the dry path delayed by the base delay, the chorus of every channel, mix and output
// gains, and the display feed (the last channel's trace). buffers holds one buffer per channel
// record; with bufferCount below the record count only those channels are processed. Does nothing
// when the state is not prepared.
template <NoiseReductionType E, NoiseReductionType D>
void processYelmorKernel(TapeKernelFields& element, float sampleRate, ScratchArena& arena,
                         YelmorStateData& state, std::uint32_t n, float* const* buffers,
                         std::size_t bufferCount) noexcept
{
    if (!state.isReady())
        return;
    ScopedArenaMark mark(arena);
    const std::size_t bytes = static_cast<std::size_t>(n) * sizeof(float);
    float* dry = static_cast<float*>(arena.allocate(bytes));
    float* display = static_cast<float*>(arena.allocate(bytes));

    const double dryDelay = static_cast<double>(state.baseDelay * sampleRate);
    const std::size_t total = state.channels.size();
    const std::size_t count = bufferCount < total ? bufferCount : total;
    for (std::size_t c = 0; c < count; ++c)
    {
        // The dry path is written before it is read, so the delay may be shorter than the block.
        state.delayDry(c, buffers[c], dry, n, dryDelay);
        const float spreadOffset = static_cast<float>(c) / static_cast<float>(total) * state.spread;
        processYelmorChannel<E, D>(state.channels[c], buffers[c], n, display, spreadOffset);
        state.mixWetAndDry(buffers[c], dry, n);
    }

    if (count != 0)
        element.monitor.push(display, n);
}

// Runs the instance chosen by the first channel's encoder and decoder; false (buffers untouched)
// for a type outside 0..3.
bool runYelmorKernel(TapeKernelFields& element, float sampleRate, ScratchArena& arena, YelmorStateData& state,
                     std::uint32_t n, float* const* buffers, std::size_t bufferCount) noexcept;

} // namespace zeq
