/*
 * Keeps a filter core and its atomic holder count together in one block that handles point at.
 * Both factories go through place, which picks heap or arena memory. Copying a handle adds a
 * holder and moving one passes the hold on. Giving up the last hold, by reset or by the destructor
 * that calls it, destroys the block.
 */
#include "engine/effects/eq/SharedFilterCore.h"

#include "utils/render/ScratchArena.h"

#include <new>
#include <utility>

namespace zeq
{

struct SharedFilterCore::Block
{
    explicit Block(bool placedInArena) noexcept : inArena(placedInArena) {}
    Block(const ZeqFilterHelper2& from, bool placedInArena) noexcept : core(from), inArena(placedInArena) {}

    ZeqFilterHelper2 core;
    std::atomic<int> holders{1};
    const bool inArena;
};

SharedFilterCore SharedFilterCore::place(ScratchArena* arena, const ZeqFilterHelper2* from)
{
    if (arena == nullptr)
        return SharedFilterCore(from != nullptr ? new Block(*from, false) : new Block(false));
    void* memory = arena->allocate(sizeof(Block));
    // An exhausted arena gives an empty handle, whose get returns null, so callers must test it
    // before dereferencing.
    if (memory == nullptr)
        return SharedFilterCore();
    return SharedFilterCore(from != nullptr ? ::new (memory) Block(*from, true) : ::new (memory) Block(true));
}

SharedFilterCore SharedFilterCore::create(ScratchArena* arena)
{
    return place(arena, nullptr);
}

SharedFilterCore SharedFilterCore::copyOf(const ZeqFilterHelper2& from, ScratchArena* arena)
{
    return place(arena, &from);
}

SharedFilterCore::SharedFilterCore(const SharedFilterCore& other) noexcept : block(other.block)
{
    // Relaxed order is enough: the handle being copied already holds the block, so the count
    // cannot fall to zero meanwhile.
    if (block != nullptr)
        block->holders.fetch_add(1, std::memory_order_relaxed);
}

SharedFilterCore::SharedFilterCore(SharedFilterCore&& other) noexcept : block(std::exchange(other.block, nullptr)) {}

SharedFilterCore& SharedFilterCore::operator=(const SharedFilterCore& other) noexcept
{
    if (other.block != block)
    {
        // After the swap the temporary owns the previous block, and its destructor releases that
        // hold.
        SharedFilterCore copy(other);
        std::swap(block, copy.block);
    }
    return *this;
}

SharedFilterCore& SharedFilterCore::operator=(SharedFilterCore&& other) noexcept
{
    if (&other != this)
    {
        reset();
        block = std::exchange(other.block, nullptr);
    }
    return *this;
}

SharedFilterCore::~SharedFilterCore()
{
    reset();
}

ZeqFilterHelper2* SharedFilterCore::get() const noexcept
{
    return block != nullptr ? &block->core : nullptr;
}

int SharedFilterCore::holders() const noexcept
{
    return block != nullptr ? block->holders.load(std::memory_order_acquire) : 0;
}

void SharedFilterCore::reset() noexcept
{
    Block* b = std::exchange(block, nullptr);
    // With two holders, the first release reads 2 and returns; the second reads 1 and destroys.
    // Acquire-release order makes the other holders' writes visible before the destruction.
    if (b == nullptr || b->holders.fetch_sub(1, std::memory_order_acq_rel) != 1)
        return;
    // Arena memory did not come from new, so only the destructor may run on it.
    if (b->inArena)
        b->~Block();
    else
        delete b;
}

} // namespace zeq
