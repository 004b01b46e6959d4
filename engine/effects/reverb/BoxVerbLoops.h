#pragma once

#include "utils/simd/SimdLevel.h"
#include "utils/vector/LinearReadKernels.h"

#include <atomic>
#include <cstdint>

namespace zeq
{

class DelayLine;

namespace boxverb
{

// A ramp's L values from where it stands, moving linearly to where it will be L frames on. (The
// vector forms compute its values themselves: code built for one level shares no inline function
// with another.)
struct RampSpan
{
    float first;
    float last;
    bool moving() const noexcept { return first != last; }
    float at(std::uint32_t i, std::uint32_t n) const noexcept
    {
        return first + (last - first) * static_cast<float>(i) / static_cast<float>(n);
    }
};

// The room's inner loops at one vector width. Every form computes each sample with the
// operations of the one-by-one form in its order, so all give its bits.
struct Loops
{
    // The line reads' run form (the delay line's linear read).
    LinearReadRun read;
    // b *= g.
    void (*scale)(float* b, RampSpan g, std::uint32_t n);
    // out += in g; a still gain of 0 adds nothing.
    void (*addScaled)(float* out, const float* in, RampSpan g, std::uint32_t n);
    // An early tap read into b, scaled by g: y += b g early (a still early gain of 0 adds
    // nothing) and, where there is one, own += b g. b may be left as it was or scaled.
    void (*tap)(float* y, float* own, float* b, RampSpan g, float early, std::uint32_t n);
    // One Givens rotation of two line buffers.
    void (*rotate)(float* x, float* y, float c, float s, std::uint32_t n);
};

extern const Loops loopsScalar;
extern const Loops loopsBaseline;
extern const Loops loopsAvx2;
// The loops before the tap was one pass and the still reads contiguous: four lanes at every
// level, the tap in three passes, the level's read without its still form. Benchmarks time them
// against the current ones.
extern const Loops loopsEarlier;

// Loops run in place of the level's (benchmarks, between renders); null for none. Not a
// thread-local: in a loaded module its first read on an audio thread could allocate.
extern std::atomic<const Loops*> loopsInPlace;

// The loops of a level, or those in place.
const Loops& loopsFor(SimdLevel level) noexcept;

} // namespace boxverb
} // namespace zeq
