/*
 * Gives successive voices opposite signs. The element holds the last sign handed out, shared by
 * its voices, while a voice's state holds its own; startVoice flips the one and copies it into the
 * other, and voiceValue reads it back.
 */
#include "engine/synth/voicesources/AlternateModulation.h"

namespace zeq
{

AlternateModulationState::AlternateModulationState(const AlternateModulationState& other) noexcept
    : ControlSignalSourceState(other), value(other.value), assigned(0)
{
}

ElementState* AlternateModulationState::clone(ScratchArena& arena) const
{
    return new (arena) AlternateModulationState(*this);
}

AlternateModulation::AlternateModulation()
    : VoiceValueSource(String("AlternateModulation"), String("@Alternate"), Bipolar)
{
    setSourceStates(new AlternateModulationState(this), new AlternateModulationState(this));
}

void AlternateModulation::startVoice(RenderContext& context, const EngineEvent& trigger, unsigned offset)
{
    ControlSignalSource::startVoice(context, trigger, offset);
    auto& state = static_cast<AlternateModulationState&>(stateIn(context));
    // A retrigger stops here, so it does not use up a sign.
    if (state.assigned != 0)
        return;
    // Flipped before use: from the initial -1, the first voice gets +1 and the second -1.
    nextSign = -nextSign;
    state.value = nextSign;
    state.assigned = 1;
}

float AlternateModulation::voiceValue(const VoiceContext&, const ControlSignalSourceState& state) const
{
    return static_cast<const AlternateModulationState&>(state).value;
}

} // namespace zeq
