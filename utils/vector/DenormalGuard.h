#pragma once

#include <cstdint>
#include <xmmintrin.h>

namespace zeq
{

// Flushes denormals to zero on this thread for the guard's lifetime, so that decaying filters
// and reverbs never fall into slow denormal arithmetic. MXCSR is per thread; the previous value
// is written back exactly on destruction, also when an exception unwinds the render.
class DenormalGuard
{
public:
    static constexpr std::uint32_t denormalsAreZero = 0x40;
    static constexpr std::uint32_t flushToZero = 0x8000;

    DenormalGuard() noexcept : saved(_mm_getcsr())
    {
        _mm_setcsr(saved | denormalsAreZero);
        _mm_setcsr(saved | denormalsAreZero | flushToZero);
    }

    ~DenormalGuard() { _mm_setcsr(saved); }

    DenormalGuard(const DenormalGuard&) = delete;
    DenormalGuard& operator=(const DenormalGuard&) = delete;

private:
    std::uint32_t saved;
};

} // namespace zeq
