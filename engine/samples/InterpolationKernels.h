#pragma once

// The two forms of the linear and cubic kernels, for the checks that hold them against each other
// and for their benchmarks. The entries of Interpolation.h choose between them.
#include <cstdint>

namespace zeq::interpolation
{

// Whether the four-frames-per-step kernel runs on this processor.
bool vectorKernelAvailable() noexcept;

// Linear reading of one or two interleaved channels (stride = channels) from position on; the
// position advances frame by frame. Returns the position after the last frame.
template <typename T>
double linearScalar(const T* frames, uint32_t channels, double position, double speed, uint32_t count,
                    float* const* outputs) noexcept;

// The same reading four output frames per step, for one or two interleaved channels; offsets
// are taken from a base frame at or below every position of the call. Returns start + count x
// speed. Falls back to the scalar loop where the vector unit is missing.
template <typename T>
double linearVector(const T* frames, uint32_t channels, double position, double speed, uint32_t count,
                    float* const* outputs) noexcept;

// Catmull-Rom reading of one or two interleaved channels, the position of output frame k being
// start + k x speed; reads frames i - 1 to i + 2 around each position (the guard frames).
template <typename T>
void cubicScalar(const T* frames, uint32_t channels, double start, double speed, uint32_t count,
                 float* const* outputs) noexcept;

// The same, four output frames per step for one or two channels; falls back to the scalar loop
// where the vector unit is missing.
template <typename T>
void cubicVector(const T* frames, uint32_t channels, double start, double speed, uint32_t count,
                 float* const* outputs) noexcept;

// The same reading eight output frames per step, bit for bit equal to cubicVector; only for
// processors with AVX2 (the caller checks).
void cubicVectorAvx2(const short* frames, uint32_t channels, double start, double speed, uint32_t count,
                     float* const* outputs) noexcept;
void cubicVectorAvx2(const float* frames, uint32_t channels, double start, double speed, uint32_t count,
                     float* const* outputs) noexcept;

} // namespace zeq::interpolation
