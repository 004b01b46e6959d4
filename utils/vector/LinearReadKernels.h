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
void linearReadRunBaseline(const float* base, double e, double f, std::uint32_t n, float* out) noexcept;
void linearReadRunAvx2(const float* base, double e, double f, std::uint32_t n, float* out) noexcept;
// The AVX2 form without its still form: every run stepped as a moving one (the earlier form,
// which benchmarks time against the current one).
void linearReadRunAvx2Stepped(const float* base, double e, double f, std::uint32_t n, float* out) noexcept;
// Whether a run steps by exactly one frame from a position whose sums with 0 .. n are all exact,
// so every output has the fraction of e and the neighbours base[floor(e) + i], base[floor(e) + i + 1]
// (a delay that does not move). The vector forms then read the neighbours in contiguous runs.
bool linearReadStepsWhole(double e, double step, std::uint32_t n) noexcept;
// The scalar form's loop from position x on by step (the vector form's tail).
void linearReadSteps(const float* base, double x, double step, std::uint32_t n, float* out) noexcept;

// The form of the active level.
LinearReadRun activeLinearReadRun() noexcept;

} // namespace zeq
