#pragma once

#include <cstdint>

namespace zeq
{

// One run of a linearly interpolated read: out[i] = y0 + (y1 - y0) x t with y0 = base[k],
// y1 = base[k + 1], k = floor(x) and t = x - k rounded to single precision, at the positions
// x = e, e + s, e + s + s, ... accumulated in double precision with s = (f - e) / n. Every level
// accumulates the positions one after the other as the scalar form does and rounds each step
// alike, so all give its bits; the vector form works out four outputs at once from them.
using LinearReadRun = void (*)(const float* base, double e, double f, std::uint32_t n, float* out) noexcept;

void linearReadRunScalar(const float* base, double e, double f, std::uint32_t n, float* out) noexcept;
void linearReadRunAvx2(const float* base, double e, double f, std::uint32_t n, float* out) noexcept;
// The scalar form's loop from position x on by step (the vector form's tail).
void linearReadSteps(const float* base, double x, double step, std::uint32_t n, float* out) noexcept;

// The form of the active level (the scalar one below AVX2).
LinearReadRun activeLinearReadRun() noexcept;

} // namespace zeq
