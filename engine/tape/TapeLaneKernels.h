#pragma once

#include "engine/tape/TapeLanePack.h"
#include "utils/simd/SimdLevel.h"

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

// The kernels of a level; null at the scalar level.
inline const TapeLaneKernels* tapeLaneKernelsFor(SimdLevel level) noexcept
{
    const SimdKernelSet<const TapeLaneKernels*> set{nullptr, &tapeLaneKernelsBaseline, &tapeLaneKernelsAvx2};
    return set.forLevel(level);
}

} // namespace zeq
