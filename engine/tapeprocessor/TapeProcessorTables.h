#pragma once

#include "engine/elements/ParameterTables.h"

#include <cstdint>

namespace zeq
{

// The tape processors' parameter tables in the order they register, all at the place the
// element tables keep for them (ParameterTableOrder::TapeProcessors: after the container and
// analysis tables, before the modulation ones). The order fixes their parameter ids: a new
// processor goes at the end.
enum class TapeProcessorTable : std::uint16_t
{
    WendrelProcessor,
    OmblixProcessor,
    YelmorProcessor,
    SavrinProcessor,
};

} // namespace zeq

// Declares the table entry of a tape processor of the list above.
#define ZEQ_TAPE_PARAMETER_TABLE(processor, function)                                                        \
    ZEQ_PARAMETER_TABLE_AT(TapeProcessors, ::zeq::TapeProcessorTable::processor,                             \
                           zeqParameterTableEntry##processor, function)
