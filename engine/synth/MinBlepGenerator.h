#pragma once

#include "engine/synth/MinBlepGeneratorState.h"
#include "engine/synth/Oscillator.h"

namespace zeq
{

class MinBlepGeneratorVoice : public OscillatorState
{
public:
    using OscillatorState::OscillatorState;
    MinBlepGeneratorVoice(const MinBlepGeneratorVoice& other) noexcept = default;

    ElementState* clone(ScratchArena& arena) const override;
    bool restartable() const override;
    bool restartFrom(const ElementState& prototype) override;
    void prepare(float sampleRate, int blockSize) override;
    void trigger(RenderContext& context) override;

    MinBlepGeneratorState generator;
    std::int32_t waveform = MinBlepGeneratorState::Saw;
};

// The "Analog" oscillator: one band-limited generator per voice, mono, with "Waveform" (1 saw,
// 2 square, 3 triangle, 4 sine, 5 noise, 6 pulse). BaseNote sounds as MIDI note 60 at a note
// tracking of 1: note 69 gives 440 Hz at the tuning reference 440.
class MinBlepGenerator : public Oscillator
{
public:
    MinBlepGenerator();
    ~MinBlepGenerator() override;

    unsigned getNumChannels() override;
    void setPitch(OscillatorState& state, RenderContext& context, float pitch) override;
    unsigned render(RenderContext& context, OscillatorState& state, unsigned frames,
                    float** outputs) override;

    static unsigned waveformId();
};

} // namespace zeq
