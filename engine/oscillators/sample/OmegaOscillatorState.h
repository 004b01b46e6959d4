#pragma once

#include "engine/synth/OscillatorState.h"

#include <cstdint>

namespace zeq
{

namespace iZOmega
{
class OmegaVoice;
struct SampleInfo;
}

// A voice of the time-stretch player: the engine voice it borrowed from the player's pool and
// the per-voice parameter values.
class OmegaOscillatorState : public OscillatorState
{
public:
    explicit OmegaOscillatorState(Element* owner) noexcept : OscillatorState(owner) {}
    // A copy holds no engine voice: each note borrows its own.
    OmegaOscillatorState(const OmegaOscillatorState& other) noexcept;
    ~OmegaOscillatorState() override;

    ElementState* clone(ScratchArena& arena) const override;
    // A state made ahead holds no engine voice between its notes: it gives it back when its voice
    // ends and starts over as the copy a clone takes.
    bool restartable() const override;
    bool restartFrom(const ElementState& prototype) override;
    void voiceEnded() noexcept override;
    // Gives back the voice of the previous note and borrows one; counts the voice as active.
    void trigger(RenderContext& context) override;
    void onVoiceEnd(RenderContext& context) override;

    iZOmega::OmegaVoice* voice = nullptr;
    const iZOmega::SampleInfo* record = nullptr; // the analysis voice was made for
    float lastStretch = 1.0f;
    float sampleStart = 0.0f;
    float sampleStartMillisecond = 0.0f;
    float tempoMultiplicator = 1.0f;
    float fineTempoMultiplicator = 0.0f;
    bool ended = false;
    bool counted = false;          // counted in the player's active voices
    std::uint32_t editVersion = 0; // the sample's edit counter when the note started
    std::uint64_t poolGeneration = 0;

private:
    void giveBackVoice() noexcept;
    // Gives the voice back and ends the count, once.
    void release() noexcept;
};

} // namespace zeq
