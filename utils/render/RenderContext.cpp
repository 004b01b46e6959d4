#include "utils/render/RenderContext.h"

#include <memory>
#include <new>

namespace zeq
{

RenderContext::RenderContext()
{
    void* memory =
        ::operator new(eventBufferSize * sizeof(EngineEvent), std::align_val_t(eventBufferAlignment));
    // Value-initialised records are all zero bytes.
    eventBuffer = static_cast<EngineEvent*>(memory);
    std::uninitialized_value_construct_n(eventBuffer, eventBufferSize);
    outputEvents.reserve(outputEventCapacity);
}

bool RenderContext::addOutputEvent(const EngineEvent& event)
{
    if (outputEvents.size() >= outputEventCapacity)
        return false;
    outputEvents.push_back(event);
    return true;
}

RenderContext::~RenderContext()
{
    std::destroy_n(eventBuffer, eventBufferSize);
    ::operator delete(static_cast<void*>(eventBuffer), std::align_val_t(eventBufferAlignment));
}

void RenderContext::endBlock(std::uint64_t frames)
{
    ++blockCounter;
    totalFrames += frames;
    blockOffset = 0;
    // A context that was never given a rate keeps its beat position rather than going infinite.
    if (sampleRate > 0.0f)
        beatPosition += double(transport.tempo) / 60.0 / double(sampleRate) * double(frames);
    renderArena.rewind();
    blockArena.rewind();
}

} // namespace zeq
