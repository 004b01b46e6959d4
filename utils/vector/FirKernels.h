#pragma once

#include <cstdint>

namespace zeq
{

// One chunk of a direct-form FIR: dst[n] = h[0] x w[n] + h[1] x w[n + 1] + ... + h[taps - 1] x
// w[n + taps - 1] for n < count, summed in that order, with h the taps reversed and w the delay
// line followed by the chunk's input. Every level sums in the same order without fused
// multiply-adds, so all give the scalar form's bits; the vector forms keep several outputs in
// registers across the taps instead of reading and writing every output once per tap.
using FirChunk = void (*)(const float* h, std::uint32_t taps, const float* w, float* dst,
                          std::uint32_t count) noexcept;

void firChunkScalar(const float* h, std::uint32_t taps, const float* w, float* dst, std::uint32_t count) noexcept;
void firChunkBaseline(const float* h, std::uint32_t taps, const float* w, float* dst, std::uint32_t count) noexcept;
void firChunkAvx2(const float* h, std::uint32_t taps, const float* w, float* dst, std::uint32_t count) noexcept;

// The form of the active level.
FirChunk activeFirChunk() noexcept;

} // namespace zeq
