/*
 * Gives each chain bus a copy of the input, then leaves rendering and summing to the base class. A
 * state lists the inner states that rendering and linked parameters reach, and ownsInner decides
 * whether prepare, reset and destruction pass on to them. It is false for the element's own two
 * states and turns true only once clone has filled the lists. A clone can later be taken back to
 * its source's values by restartFrom instead of being replaced.
 */
#include "engine/effectframe/ParallelFX.h"

#include "utils/render/Bus.h"
#include "utils/render/RenderContext.h"
#include "utils/render/ScratchArena.h"
#include "utils/vector/Vector.h"

#include <typeinfo>

namespace zeq
{

ParallelFX::State::~State()
{
    if (ownsInner)
        destroyInnerStates(postStates, chainStates);
}

void ParallelFX::State::prepare(float sampleRate, int blockSize)
{
    ProcessingElementState::prepare(sampleRate, blockSize);
    if (ownsInner)
        prepareInnerStates(postStates, chainStates, sampleRate, blockSize);
}

void ParallelFX::State::reset()
{
    ProcessingElementState::reset();
    if (ownsInner)
        resetInnerStates(postStates, chainStates);
}

ElementState* ParallelFX::State::clone(ScratchArena& arena) const
{
    auto* copy = new (arena) State(static_cast<const ProcessingElementState&>(*this));
    if (copy == nullptr)
        return nullptr;
    if (!cloneInnerStates(postStates, chainStates, copy->postStates, copy->chainStates, arena))
    {
        // ownsInner is still false here, so the destructor leaves the lists alone;
        // cloneInnerStates has kept nothing.
        destroyInArena(copy);
        return nullptr;
    }
    copy->ownsInner = true;
    return copy;
}

bool ParallelFX::State::restartable() const
{
    // The type must match exactly, since a derived state could hold values that restartFrom does
    // not carry over.
    return typeid(*this) == typeid(State) && innerStatesRestartable(postStates, chainStates);
}

bool ParallelFX::State::restartFrom(const ElementState& prototype)
{
    const auto& from = static_cast<const State&>(prototype);
    // A false result can leave some inner states already restarted, so the state must then be
    // replaced, not rendered.
    if (!ownsInner || !restartInnerStates(postStates, chainStates, from.postStates, from.chainStates))
        return false;
    restartValuesFrom(from);
    return true;
}

ParallelFX::ParallelFX(const String& typeName, const String& name) : EffectFrame(typeName, name)
{
    setStates(new State(this), new State(this));
}

ParallelFX::~ParallelFX()
{
    emitDestroyed();
}

InnerStates* ParallelFX::postStatesOf(ElementState& state)
{
    auto* s = dynamic_cast<State*>(&state);
    return s != nullptr ? &s->postStates : nullptr;
}

InnerChainStates* ParallelFX::chainStatesOf(ElementState& state)
{
    auto* s = dynamic_cast<State*>(&state);
    return s != nullptr ? &s->chainStates : nullptr;
}

void ParallelFX::process(RenderContext& context, ProcessingElementState& state, unsigned frames, float** channels,
                         bool&)
{
    // The chain buses live for this call only.
    ScopedArenaMark mark(context.getRenderArena());
    const std::uint32_t count = getChannelCount();
    for (const std::shared_ptr<Bus>& bus : getChainBuses())
    {
        if (!bus)
            continue;
        bus->prepare(&context.getRenderArena(), frames);
        float** copy = bus->getChannels();
        if (copy == nullptr || channels == nullptr)
            continue;
        // A copy per bus is needed because the chains work in place. With 2 element channels and a
        // 1-channel bus, only channel 0 is copied.
        for (std::uint32_t j = 0; j < count && j < bus->getChannelCount(); ++j)
            vecCopy(frames, channels[j], copy[j]);
    }
    renderChainsAndSum(context, state, frames);
}

} // namespace zeq
