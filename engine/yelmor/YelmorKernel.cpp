/*
 * Picks the kernel instance that matches the first channel's encoder and decoder and runs it on
 * the block, so the sample loops carry both types as template arguments.
 */
#include "engine/yelmor/YelmorKernel.h"

#include "engine/tapeprocessor/TapeKernelDispatch.h"

namespace zeq
{

bool runYelmorKernel(TapeKernelFields& element, float sampleRate, ScratchArena& arena, YelmorStateData& state,
                     std::uint32_t n, float* const* buffers, std::size_t bufferCount) noexcept
{
    return runTapeKernelInstance(
        state.channels, [&]<NoiseReductionType E, NoiseReductionType D>()
        { processYelmorKernel<E, D>(element, sampleRate, arena, state, n, buffers, bufferCount); });
}

} // namespace zeq
