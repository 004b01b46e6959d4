/*
 * Passes items between threads through a ring whose cells each carry a sequence number telling
 * whose turn it is. A producer or consumer claims a position by advancing its shared counter, then
 * moves the item and publishes the cell by storing the next sequence number. The counters only
 * hand out positions; the release store and acquire load of the sequence make the item itself
 * visible.
 */
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <type_traits>

namespace zeq
{

// A fixed-capacity multi-producer multi-consumer FIFO (sequence-numbered ring). All memory
// is taken by the constructor; push and pop never allocate, never block and never wait on
// another thread: push fails when the ring is full, pop when nothing is ready.
template <typename T, std::size_t Capacity> class BoundedMpmcQueue
{
    // The power of two lets a mask replace the modulo. With a single cell, a filled cell's
    // sequence would equal the next push position and the item would be overwritten.
    static_assert(Capacity >= 2 && (Capacity & (Capacity - 1)) == 0, "capacity must be a power of two");
    // A throw between claiming a cell and publishing it would leave that position stuck.
    static_assert(std::is_nothrow_move_assignable_v<T> && std::is_nothrow_default_constructible_v<T>);

public:
    static constexpr std::size_t capacity = Capacity;

    BoundedMpmcQueue() : cells(new Cell[Capacity])
    {
        for (std::size_t i = 0; i < Capacity; ++i)
            cells[i].sequence.store(i, std::memory_order_relaxed);
    }

    BoundedMpmcQueue(const BoundedMpmcQueue&) = delete;
    BoundedMpmcQueue& operator=(const BoundedMpmcQueue&) = delete;

    bool tryPush(T&& value) noexcept
    {
        std::size_t pos = enqueuePos.load(std::memory_order_relaxed);
        Cell* cell;
        for (;;)
        {
            cell = &cells[pos & mask];
            const std::size_t seq = cell->sequence.load(std::memory_order_acquire);
            const auto diff = static_cast<std::intptr_t>(seq) - static_cast<std::intptr_t>(pos);
            if (diff == 0)
            {
                // A failed exchange reloads pos, so the loop tries again with the current
                // position.
                if (enqueuePos.compare_exchange_weak(pos, pos + 1, std::memory_order_relaxed))
                    break;
            }
            else if (diff < 0)
            {
                return false; // full
            }
            else
            {
                pos = enqueuePos.load(std::memory_order_relaxed);
            }
        }
        cell->value = std::move(value);
        cell->sequence.store(pos + 1, std::memory_order_release);
        return true;
    }

    bool tryPop(T& out) noexcept
    {
        std::size_t pos = dequeuePos.load(std::memory_order_relaxed);
        Cell* cell;
        for (;;)
        {
            cell = &cells[pos & mask];
            const std::size_t seq = cell->sequence.load(std::memory_order_acquire);
            const auto diff = static_cast<std::intptr_t>(seq) - static_cast<std::intptr_t>(pos + 1);
            if (diff == 0)
            {
                if (dequeuePos.compare_exchange_weak(pos, pos + 1, std::memory_order_relaxed))
                    break;
            }
            else if (diff < 0)
            {
                return false; // empty, or the next item is still being written
            }
            else
            {
                pos = dequeuePos.load(std::memory_order_relaxed);
            }
        }
        out = std::move(cell->value);
        // Drops whatever the moved-from item still holds now, before a producer can claim the
        // cell.
        cell->value = T();
        // Marks the cell free for the next lap. With capacity 4, a push at position 1 stores 2 and
        // its pop stores 5, which is the push position that next maps to cell 1.
        cell->sequence.store(pos + mask + 1, std::memory_order_release);
        return true;
    }

private:
    static constexpr std::size_t mask = Capacity - 1;

    struct Cell
    {
        std::atomic<std::size_t> sequence{0};
        T value{};
    };

    std::unique_ptr<Cell[]> cells;
    // Separate cache lines keep producers and consumers from slowing each other.
    alignas(64) std::atomic<std::size_t> enqueuePos{0};
    alignas(64) std::atomic<std::size_t> dequeuePos{0};
};

} // namespace zeq
