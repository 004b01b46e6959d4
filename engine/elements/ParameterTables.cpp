#include "engine/elements/ParameterTables.h"

#include <algorithm>
#include <mutex>

// Bounds of the entry section, defined by the linker for a section named like an identifier.
extern "C" const zeq::ParameterTableEntry __start_zeq_parameter_tables[];
extern "C" const zeq::ParameterTableEntry __stop_zeq_parameter_tables[];

namespace zeq
{

void registerParameterTables()
{
    static std::once_flag once;
    std::call_once(once,
                   []
                   {
                       const ParameterTableEntry* first = __start_zeq_parameter_tables;
                       const ParameterTableEntry* last = __stop_zeq_parameter_tables;
                       std::uint16_t highest = 0;
                       for (const ParameterTableEntry* e = first; e != last; ++e)
                           highest = std::max(highest, static_cast<std::uint16_t>(e->order));
                       // A handful of entries: one pass per rank keeps the order without sorting.
                       for (std::uint32_t rank = 0; rank <= highest; ++rank)
                           for (const ParameterTableEntry* e = first; e != last; ++e)
                               if (static_cast<std::uint16_t>(e->order) == rank &&
                                   e->registerTable != nullptr)
                                   e->registerTable();
                   });
}

namespace
{
// At load, as the start-up statics do; every entry is in place by then.
[[maybe_unused]] const bool tablesRegisteredAtLoad = (registerParameterTables(), true);
} // namespace

} // namespace zeq
