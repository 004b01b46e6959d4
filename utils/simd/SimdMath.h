#pragma once

namespace zeq::simd
{

// tanh by the vector library's algorithm, so a scalar loop and its lane-parallel form give the
// same bits (a one-ulp difference can grow audibly in a feedback path with an iterative
// decoder). Accurate to about one ulp.
double tanh(double x) noexcept;

} // namespace zeq::simd
