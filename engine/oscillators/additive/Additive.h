#pragma once

#include "engine/oscillators/additive/PartialBanks.h"
#include "engine/oscillators/additive/PartialModel.h"
#include "engine/synth/Oscillator.h"

#include <cstdint>

namespace zeq
{

// The voice state: one bank of sine partials per unison voice and the partial model that tunes
// and weighs them. Everything is inside the state, so a voice's clone needs no other memory.
class AdditiveState : public OscillatorState
{
public:
    using OscillatorState::OscillatorState;
    AdditiveState(const AdditiveState& other) noexcept = default;

    ElementState* clone(ScratchArena& arena) const override;
    bool restartable() const override;
    bool restartFrom(const ElementState& prototype) override;
    void prepare(float sampleRate, int blockSize) override;
    // Latches the unison count, restarts every partial at its start phase on the next chunk and
    // computes every table again.
    void trigger(RenderContext& context) override;

    // Runs the marked model steps and hands the banks their new partials: at once after a
    // note-on, else as glides over the ramp time (at least 32 frames).
    void applyPendingChanges() noexcept;
    // frames of the voice's mono sum into output (overwritten); scratch holds at least
    // min(frames, 512) floats.
    void renderInto(float* output, float* scratch, unsigned frames) noexcept;

    PartialBanks<PartialModel::kVoices> banks;
    PartialModel model;
    std::int32_t numVoices = 1;
    float rampTime = 5.0f; // ms
    float startPhase = 0.0f;
    float phaseSpread = 1.0f;
    std::int32_t refreshCountdown = 0;
    std::uint8_t restart = 0;
    std::uint8_t updatePending = 1;
};

// "Additive": up to 256 sine partials per voice from a partial model (dissonance, stretch,
// shift, slope, even/odd balance, comb, harmonic shift, spectral filter), over one to three
// detuned and beating unison banks. Mono.
class Additive : public Oscillator
{
public:
    static constexpr unsigned kParameterCount = 21;
    static constexpr unsigned kChunk = 512;

    Additive();
    ~Additive() override;

    unsigned toParameterId(unsigned id) const override;
    unsigned getNumChannels() override;
    void setPitch(OscillatorState& state, RenderContext& context, float pitch) override;
    unsigned render(RenderContext& context, OscillatorState& state, unsigned frames,
                    float** outputs) override;

    // The ids of the parameters in their public order ("Stretch" first, "PhaseSpread" last).
    static unsigned parameterId(unsigned index);
};

} // namespace zeq
