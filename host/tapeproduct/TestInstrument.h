#pragma once

namespace zeq
{

class Engine;

// The instrument a standalone program plays its effect with: one program, one layer and one
// keygroup sounding a band-limited saw through a default five-stage amplitude envelope. Added
// before the effect, so played notes go through it.
void addTestInstrument(Engine& engine);

} // namespace zeq
