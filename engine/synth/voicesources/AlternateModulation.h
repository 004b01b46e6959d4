#pragma once

#include "engine/synth/voicesources/VoiceValueSource.h"

#include <cstdint>

namespace zeq
{

class AlternateModulationState : public ControlSignalSourceState
{
public:
    using ControlSignalSourceState::ControlSignalSourceState;
    // A copy is not assigned yet: the voice it goes to takes its own sign.
    AlternateModulationState(const AlternateModulationState& other) noexcept;
    ElementState* clone(ScratchArena& arena) const override;

    float value = 0.0f;
    std::uint8_t assigned = 0;
};

// +1 and -1 on alternate voices: the first voice +1, the next -1, and so on. A retrigger of a
// voice that has its sign keeps it.
class AlternateModulation : public VoiceValueSource
{
public:
    AlternateModulation();

    float getNextSign() const noexcept { return nextSign; }

    using ControlSignalSource::startVoice;
    void startVoice(RenderContext& context, const EngineEvent& trigger, unsigned offset) override;

protected:
    float voiceValue(const VoiceContext& voice, const ControlSignalSourceState& state) const override;

private:
    float nextSign = -1.0f;
};

} // namespace zeq
