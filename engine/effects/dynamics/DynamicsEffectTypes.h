#pragma once

namespace zeq
{

// Adds the dynamics family to the element type registry: the built-in rows at once, and the rows
// (and the alias) that only ElementRegistry::registerEffects adds to its list.
void registerDynamicsEffectTypes();

} // namespace zeq
