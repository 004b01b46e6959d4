#pragma once

#include "engine/dsp/core/LinearRamp.h"
#include "engine/processing/BasicProcessingElement.h"
#include "utils/render/ArenaVector.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace zeq
{

// The wah pedal ("WahWah"): a two-pole resonant band-pass with a tanh in its loop, whose centre
// and sharpness sweep together with the pedal between the heel and toe of one of seven models.
// "Drive" pushes the signal into the saturation, "Master" sets the output level.
class CryBaby : public BasicProcessingElement
{
public:
    // One pedal: resonance at the heel and at the toe in Hz, quality at the heel and the toe.
    struct Model
    {
        const char* name;
        float lowFrequency;
        float highFrequency;
        float lowQ;
        float highQ;
    };
    static constexpr std::size_t modelCount = 7;
    static const std::array<Model, modelCount>& models();

    // The resonator's coefficients and gains for one block.
    struct Coefficients
    {
        float centre; // Hz
        float quality;
        float radius;    // of the poles
        float w;         // -2 r cos(2 pi centre / rate)
        float u;         // r^2
        float inputGain; // the target of the input gain ramp
        float outputGain;
    };
    static Coefficients coefficientsFor(float wah, float drive, float master, std::int32_t model,
                                        float rate) noexcept;

    class State : public ProcessingElementState
    {
    public:
        struct Pair
        {
            float s1 = 0.0f;
            float s2 = 0.0f;
        };

        explicit State(Element* owner) noexcept;
        // Copies the values; the input gain ramp starts again from 0 and the channel pairs are
        // empty in arena (the heap when null) until prepare sizes them.
        State(const State& other, ScratchArena* arena = nullptr) noexcept;

        void prepare(float sampleRate, int blockSize) override;
        void reset() override;
        ElementState* clone(ScratchArena& arena) const override;
        bool restartable() const override;
        bool restartFrom(const ElementState& prototype) override;

        float wah = 0.5f;
        float drive = 0.0f;
        float master;
        std::int32_t model = 0;
        LinearRamp inputGain{0.0f};
        ArenaVector<Pair> pairs;
    };

    explicit CryBaby(const String& name = String(""));
    ~CryBaby() override;

    static unsigned wahId();
    static unsigned driveId();
    static unsigned masterId();
    static unsigned modelId();

    unsigned toParameterId(unsigned index) const override;
    std::int32_t getTailLength() override;
    void process(RenderContext& context, ProcessingElementState& state, unsigned frames, float** channels,
                 bool& inputSilent) override;

private:
    std::array<unsigned, 4> aliases{};
};

} // namespace zeq
