/*
 * Clones a gain and pan state into an arena, restarts it from a prototype and binds its fields to
 * parameters.
 */
#include "engine/containers/GainPanState.h"

#include "engine/parameters/StateBindings.h"
#include "utils/render/ScratchArena.h"

#include <typeinfo>

namespace zeq
{

ElementState* GainPanState::clone(ScratchArena& arena) const
{
    return new (arena) GainPanState(*this);
}

bool GainPanState::restartable() const
{
    // An exact type match: a derived state gets false unless it overrides this, as restartFrom
    // copies no fields added by it.
    return typeid(*this) == typeid(GainPanState);
}

bool GainPanState::restartFrom(const ElementState& prototype)
{
    restartValuesFrom(static_cast<const GainPanState&>(prototype));
    return true;
}

ParameterInfo<float>* GainPanState::bindGain(ParameterOwner& owner, unsigned id)
{
    return bindStateField<float, &GainPanState::gain>(owner, id);
}

ParameterInfo<float>* GainPanState::bindPan(ParameterOwner& owner, unsigned id)
{
    return bindStateField<float, &GainPanState::pan>(owner, id);
}

} // namespace zeq
