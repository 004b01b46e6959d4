#pragma once

#include "engine/effects/eq/EqBand.h"
#include "engine/elements/Element.h"
#include "engine/parameters/ParameterInfo.h"

namespace zeq
{

// Parameter bindings of the legacy equalisers onto one EqBand of their render state: each
// setter stores its value and redesigns the band at once with Design (a no-op until the state
// is prepared); the getters read the stored value back.
namespace eqbands
{

using Design = void (EqBand::*)() noexcept;

template <class State, EqBand State::*Band> float getFrequency(void*, const ElementState& s)
{
    return (static_cast<const State&>(s).*Band).frequency;
}

template <class State, EqBand State::*Band, Design Redesign> void setFrequency(void*, ElementState& s, float v)
{
    EqBand& band = static_cast<State&>(s).*Band;
    band.frequency = v;
    (band.*Redesign)();
}

template <class State, EqBand State::*Band> float getShape(void*, const ElementState& s)
{
    return (static_cast<const State&>(s).*Band).shape;
}

template <class State, EqBand State::*Band, Design Redesign> void setShape(void*, ElementState& s, float v)
{
    EqBand& band = static_cast<State&>(s).*Band;
    band.shape = v;
    (band.*Redesign)();
}

template <class State, float State::*Gain> float getGain(void*, const ElementState& s)
{
    return static_cast<const State&>(s).*Gain;
}

// The gain in dB is kept in the state, the band takes A = 10^(dB / 40).
template <class State, EqBand State::*Band, float State::*Gain, Design Redesign>
void setGain(void*, ElementState& s, float v)
{
    State& state = static_cast<State&>(s);
    state.*Gain = v;
    EqBand& band = state.*Band;
    band.A = EqBand::amplitude(v);
    (band.*Redesign)();
}

} // namespace eqbands

} // namespace zeq
