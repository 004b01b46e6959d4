#pragma once

namespace zeq
{

// The reverb family's records in the element type registry (registerEffectTypes calls it).
void registerReverbEffectTypes();

} // namespace zeq
