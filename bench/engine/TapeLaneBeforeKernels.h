#pragma once

#include "engine/tape/TapeLaneKernels.h"
#include "utils/simd/SimdLevel.h"

namespace zeqbench
{

// The tape lane kernels as they stood before (TapeLaneBefore.h), per level.
extern const zeq::TapeLaneKernels tapeLaneKernelsBeforeBaseline;
extern const zeq::TapeLaneKernels tapeLaneKernelsBeforeAvx2;

// The earlier kernels of the active level, null at the scalar level.
inline const zeq::TapeLaneKernels* tapeLaneKernelsBefore() noexcept
{
    const zeq::SimdKernelSet<const zeq::TapeLaneKernels*> set{nullptr, &tapeLaneKernelsBeforeBaseline,
                                                              &tapeLaneKernelsBeforeAvx2};
    return set.active();
}

// Runs the earlier kernels on this thread for the scope's lifetime.
class ScopedKernelsBefore
{
public:
    explicit ScopedKernelsBefore(bool on = true) noexcept : previous(zeq::tapeLaneKernelsInPlace.load())
    {
        if (on)
            zeq::tapeLaneKernelsInPlace = tapeLaneKernelsBefore();
    }
    ~ScopedKernelsBefore() { zeq::tapeLaneKernelsInPlace = previous; }
    ScopedKernelsBefore(const ScopedKernelsBefore&) = delete;
    ScopedKernelsBefore& operator=(const ScopedKernelsBefore&) = delete;

private:
    const zeq::TapeLaneKernels* previous;
};

} // namespace zeqbench
