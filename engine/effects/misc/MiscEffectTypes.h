#pragma once

namespace zeq
{

// The miscellaneous family's records in the element type registry (registerEffectTypes calls it).
void registerMiscEffectTypes();

} // namespace zeq
