#pragma once

#include "engine/oscillators/synthesis/NoiseGenerator.h"
#include "engine/synth/Oscillator.h"

#include <atomic>
#include <cstdint>

namespace zeq
{

// The voice state: one generator per channel (left or mono, right) and the two parameters.
class NoiseOscillatorState : public OscillatorState
{
public:
    using OscillatorState::OscillatorState;
    NoiseOscillatorState(const NoiseOscillatorState& other) noexcept = default;

    ElementState* clone(ScratchArena& arena) const override;
    bool restartable() const override;
    bool restartFrom(const ElementState& prototype) override;
    void prepare(float sampleRate, int blockSize) override;
    // Every generator the voice plays starts afresh: the type and value, new random words and
    // start values from the shared generator.
    void trigger(RenderContext& context) override;

    // Act at once on a prepared state; the generators' running sequences carry on.
    void setValue(float v);
    void setNoiseType(int t);
    // The pitch update's per-generator steps for every generator.
    void setFrequency(float f);

    NoiseGenerator generators[2];
    float value = 0.0f;
    std::int32_t noiseType = 0;
};

// "NoiseOscillator": one of fifteen kinds of noise, mono or, with Stereo, two independent
// generators at half level each. The note's frequency (BaseNote plays as key 60) centres the
// band noise and drives the chaotic types; Value shapes each type.
class NoiseOscillator : public Oscillator
{
public:
    NoiseOscillator();
    ~NoiseOscillator() override;

    unsigned toParameterId(unsigned id) const override;
    unsigned getNumChannels() override;
    void setPitch(OscillatorState& state, RenderContext& context, float pitch) override;
    unsigned render(RenderContext& context, OscillatorState& state, unsigned frames,
                    float** outputs) override;

    bool isStereo() const noexcept { return stereo.load(std::memory_order_relaxed); }
    // Under the voice lock: in a prepared keygroup its voices stop and its bus is set again,
    // so that the new channel count takes effect.
    void setStereo(bool on);

    // "Band", "SampleAndHold", "Static I", ... by value; an empty text outside 0 to 14.
    static String noiseTypeName(int type);

    static unsigned valueId();
    static unsigned noiseTypeId();
    static unsigned stereoId();

private:
    std::atomic<bool> stereo{false};
};

} // namespace zeq
