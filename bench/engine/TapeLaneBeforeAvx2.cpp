/*
 * Instantiates the AVX2 set of the earlier kernels at compile time.
 */
#include "TapeLaneBefore.h"

#include "TapeLaneBeforeKernels.h"

namespace zeqbench
{

constexpr zeq::TapeLaneKernels tapeLaneKernelsBeforeAvx2 = tape_lanes_before::makeKernels<zeq::simd::Avx2Arch>();

} // namespace zeqbench
