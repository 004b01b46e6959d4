#pragma once

namespace zeq
{

// Marks the thread that is rendering an engine (the audio thread) for as long as a scope lives:
// code that must never block or call out synchronously there asks onRenderThread().
class RenderThreadScope
{
public:
    RenderThreadScope() noexcept;
    ~RenderThreadScope();
    RenderThreadScope(const RenderThreadScope&) = delete;
    RenderThreadScope& operator=(const RenderThreadScope&) = delete;

private:
    bool previous;
};

bool onRenderThread() noexcept;

} // namespace zeq
