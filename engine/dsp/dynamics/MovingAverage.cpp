/*
 * Keeps the running sum equal to the average times the length: process swaps one input for the
 * oldest, and setLength rescales the sum whenever the length changes.
 */
#include "engine/dsp/dynamics/MovingAverage.h"

#include <algorithm>

namespace zeq
{

MovingAverage::MovingAverage(std::uint32_t reserved, ScratchArena* arena) : storage(arena)
{
    storage.resize(reserved);
}

void MovingAverage::process(float* samples, std::uint32_t n) noexcept
{
    if (length == 0)
        return;
    float* ring = storage.data();
    const double divisor = static_cast<double>(static_cast<float>(length));
    for (std::uint32_t i = 0; i < n; ++i)
    {
        const float x = samples[i];
        // This slot holds the input from N samples ago and must be read before it is overwritten.
        const float old = ring[index];
        ring[index] = x;
        index = index + 1 == length ? 0 : index + 1;
        sum = sum + static_cast<double>(x) - static_cast<double>(old);
        samples[i] = static_cast<float>(sum / divisor);
    }
}

void MovingAverage::clear() noexcept
{
    std::fill(storage.begin(), storage.begin() + length, 0.0f);
    index = 0;
    sum = 0.0;
}

void MovingAverage::setLength(std::uint32_t m)
{
    if (m == 0)
        return;
    // Skipped for an empty ring, which avoids dividing by 0 and leaves the sum at 0, so the first
    // fill writes zeros.
    if (length > 0)
        sum = static_cast<double>(static_cast<float>(m)) * sum /
              static_cast<double>(static_cast<float>(length));
    if (m > length)
    {
        if (storage.size() < m)
            storage.resize(m);
        float* ring = storage.data();
        const std::uint32_t added = m - length;
        // The entries from the index on move up to make room for the copies.
        std::copy_backward(ring + index, ring + length, ring + m);
        // Growing from 2 to 4 with sum 6 makes the sum 12 and inserts two entries of 3.
        std::fill(ring + index, ring + index + added,
                  static_cast<float>(sum / static_cast<double>(static_cast<float>(m))));
        length = m;
        return;
    }
    length = m;
    index %= m;
}

} // namespace zeq
