#pragma once

#include "engine/dsp/filters/SmoothedBiquad.h"
#include "engine/processing/BasicProcessingElement.h"

#include <array>
#include <cstdint>

namespace zeq
{

// A vowel colour from a lo-fi device: a resonant low pass at the first formant F1, then a
// sample-rate reducer at F1 + F2 samples per second, which mirrors the resonance to F2. The
// formants are morphed between two of eleven vowels and shifted by up to an octave; Bite blends
// the reducer from linear interpolation to sample-and-hold.
class FormantCrusher : public BasicProcessingElement
{
public:
    static constexpr std::size_t channelCapacity = 12;
    static constexpr int vowelCount = 11;

    struct Vowel
    {
        const char* name;
        float f1;
        float f2;
    };
    static const std::array<Vowel, vowelCount> vowels;

    // Takes a sample every `period` samples on average (the countdown keeps the fraction) and
    // outputs (held - ramp) x bite + ramp, the ramp running from one held sample to the next.
    struct RateReducer
    {
        float bite = 0.0f;
        double period = 0.0;
        double countdown = 0.0;
        float ramp = 0.0f;
        float slope = 0.0f;
        float held = 0.0f;

        void process(float* buffer, unsigned frames) noexcept;
    };

    class State : public ProcessingElementState
    {
    public:
        explicit State(Element* owner) noexcept : ProcessingElementState(owner) {}
        State(const State& other) noexcept = default;

        void prepare(float sampleRate, int blockSize) override;
        void reset() override;
        ElementState* clone(ScratchArena& arena) const override;
        bool restartable() const override;
        bool restartFrom(const ElementState& prototype) override;

        // Designs the formant low pass and the reducer period for every channel.
        void applySettings() noexcept;

        float morph = 0.0f;
        float q = 10.0f;
        float formant = 0.0f;
        float mix = 1.0f;
        float bite = 0.2f;
        bool changed = false;
        std::int32_t vowelA = 0;
        std::int32_t vowelB = 1;
        std::array<SmoothedBiquad, channelCapacity> filters{};
        std::array<RateReducer, channelCapacity> reducers{};
    };

    struct Formants
    {
        double f1;
        double f2;
    };

    explicit FormantCrusher(const String& name = String(""));
    ~FormantCrusher() override;

    // The vowel of an index, the index held to the table.
    static const Vowel& vowel(std::int32_t index) noexcept;
    static Formants formants(const State& s) noexcept;

    unsigned toParameterId(unsigned index) const override;
    std::int32_t getTailLength() override;
    void process(RenderContext& context, ProcessingElementState& state, unsigned frames, float** channels,
                 bool& inputSilent) override;
};

} // namespace zeq
