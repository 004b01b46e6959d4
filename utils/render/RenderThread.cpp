#include "utils/render/RenderThread.h"

#include "utils/platform/ThreadId.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

namespace zeq
{

namespace
{

// The threads inside a scope, in a fixed table: a thread-local flag would do, but its first read
// in a module a host loads may allocate the thread's block, on the audio thread. A slot belongs to
// the thread whose id it holds; only that thread writes its depth or gives it back.
struct Slot
{
    std::atomic<std::uint64_t> thread{0};
    std::atomic<std::uint32_t> depth{0};
};

constexpr std::size_t slotCount = 64;
std::array<Slot, slotCount> slots{};
// Scopes opened while every slot was taken: then any thread may be rendering, and every thread is
// taken as one (the side that never blocks or calls out).
std::atomic<std::uint32_t> overflow{0};

std::size_t firstSlot(std::uint64_t id) noexcept
{
    // pthread_t is an address: the low bits are alike, the middle ones tell threads apart.
    return static_cast<std::size_t>((id >> 12) ^ (id >> 20)) % slotCount;
}

Slot* findSlot(std::uint64_t id) noexcept
{
    const std::size_t start = firstSlot(id);
    for (std::size_t k = 0; k < slotCount; ++k)
    {
        Slot& s = slots[(start + k) % slotCount];
        if (s.thread.load(std::memory_order_relaxed) == id)
            return &s;
    }
    return nullptr;
}

Slot* claimSlot(std::uint64_t id) noexcept
{
    const std::size_t start = firstSlot(id);
    for (std::size_t k = 0; k < slotCount; ++k)
    {
        Slot& s = slots[(start + k) % slotCount];
        std::uint64_t expected = 0;
        if (s.thread.load(std::memory_order_relaxed) == 0 &&
            s.thread.compare_exchange_strong(expected, id, std::memory_order_acquire, std::memory_order_relaxed))
            return &s;
    }
    return nullptr;
}

} // namespace

// `slotted` tells the destructor whether this scope took a slot (true) or counted an overflow.
RenderThreadScope::RenderThreadScope() noexcept : slotted(true)
{
    const std::uint64_t id = currentThreadId();
    Slot* s = findSlot(id);
    if (s == nullptr)
        s = claimSlot(id);
    if (s == nullptr)
    {
        slotted = false;
        overflow.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    s->depth.store(s->depth.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
}

RenderThreadScope::~RenderThreadScope()
{
    if (!slotted)
    {
        overflow.fetch_sub(1, std::memory_order_relaxed);
        return;
    }
    Slot* s = findSlot(currentThreadId());
    if (s == nullptr)
        return;
    const std::uint32_t depth = s->depth.load(std::memory_order_relaxed);
    s->depth.store(depth > 0 ? depth - 1 : 0, std::memory_order_relaxed);
    if (depth <= 1)
        s->thread.store(0, std::memory_order_release);
}

bool onRenderThread() noexcept
{
    if (findSlot(currentThreadId()) != nullptr)
        return true;
    return overflow.load(std::memory_order_relaxed) != 0;
}

} // namespace zeq
