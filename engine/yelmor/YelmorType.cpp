/*
 * Lists the chorus as a tape processor type during static initialisation, through typeListed's
 * initialiser.
 */
#include "engine/yelmor/YelmorProcessor.h"
#include "engine/tapeprocessor/TapeProcessorType.h"

namespace zeq
{

namespace
{

[[maybe_unused]] const bool typeListed = (listTapeProcessorType<YelmorProcessor>("Yelmor", 2), true);

} // namespace

} // namespace zeq
