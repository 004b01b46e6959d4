/*
 * Draws a number when a voice starts, keeps it in that voice's state and returns it unchanged at
 * each render. Draws share the source's generator word, so the order of voice starts decides which
 * number a voice gets.
 */
#include "engine/synth/voicesources/RandomModulation.h"

#include "engine/processing/modulation/Drunk.h"

namespace zeq
{

ElementState* RandomModulationState::clone(ScratchArena& arena) const
{
    return new (arena) RandomModulationState(*this);
}

RandomModulation::RandomModulation(bool bipolar)
    : VoiceValueSource(String("RandomModulation"), String(bipolar ? "@Random" : "@UnipolarRandom"),
                       bipolar ? Bipolar : Unipolar),
      word(Drunk::elapsedMilliseconds())
{
    setSourceStates(new RandomModulationState(this), new RandomModulationState(this));
}

float RandomModulation::nextUniform() noexcept
{
    // Unsigned arithmetic wraps modulo 2^32; the factor below is about 1/2^32 and scales the word
    // to 0..1.
    word = word * 1664525u + 1013904223u;
    const float u = static_cast<float>(word) * 2.3283064e-10f;
    // A word near 2^32 rounds up to 1 in single precision; the value stays below 1.
    return u < 1.0f ? u : 0.99999994f;
}

void RandomModulation::startVoice(RenderContext& context, const EngineEvent& trigger, unsigned offset)
{
    ControlSignalSource::startVoice(context, trigger, offset);
    const float u = nextUniform();
    // Bipolar stretches the draw around 0: u = 0.25 becomes -0.5.
    static_cast<RandomModulationState&>(stateIn(context)).value = isBipolar() ? 2.0f * u - 1.0f : u;
}

float RandomModulation::voiceValue(const VoiceContext&, const ControlSignalSourceState& state) const
{
    return static_cast<const RandomModulationState&>(state).value;
}

} // namespace zeq
