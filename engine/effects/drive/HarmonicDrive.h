#pragma once

#include "engine/dsp/resampling/PolyphaseHalfbandOversampler.h"
#include "engine/effects/drive/Oversampling.h"
#include "engine/processing/BasicProcessingElement.h"

#include <array>
#include <cstdint>

namespace zeq
{

// A waveshaper that makes chosen harmonics: each sample, after the input gain, goes through
// a1 T1(x) + ... + aN TN(x) (Chebyshev polynomials), so a full-scale cosine comes out as its
// harmonics 1 to N with the amplitudes a1 to aN, normalised by the sum of their magnitudes. Up
// to 16 harmonics, input and output gains, 2x to 16x polyphase half-band oversampling. The
// amplitudes, their count and the oversampling belong to the element; the gains to the state.
class HarmonicDrive : public BasicProcessingElement
{
public:
    static constexpr int maxHarmonics = 16;

    class State : public ProcessingElementState
    {
    public:
        explicit State(Element* owner) noexcept : ProcessingElementState(owner) {}
        // Copies the gains; the oversamplers start empty in arena (the heap when null).
        State(const State& other, ScratchArena* arena = nullptr) noexcept;

        void prepare(float sampleRate, int blockSize) override;
        void reset() override;
        ElementState* clone(ScratchArena& arena) const override;
        bool restartable() const override;
        bool restartFrom(const ElementState& prototype) override;

        float inputGain = 0.0f;  // dB
        float outputGain = 0.0f; // dB
        OversamplerChannels<PolyphaseHalfbandOversampler> oversamplers;
    };

    explicit HarmonicDrive(const String& name = String(""));
    ~HarmonicDrive() override;

    static unsigned inputGainId();
    static unsigned outputGainId();
    static unsigned harmonicId(int k); // k from 1 to 16
    static unsigned numHarmonicsId();
    static unsigned oversamplingId();

    // 1 / (1e-20 + |a1| + .. + |aN|) over the harmonics in use.
    float normalisation() const noexcept;
    int harmonicsInUse() const noexcept;

    unsigned toParameterId(unsigned index) const override;
    std::int32_t getTailLength() override;
    void process(RenderContext& context, ProcessingElementState& state, unsigned frames, float** channels,
                 bool& inputSilent) override;

private:
    struct Access;

    std::array<unsigned, 20> aliases{};
    std::int32_t oversampling = 0;
    std::int32_t numHarmonics = maxHarmonics;
    std::array<float, maxHarmonics> amplitudes{};
};

} // namespace zeq
