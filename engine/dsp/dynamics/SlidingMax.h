#pragma once

#include "utils/render/ArenaVector.h"

#include <cstdint>

namespace zeq
{

class ScratchArena;

// The maximum of the last `window` inputs, the current one included, in amortised constant time:
// a ring of candidates from oldest (front) to newest (back) whose values fall from front to back.
// Each input enters the ring once and leaves it once. The ring holds at most its capacity;
// appending to a full ring overwrites its oldest entry, so the result is exact only while the
// capacity is at least the window. Owners build a fresh one when they prepare and give it the
// capacity of their longest window then, so processing never allocates.
class SlidingMax
{
public:
    struct Entry
    {
        std::uint64_t position; // the sample counter when the value came in
        float value;
    };

    // An empty ring of that capacity, its storage from the arena (the heap when null).
    explicit SlidingMax(std::uint32_t capacity = 0, ScratchArena* arena = nullptr);
    SlidingMax(SlidingMax&&) noexcept = default;
    SlidingMax& operator=(SlidingMax&&) = delete;

    // Keeps the oldest min(size, n) entries. Allocates when growing: owners call it on an empty
    // ring while they prepare.
    void setCapacity(std::uint32_t n);
    // Every entry goes; the sample counter stays.
    void clear() noexcept;
    // As a new ring of the same capacity: no entry, the sample counter at 0.
    void restart() noexcept
    {
        clear();
        counter = 0;
    }
    // In place: each sample becomes the maximum of the window ending at it. With capacity 0 there
    // is no entry to give and the samples are left as they are.
    void process(float* samples, std::uint32_t n) noexcept;

    std::uint32_t getCapacity() const noexcept { return static_cast<std::uint32_t>(ring.size()); }
    std::uint32_t size() const noexcept { return count; }
    std::uint64_t getCounter() const noexcept { return counter; }
    const Entry& oldest() const noexcept { return ring[head]; }
    const Entry& newest() const noexcept { return ring[slot(count - 1)]; }

    // The window length in samples, set by the owner.
    std::uint32_t window = 0;

private:
    std::uint32_t slot(std::uint32_t k) const noexcept
    {
        const std::uint32_t capacity = getCapacity();
        const std::uint32_t s = head + k;
        return s >= capacity ? s - capacity : s;
    }

    ArenaVector<Entry> ring;
    std::uint32_t head = 0;  // slot of the oldest entry
    std::uint32_t count = 0; // entries held
    std::uint64_t counter = 0;
};

} // namespace zeq
