/*
 * Turns the binding and change notifications of a watched parameter into calls of one typed
 * callback. The base view resolves the parameter and reads its value; onFloatChanged, onIntChanged
 * or onBoolChanged converts that to T, and deliver stores it and calls valueCallback. A binding
 * takes the same path through refresh, then looks up the parameter's description and reports
 * through boundCallback.
 */
#include "engine/proxy/ElementParameterValue.h"

#include "engine/parameters/ParameterRegistry.h"

#include <cmath>
#include <limits>

namespace zeq
{

template <typename T>
ElementParameterValue<T>::ElementParameterValue(EngineProxy& proxy, const Path& path, unsigned id,
                                                Callback callback)
    : SimpleElementParameterView(proxy), boundCallback([](bool) {}), valueCallback(std::move(callback))
{
    if (!valueCallback)
        valueCallback = [](T) {
        };
    // Comes last, because a binding reported during this call already uses both callables.
    setParameter(path, id);
}

// The base destructors unwatch too, but only after the callables are destroyed; by then they find
// their lists empty.
template <typename T> ElementParameterValue<T>::~ElementParameterValue()
{
    // Unbind first: nothing may call the callables once they are gone.
    unwatchAllParameters();
    unwatchAll();
}

template <typename T>
ElementParameterValue<T>* ElementParameterValue<T>::create(EngineProxy& proxy, const char* path, unsigned id,
                                                           Callback callback)
{
    return new ElementParameterValue<T>(proxy, Path(path), id, std::move(callback));
}

template <typename T> void ElementParameterValue<T>::onElementBound(const ElementBinding& binding)
{
    SimpleElementParameterView::onElementBound(binding);
    if (element != nullptr)
        refresh();
    // Looked up afresh for each binding: it stays null unless the element itself has the parameter
    // and the registry knows it.
    description = nullptr;
    const ParameterRegistry& registry = ParameterRegistry::instance();
    if (element != nullptr && registry.contains(parameterId))
    {
        parameterKind = registry.getKind(parameterId);
        switch (parameterKind)
        {
        case FloatKind:
            if (element->getFloatParameterInfo(parameterId) != nullptr)
                description = &registry.findFloat(parameterId);
            break;
        case IntKind:
            if (element->getIntParameterInfo(parameterId) != nullptr)
                description = &registry.findInt(parameterId);
            break;
        case BoolKind:
            if (element->getBoolParameterInfo(parameterId) != nullptr)
                description = &registry.findBool(parameterId);
            break;
        case StringKind:
            if (element->getStringParameterInfo(parameterId) != nullptr)
                description = &registry.findString(parameterId);
            break;
        default:
            break;
        }
    }
    boundCallback(element != nullptr);
}

template <typename T> T ElementParameterValue<T>::convert(float v) noexcept
{
    if constexpr (std::is_same_v<T, bool>)
        return v < 0.0f || v > 0.0f; // 0, -0 and NaN are off
    else if constexpr (std::is_same_v<T, int>)
    {
        if (std::isnan(v))
            return 0;
        const float t = std::trunc(v);
        // 2147483648 is 2^31, which a float holds exactly; the int maximum has no float of its
        // own, so the test is >=. -2^31 fits an int, hence the strict test below. 3e9 gives
        // 2147483647, -2.7 gives -2.
        if (t >= 2147483648.0f)
            return std::numeric_limits<int>::max();
        if (t < -2147483648.0f)
            return std::numeric_limits<int>::min();
        return static_cast<int>(t);
    }
    else
        return v;
}

template <typename T> T ElementParameterValue<T>::convert(int v) noexcept
{
    if constexpr (std::is_same_v<T, bool>)
        return v != 0;
    else
        return static_cast<T>(v);
}

template <typename T> T ElementParameterValue<T>::convert(bool v) noexcept
{
    return static_cast<T>(v ? 1 : 0);
}

template <typename T> void ElementParameterValue<T>::deliver(T v)
{
    // Stored first, so that getLastValue called from the callback returns the new value.
    value = v;
    valueCallback(value);
}

template <typename T> void ElementParameterValue<T>::onFloatChanged(const ParameterChange<float>& change)
{
    deliver(convert(change.value));
}

template <typename T> void ElementParameterValue<T>::onIntChanged(const ParameterChange<int>& change)
{
    deliver(convert(change.value));
}

template <typename T> void ElementParameterValue<T>::onBoolChanged(const ParameterChange<bool>& change)
{
    deliver(convert(change.value));
}

// These match the extern template lines in the header. The definitions above are visible only in
// this file, so another T needs a line in both.
template class ElementParameterValue<float>;
template class ElementParameterValue<int>;
template class ElementParameterValue<bool>;

} // namespace zeq
