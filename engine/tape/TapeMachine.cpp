/*
 * Compiles the three tape machine layouts once, for the header's extern template declarations.
 */
#include "engine/tape/TapeMachine.h"

namespace zeq
{

template class TapeMachine<flangerTapeLayout>;
template class TapeMachine<echoTapeLayout>;
template class TapeMachine<chorusTapeLayout>;

} // namespace zeq
