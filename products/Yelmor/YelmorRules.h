#pragma once

#include "engine/yelmor/YelmorParameters.h"

#include <array>
#include <cstddef>

namespace zeq
{

// Hosts address the exported parameters by position: the chorus's 36 parameters in the host
// order of its table (no "SyncToHost" ahead of them).
inline constexpr std::size_t yelmorExportCount = yelmorParameterCount;
const std::array<YelmorParam, yelmorExportCount>& yelmorExportOrder() noexcept;
// Registry names in host order; null past the end.
const char* yelmorExportName(std::size_t index) noexcept;

} // namespace zeq
