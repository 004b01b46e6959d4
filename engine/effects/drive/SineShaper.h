#pragma once

#include "engine/dsp/resampling/PolyphaseHalfbandOversampler.h"
#include "engine/effects/drive/Oversampling.h"
#include "engine/processing/BasicProcessingElement.h"

#include <array>
#include <cstdint>

namespace zeq
{

// A waveshaper through a finite sine series: each sample s, after the input gain, becomes
// sum k^-p sin(k pi s) for k = 1..N, divided by the sum of the weights, with p = 10^Shape. Shape 1
// is nearly a sine fold, Shape 0 a band-limited saw-like curve, Shape -1 weights that fall slowly.
// The output never exceeds the output gain. The number of terms and the oversampling belong to
// the element; the gains and the shape to the state.
class SineShaper : public BasicProcessingElement
{
public:
    static constexpr int maxTerms = 10;

    class State : public ProcessingElementState
    {
    public:
        explicit State(Element* owner) noexcept : ProcessingElementState(owner) {}
        // Copies the three values; the oversamplers start empty in arena (the heap when null).
        State(const State& other, ScratchArena* arena = nullptr) noexcept;

        void prepare(float sampleRate, int blockSize) override;
        void reset() override;
        ElementState* clone(ScratchArena& arena) const override;
        bool restartable() const override;
        bool restartFrom(const ElementState& prototype) override;

        float inputGain = 0.0f;  // dB
        float outputGain = 0.0f; // dB
        float shape = 0.0f;      // the weights' exponent is 10^shape
        OversamplerChannels<PolyphaseHalfbandOversampler> oversamplers;
    };

    explicit SineShaper(const String& name = String(""));
    ~SineShaper() override;

    static unsigned inputGainId();
    static unsigned outputGainId();
    static unsigned shapeId();
    static unsigned numHarmonicsId();
    static unsigned oversamplingId();

    int termsInUse() const noexcept;
    // 1 / (1e-20 + 1^-p + .. + N^-p), each power in double precision.
    static float normalisation(float p, int terms) noexcept;

    unsigned toParameterId(unsigned index) const override;
    std::int32_t getTailLength() override;
    void process(RenderContext& context, ProcessingElementState& state, unsigned frames, float** channels,
                 bool& inputSilent) override;

private:
    struct Access;

    std::array<unsigned, 5> aliases{};
    std::int32_t oversampling = 0;
    std::int32_t numTerms = 3;
};

} // namespace zeq
