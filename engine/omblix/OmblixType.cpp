/*
 * Lists OmblixProcessor as a tape processor type while the program's static constants are
 * initialised.
 */
#include "engine/omblix/OmblixProcessor.h"
#include "engine/tapeprocessor/TapeProcessorType.h"

namespace zeq
{

namespace
{

[[maybe_unused]] const bool typeListed = (listTapeProcessorType<OmblixProcessor>("Omblix", 0), true);

} // namespace

} // namespace zeq
