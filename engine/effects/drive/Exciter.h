#pragma once

#include "engine/dsp/resampling/Oversampler.h"
#include "engine/effects/drive/Oversampling.h"
#include "engine/processing/BasicProcessingElement.h"
#include "utils/render/ArenaVector.h"

#include <array>
#include <cstdint>

namespace zeq
{

// Render state of the exciter: the five values with what they give, the envelope coefficient of
// the base rate, and per channel of bus 0 an envelope value and the two oversamplers.
class ExciterState : public ProcessingElementState
{
public:
    static constexpr float shaperScale = 0.8f;          // of pi / 2
    static constexpr float shaperNormal = 0.95105654f;  // sin(0.8 pi / 2)

    explicit ExciterState(Element* owner) noexcept;
    // Copies the five values; envelopes and oversamplers start empty in arena (the heap when
    // null) and are sized by the prepare that follows every clone.
    ExciterState(const ExciterState& other, ScratchArena* arena = nullptr) noexcept;

    void prepare(float sampleRate, int blockSize) override;
    void reset() override;
    ElementState* clone(ScratchArena& arena) const override;
    bool restartable() const override;
    bool restartFrom(const ElementState& prototype) override;

    void setInputGain(float dB) noexcept;
    void setOutputGain(float dB) noexcept;
    void setAmount(float value) noexcept;

    // 1 - exp(-40 (0.0025 fs)^0.7 / (0.5 fs)).
    static float envelopeCoefficient(float sampleRate) noexcept;

    float inputGainDb = 0.0f;
    float inputGain = 1.0f;
    float amount = 0.0f;
    float mix = 100.0f; // percent
    float outputGainDb = 0.0f;
    float outputGain = 1.0f;
    int mode = 1;
    float driveGain = 1.0f; // 0 to 10 dB over the Amount range
    float tubeGain = 1.0f;  // (Amount - 7) / 2 dB
    float k = 0.0f;
    ArenaVector<float> envelopes;
    OversamplerChannels<Oversampler> oversamplers;
    float preparedRate = 0.0f; // the oversamplers' design
};

// Adds harmonics: "Tape" blends a normalised sine saturation with the dry signal, "Tube" adds
// second- and third-order products scaled by a level follower. The shaping can run at 2 to 16
// times the rate; the oversampling is the element's own setting (saved, not modulatable).
// Channels beyond those prepared pass unchanged.
class Exciter : public BasicProcessingElement
{
public:
    enum Mode
    {
        Tape = 0,
        Tube = 1
    };

    explicit Exciter(const String& name = String(""));
    ~Exciter() override;

    // Registry ids of "InputGain", "Amount", "Mix", "Mode", "OutputGain", "Oversampling".
    static const std::array<unsigned, 6>& ids();
    static unsigned amountId() { return ids()[1]; }
    static unsigned mixId() { return ids()[2]; }
    static unsigned modeId() { return ids()[3]; }
    static unsigned oversamplingId() { return ids()[5]; }

    int getOversampling() const noexcept { return oversampling; }

    unsigned toParameterId(unsigned index) const override;
    // Legacy files (version -1) keep "ExciterAmount", "ExciterMix" and "ExciterMode".
    bool readAttributes(tinyxml2::XMLElement& node, int version) override;
    std::int32_t getTailLength() override;
    void process(RenderContext& context, ProcessingElementState& state, unsigned frames, float** channels,
                 bool& inputSilent) override;

private:
    struct Access;
    std::int32_t oversampling = 0;
};

} // namespace zeq
