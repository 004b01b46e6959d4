/*
 * Brings the echo's head times up to date with tempo and sync lock, then runs the block in place
 * through the normal or ping-pong template, instantiated for the channels' noise-reduction pair.
 */
#include "engine/omblix/OmblixKernel.h"

#include "engine/tapeprocessor/TapeKernelDispatch.h"

namespace zeq
{

bool runOmblixBlock(OmblixKernelFields& element, float tempo, ScratchArena& arena, OmblixStateData& state,
                    std::uint32_t n, float* const* buffers, std::size_t bufferCount) noexcept
{
    if (!state.isReady())
        return false;

    // Locked head times follow the tempo; a switch of the lock (or a state that has not seen
    // the latest one, such as a fresh copy) applies them all again.
    const bool synced = element.syncToHost.load(std::memory_order_relaxed);
    bool changed = false;
    if (tempo != element.tempo.load(std::memory_order_relaxed))
    {
        element.tempo.store(tempo, std::memory_order_relaxed);
        // Without the lock a move from 120 to 90 BPM is only stored, ready for when the lock is
        // switched on.
        changed = synced;
    }
    const int switches = element.syncSwitchCount.load(std::memory_order_relaxed);
    // Compared for inequality, so a count that went from 3 to 5 between blocks costs one
    // application.
    if (state.syncGeneration != switches)
    {
        state.syncGeneration = switches;
        changed = true;
    }
    if (changed)
        state.applyHeadTimes(synced, element.tempo.load(std::memory_order_relaxed));

    const std::size_t count = bufferCount < state.channels.size() ? bufferCount : state.channels.size();
    // Nothing to process counts as handled. Past this check there is at least one channel, which
    // front() below needs.
    if (count == 0 || buffers == nullptr)
        return true;
    const bool pingPong = state.channels.front().pingPong;
    return runTapeKernelInstance(state.channels,
                                 [&]<NoiseReductionType E, NoiseReductionType D>()
                                 {
                                     if (pingPong)
                                         omblixPingPongBlock<E, D>(element, arena, state, n, buffers, count);
                                     else
                                         omblixNormalBlock<E, D>(element, arena, state, n, buffers, count);
                                 });
}

} // namespace zeq
