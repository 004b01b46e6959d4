#pragma once

#include "engine/dsp/resampling/Oversampler.h"
#include "engine/processing/BasicProcessingElement.h"
#include "utils/render/ArenaVector.h"

#include <array>
#include <cstdint>

namespace zeq
{

// Render state of a MoogLadder: the four stage states and the two oversamplers of each channel
// of bus 0, the values, the note of the last voice event and the cutoff coefficient of the
// zero-slope solver.
class MoogLadderState : public ProcessingElementState
{
public:
    using Stages = std::array<float, 4>;

    enum Algorithm : std::int32_t
    {
        ExpFeZero = 0,
        ExpFeLocal = 1,
        LinearImplicit = 2
    };

    explicit MoogLadderState(Element* owner) noexcept : ProcessingElementState(owner) {}
    // Copies every value (a render clone keeps the user's settings); stages and oversamplers
    // start empty in arena (the heap when null) until prepared.
    MoogLadderState(const MoogLadderState& other, ScratchArena* arena = nullptr) noexcept;

    void prepare(float sampleRate, int blockSize) override;
    void reset() override;
    ElementState* clone(ScratchArena& arena) const override;
    bool restartable() const override;
    bool restartFrom(const ElementState& prototype) override;

    // 2^ceil(log2(oversampling)) for the precise type, the value itself for the simple one.
    int factor() const noexcept;
    // ceil(log2(oversampling)): the half-band stages of the precise type.
    int stagesUsed() const noexcept;
    // g = 1 - exp(-2 pi f / (fs n)); clears dirty.
    void updateCoefficient() noexcept;

    ArenaVector<Stages> stages;
    ArenaVector<Oversampler> upsamplers;
    ArenaVector<Oversampler> downsamplers;
    float frequency = 1000.0f;
    float resonance = 0.0f;
    float resonanceTrim = 0.0f;
    float gainCompensation = 0.0f;
    float referenceVoltage = 0.1f;
    // The reference voltage the stages hold their signal for: the stages carry the signal times
    // 1 / V into the saturation and the output takes it back times V, so a new V rescales them
    // (read at the new output scale, the old states blasted).
    float appliedVoltage = 0.1f;
    float keyTracking = 0.0f;
    std::int32_t algorithm = LinearImplicit;
    std::int32_t oversampling = 2;
    bool dirty = true;
    float g = 0.0f;
    std::int32_t oversamplingType = 0; // 0 simple, 1 precise
    float note = 60.0f;
    float designedRate = 0.0f; // the rate the oversamplers were designed for, 0 before
};

// A four-pole transistor-ladder low-pass: four saturating one-pole stages with resonance
// feedback from the last to the input, solved by one of three schemes, always oversampled 2 to 4
// times by repetition and averaging or through the half-band oversampler.
class MoogLadder : public BasicProcessingElement
{
public:
    explicit MoogLadder(const String& name = String(""));
    ~MoogLadder() override;

    static unsigned voltageRefId();
    static unsigned resonanceTrimId();
    static unsigned gainCompensationId();
    static unsigned algorithmId();
    static unsigned oversamplingId();
    static unsigned oversamplingTypeId();

    // The solver over n samples at the oversampled rate, in place.
    static void solve(MoogLadderState& state, MoogLadderState::Stages& s, float* x, std::uint32_t n,
                      float oversampledRate) noexcept;

    unsigned toParameterId(unsigned index) const override;
    unsigned getParameterIdByName(const char* name) const override;
    void startVoice(RenderContext& context, const EngineEvent& event) override;
    void releaseVoice(RenderContext& context, const EngineEvent& event) override;
    std::int32_t getTailLength() override;
    void process(RenderContext& context, ProcessingElementState& state, unsigned frames, float** channels,
                 bool& inputSilent) override;

private:
    std::array<unsigned, 8> aliases{};
};

} // namespace zeq
