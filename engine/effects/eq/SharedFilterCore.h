#pragma once

#include "engine/dsp/filters/BipolarFilter.h"

#include <atomic>

namespace zeq
{

class ScratchArena;

// A bipolar filter core held by one render state or shared by several, released when its last
// holder lets go. It lives on the heap, or in a render arena for a state cloned into one (a
// voice), so that a clone and its preparation never reach the heap on the audio thread; arena
// memory itself goes with the arena. Holders may be released on different threads.
class SharedFilterCore
{
public:
    SharedFilterCore() noexcept = default;
    SharedFilterCore(const SharedFilterCore& other) noexcept;
    SharedFilterCore(SharedFilterCore&& other) noexcept;
    SharedFilterCore& operator=(const SharedFilterCore& other) noexcept;
    SharedFilterCore& operator=(SharedFilterCore&& other) noexcept;
    ~SharedFilterCore();

    // A new core, in the arena when one is given, else on the heap. Empty when a fixed arena
    // has no room left.
    static SharedFilterCore create(ScratchArena* arena);
    // A new core holding a copy of from (sections, settings and crossfade position), placed as
    // create places it.
    static SharedFilterCore copyOf(const ZeqFilterHelper2& from, ScratchArena* arena);

    ZeqFilterHelper2* get() const noexcept;
    ZeqFilterHelper2* operator->() const noexcept { return get(); }
    ZeqFilterHelper2& operator*() const noexcept { return *get(); }
    explicit operator bool() const noexcept { return block != nullptr; }

    // How many holders share the core; 0 when empty.
    int holders() const noexcept;
    // Lets go of the core.
    void reset() noexcept;

private:
    struct Block;
    explicit SharedFilterCore(Block* b) noexcept : block(b) {}
    static SharedFilterCore place(ScratchArena* arena, const ZeqFilterHelper2* from);

    Block* block = nullptr;
};

} // namespace zeq
