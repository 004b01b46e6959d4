/*
 * Binds the chorus's parameters at construction and hands each block to its kernel, with scratch
 * memory from the render context's arena.
 */
#include "engine/yelmor/YelmorProcessor.h"

#include "utils/render/RenderContext.h"

namespace zeq
{

YelmorProcessor::YelmorProcessor(const String& name) : TapeProductProcessor("Yelmor", name)
{
    bindParameters({});
}

void YelmorProcessor::runKernel(RenderContext& context, State& state, unsigned frames, float** channels,
                                std::size_t count)
{
    // The processor passes itself as the element whose monitor receives the display trace.
    runYelmorKernel(*this, getSampleRate(), context.getRenderArena(), state, frames, channels, count);
}

} // namespace zeq
