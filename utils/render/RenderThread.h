#pragma once

namespace zeq
{

// Marks the thread that is rendering an engine (the audio thread) for as long as a scope lives:
// code that must never block or call out synchronously there asks onRenderThread(). Scopes nest.
// Neither the scope nor the question uses thread-local storage or allocates: up to 64 threads
// may render at once; past that, every thread counts as rendering while the extra scopes live.
class RenderThreadScope
{
public:
    RenderThreadScope() noexcept;
    ~RenderThreadScope();
    RenderThreadScope(const RenderThreadScope&) = delete;
    RenderThreadScope& operator=(const RenderThreadScope&) = delete;

private:
    bool slotted; // false: opened while the table of rendering threads was full
};

bool onRenderThread() noexcept;

} // namespace zeq
