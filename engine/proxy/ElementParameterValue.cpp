#include "engine/proxy/ElementParameterValue.h"

#include "engine/parameters/ParameterRegistry.h"

namespace zeq
{

ElementParameterValue<bool>::ElementParameterValue(EngineProxy& proxy, const Path& path, unsigned id,
                                                   Callback callback)
    : SimpleElementParameterView(proxy), boundCallback([](bool) {}), valueCallback(std::move(callback))
{
    if (!valueCallback)
        valueCallback = [](bool) {
        };
    setParameter(path, id);
}

ElementParameterValue<bool>::~ElementParameterValue()
{
    // Unbind first: nothing may call the callables once they are gone.
    unwatchAllParameters();
    unwatchAll();
}

ElementParameterValue<bool>* ElementParameterValue<bool>::create(EngineProxy& proxy, const char* path,
                                                                 unsigned id, Callback callback)
{
    return new ElementParameterValue<bool>(proxy, Path(path), id, std::move(callback));
}

void ElementParameterValue<bool>::onElementBound(const ElementBinding& binding)
{
    SimpleElementParameterView::onElementBound(binding);
    if (element != nullptr)
        refresh();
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

void ElementParameterValue<bool>::deliver(bool v)
{
    value = v;
    valueCallback(value);
}

void ElementParameterValue<bool>::onFloatChanged(const ParameterChange<float>& change)
{
    // 0, -0 and NaN are off.
    deliver(change.value < 0.0f || change.value > 0.0f);
}

void ElementParameterValue<bool>::onIntChanged(const ParameterChange<int>& change)
{
    deliver(change.value != 0);
}

void ElementParameterValue<bool>::onBoolChanged(const ParameterChange<bool>& change)
{
    deliver(change.value);
}

} // namespace zeq
