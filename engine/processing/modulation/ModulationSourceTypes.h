#pragma once

namespace zeq
{

// Adds the user-placed modulation sources (LFOs, macro, random and script sources) to the element
// type registry, in the modulation category. Runs with the start-up statics; calling it again
// does nothing.
void registerModulationSourceTypes();

} // namespace zeq
