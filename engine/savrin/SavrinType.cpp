/*
 * Lists SavrinProcessor under the name "Savrin" while the program's static objects are
 * initialised.
 */
#include "engine/savrin/SavrinProcessor.h"
#include "engine/tapeprocessor/TapeProcessorType.h"

namespace zeq
{

namespace
{

[[maybe_unused]] const bool typeListed = (listTapeProcessorType<SavrinProcessor>("Savrin", 2), true);

} // namespace

} // namespace zeq
