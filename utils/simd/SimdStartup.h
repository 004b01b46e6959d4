#pragma once

#include "utils/simd/SimdLevel.h"

namespace zeq
{

// Start-up step: chooses the level once, from the processor and ZEQ_SIMD, before any vector code
// runs (it stands where the vendor vector library's own initialisation stood); returns the level
// in force. Later calls keep that level.
SimdLevel initIpp() noexcept;

// Whether the level has been chosen yet; asks without choosing it.
bool simdLevelChosen() noexcept;

} // namespace zeq
