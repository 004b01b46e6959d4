#pragma once

#include "engine/tape/TapeLaneRunner.h"
#include "engine/tape/TapeMachine.h"
#include "engine/tapeprocessor/TapeMonitorLink.h"
#include "engine/yelmor/YelmorState.h"
#include "utils/render/ScratchArena.h"
#include "utils/simd/SimdLevel.h"

#include <cstddef>
#include <cstdint>

namespace zeq
{

namespace yelmor_detail
{

// Both heads of a voice at full output gain: the latency head is heard at its level (1), the
// delay head only through the feedback (level 0).
inline constexpr double headGains[2] = {1.0, 1.0};

// The spread offset of channel c among `count` channels.
inline float spreadOffset(std::size_t c, std::size_t count, float spread) noexcept
{
    return static_cast<float>(c) / static_cast<float>(count) * spread;
}

// The chorus's part of the lane loop: each machine at its own speed with its own voice phases,
// its output unscaled.
struct LaneHooks
{
    double speed(std::size_t i, std::uint32_t) const noexcept { return machines[i]->speed; }
    double outputGain(std::size_t) const noexcept { return 1.0; }
    const float* phaseOffsets(std::size_t i) const noexcept { return offsets[i]; }

    ChorusTapeMachine* machines[maxTapeLanes] = {};
    float offsets[maxTapeLanes][YelmorChannel::maxVoices] = {};
};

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

// Up to maxTapeLanes channels as the lanes of the active SIMD level; false, touching nothing,
// when the lanes cannot run this block (then each channel goes through processYelmorChannel).
// Channel k of the group is channel first + k of `total`. display, when not null, ends up with the
// group's last channel's trace.
template <NoiseReductionType E, NoiseReductionType D>
bool processYelmorChannelLanes(YelmorChannel* channels, std::size_t count, std::size_t first,
                               std::size_t total, float spread, float* const* buffers, std::uint32_t n,
                               float* display) noexcept
{
    if (count == 0 || count > maxTapeLanes)
        return false;
    const std::uint64_t voices = channels[0].voices;
    yelmor_detail::LaneHooks hooks;
    float* displays[maxTapeLanes] = {};
    for (std::size_t k = 0; k < count; ++k)
    {
        if (channels[k].voices != voices)
            return false;
        hooks.machines[k] = &channels[k];
        yelmorPhaseOffsets(static_cast<std::size_t>(voices),
                           yelmor_detail::spreadOffset(first + k, total, spread), hooks.offsets[k]);
    }
    displays[count - 1] = display;
    return runTapeLanes<chorusTapeLayout, E, D>(hooks.machines, count, buffers, buffers, displays, n,
                                                yelmor_detail::headGains, hooks.offsets[0],
                                                static_cast<std::size_t>(voices), hooks);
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
    float* display = static_cast<float*>(arena.allocate(bytes));
    // Channels are processed a group at a time: one at the scalar level, as many as the lanes
    // hold otherwise.
    const SimdLevel level = activeSimdLevel();
    const bool lanes = level != SimdLevel::Scalar;
    std::size_t group = lanes ? simdLaneCount(level) : 1;
    if (group == 0 || group > maxTapeLanes)
        group = 1;
    float* dry[maxTapeLanes] = {};
    for (std::size_t k = 0; k < group; ++k)
        dry[k] = static_cast<float*>(arena.allocate(bytes));

    const double dryDelay = static_cast<double>(state.baseDelay * sampleRate);
    const std::size_t total = state.channels.size();
    const std::size_t count = bufferCount < total ? bufferCount : total;
    for (std::size_t first = 0; first < count; first += group)
    {
        const std::size_t used = count - first < group ? count - first : group;
        // The dry path is written before it is read, so the delay may be shorter than the block.
        for (std::size_t k = 0; k < used; ++k)
            state.delayDry(first + k, buffers[first + k], dry[k], n, dryDelay);
        if (!lanes || !processYelmorChannelLanes<E, D>(&state.channels[first], used, first, total,
                                                       state.spread, buffers + first, n, display))
            for (std::size_t k = 0; k < used; ++k)
                processYelmorChannel<E, D>(state.channels[first + k], buffers[first + k], n, display,
                                           yelmor_detail::spreadOffset(first + k, total, state.spread));
        for (std::size_t k = 0; k < used; ++k)
            state.mixWetAndDry(buffers[first + k], dry[k], n);
    }

    if (count != 0)
        element.monitor.push(display, n);
}

// Runs the instance chosen by the first channel's encoder and decoder; false (buffers untouched)
// for a type outside 0..3.
bool runYelmorKernel(TapeKernelFields& element, float sampleRate, ScratchArena& arena, YelmorStateData& state,
                     std::uint32_t n, float* const* buffers, std::size_t bufferCount) noexcept;

} // namespace zeq
