#pragma once

// The inner loop of the grain engine: one channel of a grain resampled by a 32.32 fixed-point
// step through four-point Lagrange weights and added into a run of output frames. The forms for
// each SIMD level give the same bits (no fused multiply-add, the same order of operations).

#include <cstdint>

namespace zeq::grainmix
{

// Where in the grain the next output frame reads: whole frames and a 32-bit fraction.
struct Cursor
{
    std::int64_t frame = 0;
    std::uint32_t fraction = 0;
};

// grain: frame 0 of the channel, frames stride floats apart (frame -1 and the frames after the
// grain are zero guards); weights: 256 rows of four floats. Adds count frames of
// (weighted sum) x gain into out and advances the cursor by the step per frame.
using MixFunction = void (*)(const float* grain, int stride, const float* weights, Cursor& cursor,
                             std::uint32_t stepFrames, std::uint32_t stepFraction, float gain, float* out,
                             int count);

void mixScalar(const float* grain, int stride, const float* weights, Cursor& cursor, std::uint32_t stepFrames,
               std::uint32_t stepFraction, float gain, float* out, int count);

namespace avx2
{
void mix(const float* grain, int stride, const float* weights, Cursor& cursor, std::uint32_t stepFrames,
         std::uint32_t stepFraction, float gain, float* out, int count);
}

// The form of the engine's active SIMD level.
MixFunction activeMix() noexcept;

} // namespace zeq::grainmix
