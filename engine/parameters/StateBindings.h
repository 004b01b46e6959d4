#pragma once

#include "engine/parameters/ParameterInfo.h"

#include <cstdint>
#include <functional>
#include <type_traits>

namespace zeq
{

// Parameters bound straight to fields of an element's render state (an oscillator's voice state,
// a modulation source's state). The bindings read and write the field of whichever state the
// parameter machinery hands them (the prototype, the shared state or a voice's copy), so one
// table serves every voice. A bool parameter may live in a byte; other kinds convert with a cast.

namespace stateBinding
{

template <typename M> struct Member;
template <typename S, typename F> struct Member<F S::*>
{
    using State = S;
    using Field = F;
};

template <typename V, typename F> V toValue(F stored) noexcept
{
    if constexpr (std::is_same_v<V, bool>)
        return stored != 0;
    else
        return static_cast<V>(stored);
}

} // namespace stateBinding

// A parameter of kind V bound to one field of the state.
template <typename V, auto field> ParameterInfo<V>* bindStateField(ParameterOwner& owner, unsigned id)
{
    using M = stateBinding::Member<decltype(field)>;
    using S = typename M::State;
    using F = typename M::Field;
    return new ParameterInfo<V>(
        owner, id,
        ParameterGetter<V>(
            nullptr,
            +[](void*, const ElementState& s) -> V
            { return stateBinding::toValue<V>(static_cast<const S&>(s).*field); }),
        ParameterSetter<V>(
            nullptr, +[](void*, ElementState& s, V v) { static_cast<S&>(s).*field = static_cast<F>(v); }));
}

// As bindStateField, then after(state) runs on the state the value went to (a function of the
// state, or a member function of it): the update that carries the field into what the state runs.
template <typename V, auto field, auto after>
ParameterInfo<V>* bindStateFieldThen(ParameterOwner& owner, unsigned id)
{
    using M = stateBinding::Member<decltype(field)>;
    using S = typename M::State;
    using F = typename M::Field;
    return new ParameterInfo<V>(owner, id,
                                ParameterGetter<V>(
                                    nullptr,
                                    +[](void*, const ElementState& s) -> V
                                    { return stateBinding::toValue<V>(static_cast<const S&>(s).*field); }),
                                ParameterSetter<V>(
                                    nullptr,
                                    +[](void*, ElementState& s, V v)
                                    {
                                        auto& state = static_cast<S&>(s);
                                        state.*field = static_cast<F>(v);
                                        std::invoke(after, state);
                                    }));
}

// A parameter of kind V bound to entry `unit` of an array field (one entry per operator,
// drawbar ...); the unit index is bound into every call.
template <typename V, auto field>
ParameterInfo<V>* bindStateUnit(ParameterOwner& owner, unsigned id, unsigned unit)
{
    using M = stateBinding::Member<decltype(field)>;
    using S = typename M::State;
    using F = std::remove_extent_t<typename M::Field>;
    static_assert(std::is_array_v<typename M::Field>, "a unit binding needs an array field");
    auto* info =
        new ParameterInfo<V>(owner, id,
                             ParameterGetter<V>(
                                 nullptr,
                                 +[](void*, const ElementState& s, unsigned i) -> V
                                 { return stateBinding::toValue<V>((static_cast<const S&>(s).*field)[i]); }),
                             ParameterSetter<V>(
                                 nullptr, +[](void*, ElementState& s, unsigned i, V v)
                                          { (static_cast<S&>(s).*field)[i] = static_cast<F>(v); }));
    info->setIndices(1, static_cast<std::uint16_t>(unit));
    return info;
}

} // namespace zeq
