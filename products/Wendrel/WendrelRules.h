#pragma once

#include "engine/wendrel/WendrelParameters.h"

#include <array>
#include <cstddef>

namespace zeq
{

// Hosts address the exported parameters by position: the element's "SyncToHost" first, then the
// flanger's 44 parameters in the host order of its table.
inline constexpr std::size_t wendrelExportCount = wendrelParameterCount + 1;
const std::array<WendrelParam, wendrelExportCount - 1>& wendrelExportOrder() noexcept;
// Registry names in host order.
const char* wendrelExportName(std::size_t index) noexcept;

} // namespace zeq
