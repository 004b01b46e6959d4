#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace zeq
{

// How wide the engine's lane-parallel kernels run. Every kernel that has a wider form picks it
// through the one active level, so forcing a level (the ZEQ_SIMD environment variable at start-up,
// or setSimdLevel) moves every kernel at once.
enum class SimdLevel : int
{
    // The plain per-sample code, one lane: the reference the vector forms are measured against.
    Scalar = 0,
    // SSE2, which every x86-64 processor has: two double lanes.
    Baseline = 1,
    // AVX2: four double lanes.
    Avx2 = 2,
};

// The widest level this processor (and its operating system) can run.
SimdLevel supportedSimdLevel() noexcept;

// The level kernels use now: the supported one, or lower when forced. Lock-free; any thread.
SimdLevel activeSimdLevel() noexcept;

// Forces a level, held to what the processor supports; returns the level now in force.
SimdLevel setSimdLevel(SimdLevel level) noexcept;

// Double-precision lanes of a level: 1, 2 or 4.
std::size_t simdLaneCount(SimdLevel level) noexcept;

// "scalar", "baseline", "avx2".
const char* simdLevelName(SimdLevel level) noexcept;

// Reads a level name as the environment variable gives it ("scalar", "baseline" or "sse2",
// "avx2"; case-insensitive); nothing for anything else.
std::optional<SimdLevel> parseSimdLevel(std::string_view text) noexcept;

// The level the process starts with: the supported level, lowered by a valid ZEQ_SIMD value
// (an unknown value is ignored).
SimdLevel startupSimdLevel(const char* environmentValue, SimdLevel supported) noexcept;

// Whether the processor has AVX with operating-system support, for kernels that need only that.
bool cpuHasAvx() noexcept;

// Whether the processor has fused multiply-add (FMA3), which AVX2 does not imply: kernels built
// with it run only where both are present.
bool cpuHasFma() noexcept;

// Forces a level for the scope's lifetime and restores the previous one (tests, benchmarks).
class ScopedSimdLevel
{
public:
    explicit ScopedSimdLevel(SimdLevel level) noexcept : previous(activeSimdLevel()), inForce(setSimdLevel(level)) {}
    ~ScopedSimdLevel() { setSimdLevel(previous); }

    ScopedSimdLevel(const ScopedSimdLevel&) = delete;
    ScopedSimdLevel& operator=(const ScopedSimdLevel&) = delete;

    // The level the scope could set (lower than asked on a processor without it).
    SimdLevel level() const noexcept { return inForce; }

private:
    SimdLevel previous;
    SimdLevel inForce;
};

// One kernel in its per-level forms; a missing (null) form falls back to the next lower one.
template <typename Fn> struct SimdKernelSet
{
    Fn scalar = nullptr;
    Fn baseline = nullptr;
    Fn avx2 = nullptr;

    Fn forLevel(SimdLevel level) const noexcept
    {
        if (level == SimdLevel::Avx2 && avx2 != nullptr)
            return avx2;
        if (level != SimdLevel::Scalar && baseline != nullptr)
            return baseline;
        return scalar;
    }

    Fn active() const noexcept { return forLevel(activeSimdLevel()); }
};

} // namespace zeq
