#pragma once

namespace zeq
{

// A connection's optional user curve, applied to the source values before they are combined.
class ModulationCurve
{
public:
    virtual ~ModulationCurve() = default;
    // Maps count source values; input and output may be the same buffer.
    virtual void mapValue(const float* input, float* output, int count, bool bipolar) const = 0;
};

// What one modulation connection contributes to a parameter's control-rate buffer in a block.
struct ModulationInput
{
    // The source's kind: 0 unipolar (0..1), 1 bipolar (-1..1); other kinds are not scaled by
    // the multiplicative combiner.
    int sourceKind = 0;
    // The source's output is one value for the whole block.
    bool sourceConstant = true;
    float sourceValue = 0.0f;
    // Otherwise its output, one value per slice, from the render's current slice.
    const float* sourceBuffer = nullptr;
    // The source state's status flag after its constant flag; a constant full-scale
    // multiplicative term marks the parameter modulated only while it is clear.
    bool sourceSecondFlag = false;

    // The connection asks for the source to be inverted.
    bool invert = false;
    // The connection's ratio: one value when ratioConstant, else one value per slice.
    const float* ratio = nullptr;
    bool ratioConstant = true;
    // The connection's curve, or null.
    const ModulationCurve* curve = nullptr;

    bool sourceBipolar() const noexcept { return sourceKind == 1; }
};

// How a modulation signal is combined with a parameter's normalised value. Works on
// control-rate buffers, one value per slice; a buffer that is constant over the block holds
// its value in element 0 (valuesConstant) and is expanded only when a varying term meets it.
class ParameterModulationType
{
public:
    virtual ~ParameterModulationType() = default;
    virtual void apply(const ModulationInput& input, float* values, int count, bool* valuesConstant,
                       bool* modulated) const = 0;
};

// value + ratio x source.
class AdditiveParameterModulation : public ParameterModulationType
{
public:
    void apply(const ModulationInput& input, float* values, int count, bool* valuesConstant,
               bool* modulated) const override;
};

// value x factor, the factor moving from 1 towards the source as the ratio (limited to -1..1)
// grows; a negative ratio moves it towards 1 - source.
class MultiplicativeParameterModulation : public ParameterModulationType
{
public:
    void apply(const ModulationInput& input, float* values, int count, bool* valuesConstant,
               bool* modulated) const override;
};

} // namespace zeq
