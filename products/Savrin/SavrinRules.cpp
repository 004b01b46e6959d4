/*
 * Answers both export queries from the processor's own host-order table, so a position means the
 * same parameter in each.
 */
#include "products/Savrin/SavrinRules.h"

namespace zeq
{

const std::array<SavrinParam, savrinExportCount>& savrinExportOrder() noexcept
{
    return savrinHostOrder();
}

const char* savrinExportName(std::size_t index) noexcept
{
    if (index >= savrinExportCount)
        return nullptr;
    return savrinParameterName(savrinExportOrder()[index]);
}

} // namespace zeq
