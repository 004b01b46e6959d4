/*
 * Builds the baseline kernel table at compile time from shared templates.
 */
#include "engine/tape/TapeLaneStages.h"

namespace zeq
{

constexpr TapeLaneKernels tapeLaneKernelsBaseline = tape_lanes::makeKernels<simd::BaselineArch>();

} // namespace zeq
