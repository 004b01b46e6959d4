/*
 * Translates host positions to parameters, with SyncToHost placed ahead of the table's host order.
 */
#include "products/Wendrel/WendrelRules.h"

namespace zeq
{

const std::array<WendrelParam, wendrelExportCount - 1>& wendrelExportOrder() noexcept
{
    return wendrelHostOrder();
}

const char* wendrelExportName(std::size_t index) noexcept
{
    if (index == 0)
        return "SyncToHost";
    if (index >= wendrelExportCount)
        return nullptr;
    // Shifted by one for SyncToHost: index 1 reads entry 0, and index 44 the last entry, 43.
    return wendrelParameterName(wendrelExportOrder()[index - 1]);
}

} // namespace zeq
