#pragma once

namespace zeq
{

// The modulation family's records in the element type registry (registerEffectTypes calls it).
void registerModulationEffectTypes();

} // namespace zeq
