#pragma once

#include <cstdint>

namespace zeq
{

class Element;
class ElementState;
class RenderContext;

namespace modulation
{

// The state an element renders with in this context: inside a voice, a per-voice element's
// state for that voice (made on first use when the voice has none yet), else its shared state.
ElementState* contextState(Element& element, RenderContext& context);

// Registers the envelope creator and the mapper type with the element model. Runs with the
// start-up statics; calling it again does nothing.
void installModulation();

// Registry id of the oscillator's "Pitch" parameter, into which Edition connections write
// bipolar values unchanged; 0 until the oscillator table registers it.
unsigned oscillatorPitchParameterId() noexcept;
void setOscillatorPitchParameterId(unsigned id) noexcept;

} // namespace modulation
} // namespace zeq
