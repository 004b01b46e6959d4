#pragma once

namespace zeq
{

// The filter family's records in the element type registry (registerEffectTypes calls it).
void registerFilterEffectTypes();

} // namespace zeq
