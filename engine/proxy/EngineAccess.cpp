#include "engine/proxy/EngineProxy.h"

#include "engine/processing/Engine.h"

namespace zeq
{

// What the proxy needs of the engine class is kept here, so that the rest of the proxy
// depends on the element base only.

void EngineProxy::attachEngine(Engine* e)
{
    engine = e;
    engineElement = e;
    if (engineElement != nullptr)
        engineElement->getSignals().destroyed.connect(this, &EngineProxy::onEngineDestroyed);
}

void EngineProxy::detachEngine()
{
    if (engineElement != nullptr)
        if (ElementSignals* s = engineElement->findSignals())
            s->destroyed.disconnect(this, &EngineProxy::onEngineDestroyed);
    engine = nullptr;
    engineElement = nullptr;
}

ErrorSignal* EngineProxy::engineErrorSignal() const noexcept
{
    return engine != nullptr ? &engine->errorReported : nullptr;
}

} // namespace zeq
