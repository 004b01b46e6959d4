#pragma once

#include "engine/omblix/OmblixParameters.h"

#include <array>
#include <cstddef>

namespace zeq
{

// Hosts address the exported parameters by position: the element's "SyncToHost" first, then the
// echo's 53 parameters in the host order of its table (the heads grouped by kind: four delays,
// four sync multiples, four levels, four pans).
inline constexpr std::size_t omblixExportCount = omblixParameterCount + 1;
const std::array<OmblixParam, omblixExportCount - 1>& omblixExportOrder() noexcept;
// Registry names in host order.
const char* omblixExportName(std::size_t index) noexcept;

} // namespace zeq
