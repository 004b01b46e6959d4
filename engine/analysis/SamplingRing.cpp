/*
 * Moves floats between one writing and one reading thread without locks. Each side asks for its
 * contiguous run, copies through its pointer and then publishes the count, which must not exceed
 * that run.
 */
#include "engine/analysis/SamplingRing.h"

namespace zeq
{

SamplingRing::SamplingRing(std::uint32_t size)
    : data(size != 0 ? new float[size]() : nullptr), capacity(size)
{
}

std::uint32_t SamplingRing::freeRun() const noexcept
{
    // Too small to hold anything with one element kept free.
    if (capacity < 2)
        return 0;
    const std::uint32_t r = read.load(std::memory_order_acquire);
    const std::uint32_t w = write.load(std::memory_order_relaxed);
    if (w < r)
        return r - w - 1;
    // With the reader at 0, the last element stays free, or the write position would wrap onto it
    // and look empty: capacity 8, write 5 gives 2 for read 0, but 3 for read 3.
    return capacity - w - (r == 0 ? 1 : 0);
}

std::uint32_t SamplingRing::size() const noexcept
{
    if (capacity < 2)
        return 0;
    const std::uint32_t r = read.load(std::memory_order_acquire);
    const std::uint32_t w = write.load(std::memory_order_acquire);
    return w >= r ? w - r : capacity - r + w;
}

void SamplingRing::publishWrite(std::uint32_t count) noexcept
{
    const std::uint32_t w = write.load(std::memory_order_relaxed);
    write.exchange((w + count) % capacity, std::memory_order_seq_cst);
}

std::uint32_t SamplingRing::readableRun() const noexcept
{
    if (capacity < 2)
        return 0;
    const std::uint32_t w = write.load(std::memory_order_acquire);
    const std::uint32_t r = read.load(std::memory_order_relaxed);
    // Capacity 8, read 6, write 2 gives 2 here; the other two floats follow once publishRead has
    // wrapped to 0.
    return w >= r ? w - r : capacity - r;
}

void SamplingRing::publishRead(std::uint32_t count) noexcept
{
    const std::uint32_t r = read.load(std::memory_order_relaxed);
    read.exchange((r + count) % capacity, std::memory_order_seq_cst);
}

SamplingRingSet::SamplingRingSet(std::uint32_t channels, std::uint32_t size) : capacity(size)
{
    rings.reserve(channels);
    for (std::uint32_t c = 0; c < channels; ++c)
        rings.push_back(std::make_unique<SamplingRing>(size));
}

} // namespace zeq
