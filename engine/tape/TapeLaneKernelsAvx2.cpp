/*
 * Builds the AVX2 kernel table at compile time from shared templates.
 */
#include "engine/tape/TapeLaneStages.h"

namespace zeq
{

constexpr TapeLaneKernels tapeLaneKernelsAvx2 = tape_lanes::makeKernels<simd::Avx2Arch>();

} // namespace zeq
