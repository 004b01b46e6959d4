/*
 * Lists the flanger as a tape processor type during static initialisation, through typeListed's
 * initialiser.
 */
#include "engine/wendrel/WendrelProcessor.h"
#include "engine/tapeprocessor/TapeProcessorType.h"

namespace zeq
{

namespace
{

[[maybe_unused]] const bool typeListed = (listTapeProcessorType<WendrelProcessor>("Wendrel", 2), true);

} // namespace

} // namespace zeq
