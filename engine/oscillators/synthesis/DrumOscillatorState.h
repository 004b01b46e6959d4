#pragma once

#include "engine/dsp/filters/SmoothedBiquad.h"
#include "engine/oscillators/analog/DpwPulse.h"
#include "engine/oscillators/analog/DpwSaw.h"
#include "engine/oscillators/analog/DpwTri.h"
#include "engine/synth/OscillatorState.h"

#include <cstdint>

namespace zeq
{

// The voice of the drum oscillator: a pitched waveform (a sine, or the alias-reduced triangle,
// saw or pulse) swept by an envelope, a sine or filtered noise and shaped by an exponential
// envelope, plus white noise through a low-, band- or high-pass with its own envelope; the two
// mixed so that both are at full level at the centre, then a pitch-tracking peaking EQ, a biased
// soft clip and the volume. One mono channel per span; the note release changes nothing.
class DrumOscillatorState : public OscillatorState
{
public:
    enum Waveform : std::int32_t
    {
        Sine,
        Triangle,
        Saw,
        Pulse
    };
    enum PitchModulation : std::int32_t
    {
        ExponentialSweep,
        SineSweep,
        NoiseSweep
    };
    enum NoiseEnvelope : std::int32_t
    {
        ExponentialEnvelope,
        LinearEnvelopeKind
    };

    struct SineOscillator
    {
        float frequency = 440.0f;
        float phase = 0.0f; // cycles
        float inverseSampleRate = 1.0f / 44100.0f;

        // The sine of the phase before it advances.
        float next() noexcept;
    };

    struct WaveOscillator
    {
        std::int32_t selector = Sine;
        SineOscillator sine;
        DpwSaw saw{440.0f, 0.0f, 44100.0f};
        DpwTri triangle{440.0f, 0.0f, 44100.0f};
        DpwPulse pulse{440.0f, 0.0f, 44100.0f, 0.5f};

        // Only the selected generator follows.
        void setFrequency(float f) noexcept;
        // The selected generator's next value; 0 for a selector outside 0 to 3.
        float next() noexcept;
    };

    // Low-pass (0), band-pass (1, peak gain Q) or high-pass (2); zero coefficients until designed,
    // so an unknown mode stays silent.
    struct Biquad
    {
        Biquad() noexcept;
        // Leaves the coefficients as they are for a mode outside 0 to 2.
        void design(float f, float q) noexcept;
        void process(float* buffer, std::uint32_t frames) noexcept;

        std::int32_t mode = 0;
        float sampleRate = 44100.0f;
        SmoothedBiquadDF1 section;
    };

    // A peaking section of Q 0.7 whose boosts are followed by a cut of half their gain (a boost
    // of g dB peaks at +g/2 dB on a floor of -g/2 dB); cuts are not compensated.
    struct PeakEq
    {
        void design(float f, float gainDb) noexcept;
        void process(float* buffer, std::uint32_t frames) noexcept;

        float sampleRate = 44100.0f;
        float outputGain = 1.0f;
        SmoothedBiquadDF1 section;
    };

    // Rises from 0.001 to 1 (60 dB) in the attack and falls 60 dB in the decay; written mapped so
    // that 0.001 .. 1 becomes 0 .. 1. Stage 0 attack, 1 decay, 2 over.
    struct ExpEnvelope
    {
        void start(std::int32_t stage) noexcept;
        void process(float* buffer, std::uint32_t frames) noexcept;
        bool isOver() const noexcept { return attack + decay <= elapsed; }

        std::int32_t stage = 0;
        float attack = 0.0f;
        float decay = 0.1f;
        float level = 0.0f;
        float multiplier = 0.0f;
        float sampleRate = 44100.0f;
        float elapsed = 0.0f; // seconds
    };

    // Straight up over the attack, straight down over the decay, then 0.
    struct LinearEnvelope
    {
        float next() noexcept;
        void process(float* buffer, std::uint32_t frames) noexcept;
        bool isOver() const noexcept { return attack + decay < elapsed; }

        float attack = 0.0f;
        float decay = 0.1f;
        float sampleRate = 44100.0f;
        float elapsed = 0.0f; // seconds
    };

    explicit DrumOscillatorState(Element* owner) noexcept;
    DrumOscillatorState(const DrumOscillatorState& other) noexcept = default;

    ElementState* clone(ScratchArena& arena) const override;
    bool restartable() const override;
    bool restartFrom(const ElementState& prototype) override;
    void prepare(float sampleRate, int blockSize) override;
    // The note start, at the velocity of the note that started the voice.
    void trigger(RenderContext& context) override;

    // The note start at a velocity of 0 to 1.
    void triggerWithVelocity(float velocity) noexcept;
    // The DSP settings from the parameter values (at every note start and preparation).
    void updateFromParameters() noexcept;
    // frames mono samples into out.
    void renderVoice(RenderContext& context, float* out, std::uint32_t frames) noexcept;
    // The audible envelopes are over.
    bool isVoiceOver() const noexcept;

    // The mix law: the oscillator at full level up to the centre, then falling as (2 (1 - m))^3.5;
    // the noise rising as (2 m)^3.5 up to the centre, then at full level.
    static void mixGains(float mix, float& oscillatorGain, float& noiseGain) noexcept;

    // Parameter values.
    float oscFreq = 1000.0f;
    std::int32_t waveform = Sine;
    std::int32_t pitchModType = ExponentialSweep;
    float pitchModAmount = 0.0f; // semitones
    float pitchModRate = 5.0f;   // Hz
    float oscAttack = 0.0f;
    float oscDecay = 0.1f;
    std::int32_t noiseEnvType = ExponentialEnvelope;
    float noiseFilterFreq = 20000.0f;
    float noiseFilterQ = 0.7f;
    std::int32_t noiseFilterMode = 0;
    float noiseAttack = 0.0f;
    float noiseDecay = 0.1f;
    float oscVelSens = 0.0f;
    float noiseVelSens = 0.0f;
    float modVelSens = 0.0f;
    float mix = 0.5f;
    float eqFreq = 1000.0f;
    float eqGain = 0.0f;
    float distortion = 0.0f;
    float volume = 0.0f; // dB

    // Derived values.
    float oscVelocityFactor = 1.0f;
    float noiseVelocityFactor = 1.0f;
    float modVelocityFactor = 1.0f;
    float volumeGain = 1.0f;
    float voicePitch = 0.0f; // semitones from BaseNote, written by the element's pitch update

    // The signal chain.
    WaveOscillator wave;
    std::int32_t pitchModSelector = ExponentialSweep;
    Biquad pitchModFilter;
    SineOscillator pitchModSine;
    LinearEnvelope pitchModEnvelope;
    ExpEnvelope oscEnvelope;
    std::int32_t noiseEnvSelector = ExponentialEnvelope;
    LinearEnvelope noiseLinearEnvelope;
    ExpEnvelope noiseExpEnvelope;
    Biquad noiseFilter;
    PeakEq eq;
};

} // namespace zeq
