/*
 * Moves modulation from parameter envelopes into element states, and passes voice start, release
 * and end on to those envelopes. States are cloned from the prototype into an arena; for each
 * block refreshState takes queued changes into the prototype and evaluates the envelopes, and
 * applyModulation then writes the values that vary within the block. The element's changeCount
 * ties this together: a state holding a different count gets all envelopes evaluated, not just the
 * modulated ones. Per-voice states are found and recorded through installed hooks; without hooks
 * startVoice fills the shared state instead.
 */
#include "engine/elements/Element.h"
#include "engine/elements/ModulationInterfaces.h"
#include "engine/elements/VoiceStates.h"
#include "engine/parameters/ParameterInfo.h"
#include "utils/render/RenderContext.h"
#include "utils/render/ScratchArena.h"
#include "utils/render/VoiceStartAudit.h"

#include <cmath>
#include <new>

namespace zeq
{

// ----- states ------------------------------------------------------------------------------------------

void* ElementState::operator new(std::size_t bytes, ScratchArena& arena) noexcept
{
    // Because this operator is noexcept, a new expression tests its result: when the arena returns
    // null, no constructor runs and the expression itself gives null.
    return arena.allocate(bytes);
}

ElementState* ElementState::clone(ScratchArena& arena) const
{
    return new (arena) ElementState(*this);
}

bool ElementState::restartable() const
{
    return false;
}

bool ElementState::restartFrom(const ElementState&)
{
    return false;
}

void ElementState::voiceEnded() noexcept
{
}

ElementState* Element::cloneState(ScratchArena& arena)
{
    return prototypeState != nullptr ? prototypeState->clone(arena) : nullptr;
}

ElementState* Element::createState(ScratchArena& arena)
{
    // Queued changes go in before the clone, so the new state starts from the latest values. If
    // another thread holds the values lock they stay queued, and the clone has the earlier ones.
    applyPendingToPrototype();
    voicestart::countClone();
    ElementState* state = cloneState(arena);
    if (state != nullptr)
    {
        voicestart::countPrepare();
        state->prepare(sampleRate, blockSize);
    }
    return state;
}

// ----- voice states ------------------------------------------------------------------------------------

namespace
{
std::atomic<const VoiceStateHooks*> voiceStateHooks{nullptr};
}

void setVoiceStateHooks(const VoiceStateHooks* hooks) noexcept
{
    // The release pairs with the acquire in getVoiceStateHooks: a thread that sees the pointer
    // also sees the table as filled in before the store. Only the pointer is kept, so the table
    // must outlive its use.
    voiceStateHooks.store(hooks, std::memory_order_release);
}

const VoiceStateHooks* getVoiceStateHooks() noexcept
{
    return voiceStateHooks.load(std::memory_order_acquire);
}

// ----- modulation --------------------------------------------------------------------------------------

namespace
{

// Rounds half up in single precision, as the envelopes' int values are meant.
int roundedInt(float value)
{
    // floor keeps the rounding direction the same below zero, where a plain cast would cut towards
    // zero: 2.5 gives 3, -1.5 gives -1 and -1.6 gives -2.
    return static_cast<int>(std::floor(value + 0.5f));
}

void writeModulatedValue(Element& owner, ElementParamEnvelope& envelope, ElementState& state, float value)
{
    ParameterInfoBase& base = envelope.getParameter();
    switch (base.getKind())
    {
    case FloatKind:
        static_cast<ParameterInfo<float>&>(base).writeFloatToState(owner, state, value);
        break;
    case IntKind:
        static_cast<ParameterInfo<int>&>(base).writeIntToState(owner, state, roundedInt(value));
        break;
    case BoolKind:
        static_cast<ParameterInfo<bool>&>(base).writeBoolToState(owner, state, value >= 0.5f);
        break;
    default:
        break;
    }
}

} // namespace

// Clears constant when some envelope has to be applied per sub-block, and never sets it, so the
// caller must pass it in as true. A constant envelope is written here once from buffer[0]. A float
// envelope that works per frame does not clear the flag, as applyModulation is not what delivers
// its values.
void Element::evaluateEnvelopes(RenderContext& context, const std::vector<ElementParamEnvelope*>& list,
                                int frames, ElementState& state, bool& constant)
{
    for (ElementParamEnvelope* envelope : list)
    {
        ElementParamEnvelopeState& es = envelope->stateIn(context);
        envelope->computeBlock(context, frames, es, state);
        if (es.changed == 0 || es.buffer == nullptr)
            continue;
        if (es.constant != 0)
            writeModulatedValue(*this, *envelope, state, es.buffer[0]);
        else if (!(envelope->getParameter().getKind() == FloatKind && envelope->isPerFrame()))
            constant = false;
    }
}

void Element::evaluateModulation(RenderContext& context, int frames, ElementState& state)
{
    bool constant = true;
    // Decided before the flag and the count are updated below; afterwards both tests would be
    // false and a changed unmodulated parameter would miss its evaluation.
    const bool all = state.needsRefresh() || state.changeCount != changeCount;
    if (state.needsRefresh())
        state.setFlag(ElementState::NeedsRefresh, false);
    state.changeCount = changeCount;
    evaluateEnvelopes(context, all ? envelopes : modulatedEnvelopes, frames, state, constant);
    state.setFlag(ElementState::ModulationConstant, constant);
}

void Element::applyModulation(RenderContext& context, ElementState& state, unsigned subBlock)
{
    for (ElementParamEnvelope* envelope : envelopes)
    {
        ElementParamEnvelopeState& es = envelope->stateIn(context);
        // Constant envelopes were already written by evaluateEnvelopes. subBlock indexes the
        // buffer unchecked, so the caller must keep it within what computeBlock filled.
        if (es.constant != 0 || es.buffer == nullptr)
            continue;
        ParameterInfoBase& parameter = envelope->getParameter();
        if (parameter.getKind() == FloatKind &&
            static_cast<ParameterInfo<float>&>(parameter).getDescription().modulationResolution == 1)
            continue;
        writeModulatedValue(*this, *envelope, state, es.buffer[subBlock]);
    }
}

void Element::refreshState(RenderContext& context, int frames, ElementState& state)
{
    applyPendingToPrototype();
    evaluateModulation(context, frames, state);
}

// ----- voices ------------------------------------------------------------------------------------------

void Element::startVoice(RenderContext& context, const EngineEvent& event)
{
    applyPendingToPrototype();
    const VoiceStateHooks* hooks = getVoiceStateHooks();
    if (isPerVoice() && context.getVoiceContext() != nullptr && hooks != nullptr)
    {
        // A state already recorded for this voice is kept, so a second start does not allocate
        // another one.
        if (hooks->find(context, *this) == nullptr)
        {
            bool madeAhead = false;
            if (ElementState* ready = hooks->adoptReady != nullptr ? hooks->adoptReady(context, *this, madeAhead) : nullptr)
                ready->changeCount = changeCount;
            else if (madeAhead)
            {
                // Its state no longer fits what it plays: the voice is given up and the states
                // made again (the voice's arena has no room for a fresh one).
            }
            else if (ScratchArena* arena = hooks->arena(context))
                if (ElementState* state = createState(*arena))
                {
                    // Stamped with the current count, so that evaluateModulation does not take the
                    // fresh state for an outdated one.
                    state->changeCount = changeCount;
                    hooks->record(context, *this, state);
                }
        }
    }
    else
        copyValuesToSharedState();
    for (ElementParamEnvelope* envelope : envelopes)
        envelope->startVoice(context, event, 0u);
}

void Element::releaseVoice(RenderContext& context, const EngineEvent& event)
{
    for (ElementParamEnvelope* envelope : envelopes)
        envelope->releaseVoice(context, event);
}

void Element::endVoice(RenderContext& context, const EngineEvent& event)
{
    for (ElementParamEnvelope* envelope : envelopes)
        envelope->endVoice(context, event);
}

void Element::startEnvelopes(RenderContext& context, const EngineEvent& event, unsigned offset)
{
    for (ElementParamEnvelope* envelope : envelopes)
        envelope->startVoice(context, event, offset);
}

} // namespace zeq
