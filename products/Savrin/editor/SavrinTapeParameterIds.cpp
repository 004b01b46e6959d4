/*
 * Fills the shared tape editor's id set by mapping Savrin parameters through
 * SavrinProcessor::parameterId.
 */
#include "products/Savrin/editor/SavrinTapeParameterIds.h"

#include "engine/savrin/SavrinProcessor.h"

namespace zeq
{

TapeParameterIds savrinTapeParameterIds()
{
    return tapeParameterIdsOf<SavrinParam>([](SavrinParam p) { return SavrinProcessor::parameterId(p); });
}

} // namespace zeq
