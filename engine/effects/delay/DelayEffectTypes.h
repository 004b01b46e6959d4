#pragma once

namespace zeq
{

// The delay family's records in the element type registry (registerEffectTypes calls it).
void registerDelayEffectTypes();

} // namespace zeq
