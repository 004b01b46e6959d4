#pragma once

#include "engine/synth/voicesources/VoiceValueSource.h"

#include <cstdint>

namespace zeq
{

class RandomModulationState : public ControlSignalSourceState
{
public:
    using ControlSignalSourceState::ControlSignalSourceState;
    RandomModulationState(const RandomModulationState&) noexcept = default;
    ElementState* clone(ScratchArena& arena) const override;

    float value = 0.0f;
};

// One random number per voice start, drawn from a generator the source's voices share, so that
// consecutive voices get consecutive numbers of one sequence. The generator is seeded with the
// process's elapsed milliseconds when the source is made.
class RandomModulation : public VoiceValueSource
{
public:
    // "@Random" (-1..1) when bipolar, else "@UnipolarRandom" (0..1).
    explicit RandomModulation(bool bipolar);

    std::uint32_t getGeneratorWord() const noexcept { return word; }
    // Message thread, before voices play (a chosen sequence).
    void setGeneratorWord(std::uint32_t value) noexcept { word = value; }
    // The next number of the sequence, 0 <= u < 1; advances the generator.
    float nextUniform() noexcept;

    using ControlSignalSource::startVoice;
    void startVoice(RenderContext& context, const EngineEvent& trigger, unsigned offset) override;

protected:
    float voiceValue(const VoiceContext& voice, const ControlSignalSourceState& state) const override;

private:
    std::uint32_t word;
};

} // namespace zeq
