#pragma once

namespace zeq
{

// The grain pitch family's records in the element type registry (registerEffectTypes calls it).
void registerPitchEffectTypes();

} // namespace zeq
