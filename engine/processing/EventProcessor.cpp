/*
 * Runs one event processor over a block's event list at control rate. processBlock picks the state
 * for the context, refreshes it, stops there if bypassed, applies modulation once and then lets
 * processEvents edit the list in place. "Bypass" lives in the state, and a change of it in the
 * shared state is passed on to updateBypassState.
 */
#include "engine/processing/EventProcessor.h"

#include "engine/elements/VoiceStates.h"
#include "engine/parameters/ParameterInfo.h"
#include "utils/render/RenderContext.h"
#include "utils/render/ScratchArena.h"

#include <vector>

namespace zeq
{

ElementState* EventProcessorState::clone(ScratchArena& arena) const
{
    // A copy keeps the bypass flag the processor's bindings read from it.
    return new (arena) EventProcessorState(*this);
}

namespace
{

void getDisplayTypeText(void* context, String& out, const ParameterOwner&)
{
    out = static_cast<EventProcessor*>(context)->getDisplayType();
}

} // namespace

EventProcessor::EventProcessor(const String& typeName, const String& elementName)
    : Element(typeName, elementName), displayType(StringPool::intern(typeName))
{
    setStates(new EventProcessorState(this), new EventProcessorState(this));

    // The display type gets an empty setter, so it can be read as a parameter but not written.
    std::vector<ParameterInfo<String>*> strings{new ParameterInfo<String>(
        *this, Element::displayTypeId(), ParameterGetter<String>(this, &getDisplayTypeText),
        ParameterSetter<String>())};
    std::vector<ParameterInfo<bool>*> bools{new ParameterInfo<bool>(
        *this, Element::bypassId(), ParameterGetter<bool>(this, &EventProcessor::getBypass),
        ParameterSetter<bool>(this, &EventProcessor::setBypass))};
    registerParameters(String("EventProcessor"), nullptr, &bools, nullptr, &strings);
}

EventProcessor::~EventProcessor()
{
    emitDestroyed();
}

bool EventProcessor::getBypass(void*, const ElementState& state)
{
    return static_cast<const EventProcessorState&>(state).bypassed;
}

void EventProcessor::setBypass(void* context, ElementState& state, bool value)
{
    auto& s = static_cast<EventProcessorState&>(state);
    // Writing the value already held ends here, so updateBypassState hears of changes only.
    if (s.bypassed == value)
        return;
    s.bypassed = value;
    // The value reaches the prototype first and the render state after it; only the render
    // state's value is the one in force, so each change is reported once.
    auto* processor = static_cast<EventProcessor*>(context);
    if (&state == processor->getSharedState())
        processor->updateBypassState(s, value);
}

bool EventProcessor::processesWhileBypassed()
{
    return false;
}

void EventProcessor::processEvents(RenderContext&, EngineEventList&, unsigned) {}

void EventProcessor::updateBypassState(EventProcessorState&, bool) {}

EventProcessorState* EventProcessor::renderStateFor(RenderContext& context)
{
    ElementState* state = nullptr;
    const VoiceStateHooks* hooks = getVoiceStateHooks();
    // A voice's own state is used only when the processor is per-voice, the context has a voice
    // and a find hook is installed. If one of these is missing, or the hook finds nothing, the
    // shared state serves.
    if (isPerVoice() && context.getVoiceContext() != nullptr && hooks != nullptr && hooks->find != nullptr)
        state = hooks->find(context, *this);
    if (state == nullptr)
        state = getSharedState();
    return static_cast<EventProcessorState*>(state);
}

void EventProcessor::processBlock(RenderContext& context, EngineEventList& events, unsigned frames)
{
    ScopedArenaMark mark(context.getRenderArena());
    EventProcessorState* state = renderStateFor(context);
    if (state == nullptr)
        return;
    // The refresh comes before the bypass test, so a pending change of "Bypass" can count for this
    // same block.
    refreshState(context, static_cast<int>(frames), *state);
    if (state->bypassed && !processesWhileBypassed())
        return;
    if (!state->isModulationConstant())
    {
        // Control rate: the values of the block's last 32-frame span.
        state->setFlag(ElementState::ModulationConstant, true);
        // The index is that of the last span, even a partial one: 100 frames give 131 / 32 - 1 =
        // 3, the span that starts at frame 96. An empty block uses span 0.
        applyModulation(context, *state, frames == 0 ? 0u : (frames + 31) / 32 - 1);
    }
    processEvents(context, events, frames);
}

} // namespace zeq
