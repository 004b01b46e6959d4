/*
 * Links the modulation code to the element model and to the voice being rendered. contextState
 * picks the state an element renders with, going through the voice hooks first and falling back to
 * the shared state. The voice links and the pitch parameter id are process-wide atomics that other
 * code sets and the render reads without a lock. installModulation does the registrations once, at
 * start-up or on an earlier call.
 */
#include "engine/processing/modulation/ModulationSupport.h"

#include "engine/elements/ElementRegistry.h"
#include "engine/elements/VoiceStates.h"
#include "engine/parameters/ParameterInfo.h"
#include "engine/processing/modulation/ControlSignalMapperImpl.h"
#include "engine/processing/modulation/ElementParamEnvelopeImpl.h"
#include "engine/processing/modulation/ModulationSourceTypes.h"
#include "utils/render/RenderContext.h"

#include <atomic>

namespace zeq::modulation
{

namespace
{

std::atomic<unsigned> pitchParameterId{0};
// Holds only the pointer, so the VoiceLinks object must outlive every use of it. Null until
// setVoiceLinks is called.
std::atomic<const VoiceLinks*> voiceLinks{nullptr};

// Parameters of a kind other than float, int or bool get no envelope but null, which the caller
// has to expect.
ElementParamEnvelope* createEnvelope(ParameterInfoBase& parameter, Element& owner)
{
    switch (parameter.getKind())
    {
    case FloatKind:
    case IntKind:
    case BoolKind:
        return new ElementParamEnvelopeImpl(parameter, owner);
    default:
        return nullptr;
    }
}

Element* createMapper(const String&)
{
    return new ControlSignalMapperImpl(String(""));
}

[[maybe_unused]] const bool installedAtStartUp = (installModulation(), true);

} // namespace

ElementState* contextState(Element& element, RenderContext& context)
{
    if (element.isPerVoice() && context.getVoiceContext() != nullptr)
    {
        const VoiceStateHooks* hooks = getVoiceStateHooks();
        if (hooks != nullptr && hooks->find != nullptr)
        {
            if (ElementState* state = hooks->find(context, element))
                return state;
            // Reached when the voice has no state for this element yet. If a hook, the arena or
            // the new state is missing, control drops to the shared state below.
            if (hooks->arena != nullptr && hooks->record != nullptr)
                if (ScratchArena* arena = hooks->arena(context))
                    if (ElementState* state = element.createState(*arena))
                    {
                        // Set before the state is recorded, so the voice receives it already
                        // carrying the element's present change count.
                        state->changeCount = element.getChangeCount();
                        hooks->record(context, element, state);
                        return state;
                    }
        }
    }
    return element.getSharedState();
}

void setVoiceLinks(const VoiceLinks* links) noexcept
{
    // The release pairs with the acquire loads below: a thread that sees the pointer also sees the
    // members filled in before it was stored.
    voiceLinks.store(links, std::memory_order_release);
}

bool registerHeldCount(RenderContext& context, std::int32_t* count)
{
    const VoiceLinks* links = voiceLinks.load(std::memory_order_acquire);
    if (links == nullptr || links->addHeldCount == nullptr || context.getVoiceContext() == nullptr ||
        count == nullptr)
        return false;
    links->addHeldCount(context, count);
    return true;
}

bool currentVoiceId(RenderContext& context, std::int32_t& id)
{
    const VoiceLinks* links = voiceLinks.load(std::memory_order_acquire);
    // On this path id is left untouched, so callers must test the result before using it.
    if (links == nullptr || links->voiceId == nullptr || context.getVoiceContext() == nullptr)
        return false;
    return links->voiceId(context, id);
}

void installModulation()
{
    static const bool done = []
    {
        ElementParamEnvelope::setCreator(&createEnvelope);
        ElementRegistry& registry = ElementRegistry::instance();
        if (!registry.contains(String("ControlSignalMapper")))
            registry.addType(ElementTypeInfo(String("ControlSignalMapper"), &createMapper, CategoryMapper, 11, true,
                                             true));
        registerModulationSourceTypes();
        return true;
    }();
    (void)done;
}

unsigned oscillatorPitchParameterId() noexcept
{
    // Relaxed order is enough because the number stands alone and no other data is published with
    // it.
    return pitchParameterId.load(std::memory_order_relaxed);
}

void setOscillatorPitchParameterId(unsigned id) noexcept
{
    pitchParameterId.store(id, std::memory_order_relaxed);
}

} // namespace zeq::modulation
