/*
 * Keeps a slot's answer and its lifetime in step: the block handle is stored before the pointer
 * that announces it, and the last reference hands the slot to the engine.
 */
#include "engine/samples/StreamingRequest.h"

#include "engine/samples/SampleDataBlock.h"
#include "engine/samples/StreamingEngine.h"

#include <juce_core/juce_core.h>

namespace zeq
{

StreamingRequest::StreamingRequest(bool isPooled, StreamingEngine* owner)
    : pooled(isPooled), deadline(juce::Time::getHighResolutionTicks()), engine(owner)
{
}

StreamingRequest::~StreamingRequest() = default;

void StreamingRequest::adopt(const std::shared_ptr<SampleDataBlock>& handle, uint64_t frame) noexcept
{
    block = handle;
    startFrame = handle != nullptr ? handle->startFrame : frame;
    // Stored after block and startFrame, so a thread that sees this pointer through servedBlock()
    // sees them too.
    served.store(block.get(), std::memory_order_release);
    failed.store(false, std::memory_order_release);
}

void intrusive_ptr_add_ref(StreamingRequest* r) noexcept
{
    r->refCount.fetch_add(1, std::memory_order_relaxed);
}

void intrusive_ptr_release(StreamingRequest* r) noexcept
{
    // fetch_sub returns the count before the decrement, so 1 means the last reference.
    if (r->refCount.fetch_sub(1, std::memory_order_acq_rel) != 1)
        return;
    StreamingEngine::releaseRequest(r);
}

} // namespace zeq
