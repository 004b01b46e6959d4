#pragma once

namespace zeq
{

// The stereo family's records in the element type registry (registerEffectTypes calls it).
void registerStereoEffectTypes();

} // namespace zeq
