#pragma once

#include "utils/render/ArenaAllocator.h"

#include <cstdint>
#include <vector>

namespace zeq
{

// Finds where a short template best matches a longer search stretch, summed over channels, by
// cross-correlating through real FFTs instead of a direct sum over every lag. Its buffers are
// sized once at construction and are only scratch: no state is kept between calls.
class FastCorrelator
{
public:
    // maxSize: the longest search stretch in frames.
    // Its work memory in the arena when one is given (a render clone's), else on the heap.
    explicit FastCorrelator(std::uint32_t maxSize, ScratchArena* arena = nullptr);

    // The lag t in [0, s - h - 1] at which search frames t .. t + h - 1 match the template best:
    // the last of equal maxima, refined to a parabola's vertex only at a strict interior peak.
    // 0 when h or s - h is at most 1, or when the stretch does not fit the buffers.
    float correlate(const float* const* templ, std::uint32_t h, const float* const* search, std::uint32_t s,
                    std::uint32_t channels);

    // The transform size the buffers were made for (a power of two).
    std::uint32_t getBufferPoints() const noexcept { return points; }

    // The smallest power of two not below n (1 for n = 0).
    static std::uint32_t powerOfTwoAtLeast(std::uint64_t n) noexcept;

private:
    std::uint32_t maxSize;
    std::uint32_t points;
    std::uint32_t accumulatorSize;
    // One allocation for all seven buffers, each starting on a 16-byte boundary.
    std::vector<float, ArenaAllocator<float>> storage;
    float* templateTime = nullptr;
    float* searchTime = nullptr;
    float* correlation = nullptr;
    float* templateSpectrum = nullptr;
    float* searchSpectrum = nullptr;
    float* product = nullptr;
    float* accumulator = nullptr;
};

} // namespace zeq
