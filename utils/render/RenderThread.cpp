#include "utils/render/RenderThread.h"

namespace zeq
{

namespace
{
thread_local bool rendering = false;
}

RenderThreadScope::RenderThreadScope() noexcept : previous(rendering)
{
    rendering = true;
}

RenderThreadScope::~RenderThreadScope()
{
    rendering = previous;
}

bool onRenderThread() noexcept
{
    return rendering;
}

} // namespace zeq
