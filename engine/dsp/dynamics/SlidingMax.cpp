#include "engine/dsp/dynamics/SlidingMax.h"

#include <algorithm>

namespace zeq
{

SlidingMax::SlidingMax(std::uint32_t capacity, ScratchArena* arena) : ring(arena)
{
    ring.resize(capacity, Entry{0, 0.0f});
}

void SlidingMax::setCapacity(std::uint32_t n)
{
    // Oldest entry first at slot 0, so a shorter ring keeps the oldest ones.
    if (head != 0)
        std::rotate(ring.begin(), ring.begin() + head, ring.end());
    head = 0;
    ring.resize(n, Entry{0, 0.0f});
    count = std::min(count, n);
}

void SlidingMax::clear() noexcept
{
    head = 0;
    count = 0;
}

void SlidingMax::process(float* samples, std::uint32_t n) noexcept
{
    const std::uint32_t capacity = getCapacity();
    if (capacity == 0)
    {
        counter += n;
        return;
    }
    for (std::uint32_t i = 0; i < n; ++i)
    {
        const float x = samples[i];
        // An equal value stays: the older of two equal maxima is kept until it expires.
        while (count > 0 && x > ring[slot(count - 1)].value)
            --count;
        while (count > 0 && counter >= ring[head].position + window)
        {
            head = head + 1 == capacity ? 0 : head + 1;
            --count;
        }
        if (count == capacity)
        {
            head = head + 1 == capacity ? 0 : head + 1;
            --count;
        }
        ring[slot(count)] = Entry{counter, x};
        ++count;
        ++counter;
        samples[i] = ring[head].value;
    }
}

} // namespace zeq
