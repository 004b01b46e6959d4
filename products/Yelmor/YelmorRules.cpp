/*
 * Serves the host order as the export order and looks up parameter names in it by position.
 */
#include "products/Yelmor/YelmorRules.h"

namespace zeq
{

const std::array<YelmorParam, yelmorExportCount>& yelmorExportOrder() noexcept
{
    return yelmorHostOrder();
}

const char* yelmorExportName(std::size_t index) noexcept
{
    if (index >= yelmorExportCount)
        return nullptr;
    return yelmorParameterName(yelmorExportOrder()[index]);
}

} // namespace zeq
