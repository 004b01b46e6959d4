#pragma once

namespace zeq
{

// The lo-fi family's records in the element type registry (registerEffectTypes calls it).
void registerLofiEffectTypes();

} // namespace zeq
