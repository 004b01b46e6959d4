/*
 * Puts "SyncToHost" at index 0 ahead of the table's host order, so index 1 names
 * omblixExportOrder()[0]; an index past the end gives null.
 */
#include "products/Omblix/OmblixRules.h"

namespace zeq
{

const std::array<OmblixParam, omblixExportCount - 1>& omblixExportOrder() noexcept
{
    return omblixHostOrder();
}

const char* omblixExportName(std::size_t index) noexcept
{
    if (index == 0)
        return "SyncToHost";
    if (index >= omblixExportCount)
        return nullptr;
    return omblixParameterName(omblixExportOrder()[index - 1]);
}

} // namespace zeq
