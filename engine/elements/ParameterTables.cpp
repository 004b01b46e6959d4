#include "engine/elements/ParameterTables.h"

#include <cstdint>
#include <limits>
#include <mutex>

// Bounds of the entry section, defined by the linker for a section named like an identifier.
extern "C" const zeq::ParameterTableEntry __start_zeq_parameter_tables[];
extern "C" const zeq::ParameterTableEntry __stop_zeq_parameter_tables[];

namespace zeq
{

namespace
{
// Place first, then rank within the place.
std::uint32_t positionOf(const ParameterTableEntry& e)
{
    return (static_cast<std::uint32_t>(e.order) << 16) | e.rank;
}
} // namespace

void registerParameterTables()
{
    static std::once_flag once;
    std::call_once(once,
                   []
                   {
                       const ParameterTableEntry* first = __start_zeq_parameter_tables;
                       const ParameterTableEntry* last = __stop_zeq_parameter_tables;
                       // A few dozen entries: one pass per position taken keeps the order without
                       // sorting.
                       std::uint32_t from = 0;
                       for (;;)
                       {
                           std::uint32_t next = std::numeric_limits<std::uint32_t>::max();
                           bool found = false;
                           for (const ParameterTableEntry* e = first; e != last; ++e)
                           {
                               const std::uint32_t p = positionOf(*e);
                               if (p >= from && p <= next)
                               {
                                   next = p;
                                   found = true;
                               }
                           }
                           if (!found)
                               break;
                           for (const ParameterTableEntry* e = first; e != last; ++e)
                               if (positionOf(*e) == next && e->registerTable != nullptr)
                                   e->registerTable();
                           if (next == std::numeric_limits<std::uint32_t>::max())
                               break;
                           from = next + 1;
                       }
                   });
}

namespace
{
// At load, as the start-up statics do; every entry is in place by then.
[[maybe_unused]] const bool tablesRegisteredAtLoad = (registerParameterTables(), true);
} // namespace

} // namespace zeq
