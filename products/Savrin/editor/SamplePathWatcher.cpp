/*
 * Passes each delivered value of a string parameter to a callback and keeps a copy for later
 * reading. Nothing arrives until the owner calls setParameter.
 */
#include "products/Savrin/editor/SamplePathWatcher.h"

namespace zeq
{

SamplePathWatcher::SamplePathWatcher(EngineProxy& proxy, Callback valueCallback)
    : SimpleElementParameterView(proxy), callback(std::move(valueCallback))
{
}

SamplePathWatcher::~SamplePathWatcher()
{
    // Nothing may call back into an owner that is going.
    unwatchAllParameters();
    unwatchAll();
}

void SamplePathWatcher::onElementBound(const ElementBinding& binding)
{
    SimpleElementParameterView::onElementBound(binding);
    if (element != nullptr)
        refresh();
}

void SamplePathWatcher::onStringChanged(const ParameterChange<String>& change)
{
    // Stored before the callback runs, because SampleStagePanel's callback ignores its argument
    // and reads getLastValue.
    value = change.value;
    if (callback)
        callback(value);
}

} // namespace zeq
