#pragma once

namespace zeq
{

// The records of the equalisers, tone filters, bipolar filter effects and the legacy drive in
// the element type registry (registerEffectTypes calls it).
void registerEqEffectTypes();

} // namespace zeq
