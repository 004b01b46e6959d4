#pragma once

#include "utils/render/ArenaVector.h"

#include <cstdint>

namespace zeq
{

class ScratchArena;

// The mean of the last N inputs through a ring of N floats and a running sum kept in double
// precision: one subtraction and one division per sample whatever N is. Until the ring has been
// filled its earlier contents count as inputs. N changes with setLength, which keeps the current
// average. Owners build a stage with an empty ring and room reserved for the longest N they will
// set, so neither processing nor a change of N allocates after they have prepared.
class MovingAverage
{
public:
    // An empty ring (N = 0, index 0, sum 0) with room for `reserved` floats from the arena (the
    // heap when null).
    explicit MovingAverage(std::uint32_t reserved = 0, ScratchArena* arena = nullptr);
    MovingAverage(MovingAverage&&) noexcept = default;
    MovingAverage& operator=(MovingAverage&&) = delete;

    // In place: each sample becomes the mean of the ring once it has entered it. Nothing while
    // the ring is empty.
    void process(float* samples, std::uint32_t n) noexcept;

    // A new N that keeps the average: a longer ring takes copies of the average at the ring
    // index, a shorter one keeps its first m entries. The first call fills an empty ring with m
    // zeros. A length of 0 is not a ring and is ignored. Growing beyond the reserved room
    // allocates.
    void setLength(std::uint32_t m);
    // Zeros in the ring at its current length, index 0, sum 0: as if it had only seen silence.
    void clear() noexcept;
    // As a new average over the same storage, before its first setLength: no ring (what the
    // storage holds past a length is never read).
    void restart() noexcept
    {
        length = 0;
        index = 0;
        sum = 0.0;
    }

    std::uint32_t getLength() const noexcept { return length; }
    std::uint32_t getIndex() const noexcept { return index; }
    std::uint32_t getReserved() const noexcept { return static_cast<std::uint32_t>(storage.size()); }
    double getSum() const noexcept { return sum; }
    float at(std::uint32_t k) const noexcept { return storage[k]; }

private:
    ArenaVector<float> storage; // the first `length` floats are the ring
    std::uint32_t length = 0;
    std::uint32_t index = 0; // the next slot to overwrite
    double sum = 0.0;
};

} // namespace zeq
