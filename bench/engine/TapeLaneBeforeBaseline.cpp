/*
 * Instantiates the baseline set; the header's extern declaration gives the constant external
 * linkage.
 */
#include "TapeLaneBefore.h"

#include "TapeLaneBeforeKernels.h"

namespace zeqbench
{

constexpr zeq::TapeLaneKernels tapeLaneKernelsBeforeBaseline =
    tape_lanes_before::makeKernels<zeq::simd::BaselineArch>();

} // namespace zeqbench
