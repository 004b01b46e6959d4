#include "products/Wendrel/editor/WendrelTapeParameterIds.h"

#include "engine/wendrel/WendrelProcessor.h"

namespace zeq
{

TapeParameterIds wendrelTapeParameterIds()
{
    return tapeParameterIdsOf<WendrelParam>([](WendrelParam p) { return WendrelProcessor::parameterId(p); });
}

} // namespace zeq
