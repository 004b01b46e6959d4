/*
 * Holds the process-wide pointer to the function that makes parameter envelopes; the release store
 * pairs with the acquire load.
 */
#include "engine/elements/ModulationInterfaces.h"

#include "engine/parameters/ParameterInfo.h"

#include <atomic>

namespace zeq
{

namespace
{
std::atomic<ElementParamEnvelope::Creator> envelopeCreator{nullptr};
}

void ElementParamEnvelope::setCreator(Creator creator) noexcept
{
    envelopeCreator.store(creator, std::memory_order_release);
}

ElementParamEnvelope::Creator ElementParamEnvelope::getCreator() noexcept
{
    return envelopeCreator.load(std::memory_order_acquire);
}

// Keeps only the addresses of both arguments, so the parameter and its owner must outlive the
// envelope.
ElementParamEnvelope::ElementParamEnvelope(ParameterInfoBase& parameterInfo, Element& ownerElement)
    : Element(String("ElementParamEnvelope"), String(">") + parameterInfo.getDescription().name),
      parameter(&parameterInfo), owner(&ownerElement)
{
}

} // namespace zeq
