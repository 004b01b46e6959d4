#pragma once

#include "engine/tape/TapeLanePack.h"
#include "utils/simd/SimdLevel.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace zeq
{

// The lane kernels of one SIMD level. Each processes count samples of a pack from sample
// offset of its per-sample arrays, all lanes of the level's width at once.
struct TapeLaneKernels
{
    using Chunk = void (*)(TapeLanePack& pack, std::uint32_t offset, std::uint32_t count) noexcept;

    std::size_t width = 0;
    // Machine samples: tape write, heads, drive, encoder [E], record stage, decoder [D],
    // playback head, compensation, output history. Within one control step.
    Chunk machine[4][4] = {};
    // Record stages alone: input -> output, hiss and noise gain from the pack.
    Chunk recordStage = nullptr;
    // Playback heads alone: input -> output.
    Chunk playbackHead = nullptr;
};

extern const TapeLaneKernels tapeLaneKernelsBaseline;
extern const TapeLaneKernels tapeLaneKernelsAvx2;

// Kernels of one width run in place of the level's own of that width: benchmarks that time an
// earlier form of the kernels against the current one, between renders. Null for none. Not a
// thread-local: in a loaded module its first read on an audio thread could allocate.
inline std::atomic<const TapeLaneKernels*> tapeLaneKernelsInPlace{nullptr};

// The kernels of a level; null at the scalar level.
inline const TapeLaneKernels* tapeLaneKernelsFor(SimdLevel level) noexcept
{
    const SimdKernelSet<const TapeLaneKernels*> set{nullptr, &tapeLaneKernelsBaseline, &tapeLaneKernelsAvx2};
    const TapeLaneKernels* kernels = set.forLevel(level);
    const TapeLaneKernels* inPlace = tapeLaneKernelsInPlace.load(std::memory_order_relaxed);
    if (inPlace != nullptr && kernels != nullptr && inPlace->width == kernels->width)
        return inPlace;
    return kernels;
}

} // namespace zeq
