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

// What the modulation sources need of the voice being rendered, which the voice containers own:
// registering a shared source's held-voice count with the voice (the voice lowers it, never
// below 0, when it stops while still held) and the voice's id. The containers install them
// once; without them, or outside a voice, a count is not registered and there is no id.
struct VoiceLinks
{
    void (*addHeldCount)(RenderContext& context, std::int32_t* count) = nullptr;
    bool (*voiceId)(RenderContext& context, std::int32_t& id) = nullptr;
};

void setVoiceLinks(const VoiceLinks* links) noexcept;
// Registers the count with the context's voice; false when there is none.
bool registerHeldCount(RenderContext& context, std::int32_t* count);
// The id of the context's voice; false when there is none.
bool currentVoiceId(RenderContext& context, std::int32_t& id);

// Registers the envelope creator, the mapper type and the source types with the element model. Runs with the
// start-up statics; calling it again does nothing.
void installModulation();

// Registry id of the oscillator's "Pitch" parameter, into which Edition connections write
// bipolar values unchanged; 0 until the oscillator table registers it.
unsigned oscillatorPitchParameterId() noexcept;
void setOscillatorPitchParameterId(unsigned id) noexcept;

} // namespace modulation
} // namespace zeq
