#pragma once

// The Hann window of a grain stepping through its phase: out[i] = (1 - cos(2 pi u_i)) / 2 in
// double precision, rounded to single, at u_i = u + i x inc summed in single precision. Every
// form gives the bits of the plain loop over the C library's cosine: the vector forms take a
// polynomial cosine and keep its result only where every double within a margin far above both
// cosines' errors (an ulp or two) rounds to the same float, and work out the rare others with the
// library's cosine.

#include <cstdint>

namespace zeq
{

using PrismHannRun = void (*)(float u, float inc, std::uint32_t n, float* out) noexcept;

void prismHannRunScalar(float u, float inc, std::uint32_t n, float* out) noexcept;
void prismHannRunBaseline(float u, float inc, std::uint32_t n, float* out) noexcept;
void prismHannRunAvx2(float u, float inc, std::uint32_t n, float* out) noexcept;

// The form of the active level.
PrismHannRun activePrismHannRun() noexcept;

} // namespace zeq
