#pragma once

#include "engine/dsp/filters/FirstOrder.h"
#include "engine/synth/Oscillator.h"
#include "utils/platform/Random.h"

#include <cstdint>

namespace zeq
{

// One formant of a VOSIM voice: every fundamental period starts a train of sin^2 pulses at the
// pulse frequency, each weaker than the last by a factor, then silence until the next period.
// Phases are 32-bit accumulators (2^32 is one cycle); what depends on the period (modulation,
// pulse count, increments) is worked out once per period.
struct VosimPulseGenerator
{
    std::uint32_t periodPhase = 0;
    std::uint32_t periodIncrement = 0;
    std::uint32_t pulsePhase = 0;
    std::uint32_t pulseIncrement = 0;
    std::uint32_t lfoPhase = 0;
    std::int32_t pulse = 0;
    std::int32_t pulseCount = 1;
    double fraction = 0.0; // of the ideal pulse count: the last pulse's share
    double amplitude = 1.0;
    double factor = 0.0;
    std::uint8_t periodStart = 1;

    void reset() noexcept;
    // One sample. f0, formant and modRate are fractions of the sample rate, modDepth in cents;
    // noise serves mod type 0 (Noise).
    double next(double f0, double formant, double decay, double pulseWidth, int modType, double modRate,
                double modDepth, double firstAmplitude, Rand15& noise) noexcept;
};

// A VOSIM phoneme: five formants, each frequency (Hz), first-pulse amplitude and per-pulse decay.
struct VosimPhoneme
{
    const char* name;
    double frequency[5];
    double amplitude[5];
    double decay[5];
};

class VosimOscillatorState : public OscillatorState
{
public:
    static constexpr int generatorCount = 5;

    using OscillatorState::OscillatorState;
    VosimOscillatorState(const VosimOscillatorState& other) noexcept = default;

    ElementState* clone(ScratchArena& arena) const override;
    bool restartable() const override;
    bool restartFrom(const ElementState& prototype) override;
    // Generators reset, the 10 Hz DC blocker set, the formants put on the current phoneme at once.
    void prepare(float sampleRate, int blockSize) override;
    // Generators and blocker reset; the phoneme formants glide on from where the prototype left them.
    void trigger(RenderContext& context) override;

    void resetGenerators() noexcept;

    VosimPulseGenerator generators[generatorCount];
    OnePoleFilter dcBlocker;
    Rand15 noise{0x5eed};
    std::int32_t mode = 0;
    std::int32_t modType = 1;
    std::int32_t phonem = 0;
    std::int32_t numFormants = 5;
    double frequency = 440.0;
    double formant = 600.0;
    double resonance = 0.8;
    double pulseWidth = 0.8;
    double modRate = 6.0;
    double modDepth = 50.0;
    double formantShift = 0.0;
    double morphTime = 0.1;
    // Phonem mode: the gliding formant of each generator (fraction of the sample rate), its decay
    // factor and its first-pulse amplitude.
    double currentFrequency[generatorCount] = {};
    double currentDecay[generatorCount] = {};
    double currentAmplitude[generatorCount] = {};
};

// "VosimOscillator": vowel-like tones from VOSIM pulse trains, mono. Formant mode runs one
// generator on Formant, Resonance and PulseWidth; Phonem mode sums NumFormants generators on a
// phoneme of the built-in table, gliding over MorphTime when the phoneme or FormantShift change.
// The fundamental can move once per period by a sine LFO or random jitter.
class VosimOscillator : public Oscillator
{
public:
    static constexpr int phonemeCount = 15;
    static constexpr unsigned morphChunk = 64;

    VosimOscillator();
    ~VosimOscillator() override;

    unsigned toParameterId(unsigned id) const override;
    unsigned getNumChannels() override;
    void setPitch(OscillatorState& state, RenderContext& context, float pitch) override;
    unsigned render(RenderContext& context, OscillatorState& state, unsigned frames,
                    float** outputs) override;

    static const VosimPhoneme& phoneme(int index) noexcept; // held to the table
    static String phonemeName(int index);                   // empty outside the table

    static unsigned idOf(const char* name); // 0 when unknown
};

} // namespace zeq
