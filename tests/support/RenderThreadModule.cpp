// The render-thread marker built into a module of its own, loaded by the render tests with dlopen
// as a host loads the plug-in: there a thread-local variable's first read on a thread allocates.
#include "utils/render/RenderThread.h"

#define ZEQ_MODULE_EXPORT extern "C" __attribute__((visibility("default")))

ZEQ_MODULE_EXPORT int zeqModuleOnRenderThread()
{
    return zeq::onRenderThread() ? 1 : 0;
}

ZEQ_MODULE_EXPORT int zeqModuleOnRenderThreadInScope()
{
    const zeq::RenderThreadScope rendering;
    return zeq::onRenderThread() ? 1 : 0;
}
