#pragma once

#include "engine/parameters/ParameterTypes.h"

namespace zeq
{

class ParameterOwner;

// Converts between a float parameter's normalised value (0..1) and its real value. Mappers
// are immutable after construction, so one object may serve any number of descriptions,
// elements and threads. Only the sync mappers consult the element.
class ParameterMapper
{
public:
    explicit ParameterMapper(ParameterRange<float> range) noexcept : min(range.minimum), max(range.maximum) {}
    ParameterMapper(const ParameterMapper&) = delete;
    ParameterMapper& operator=(const ParameterMapper&) = delete;
    virtual ~ParameterMapper() = default;

    // Maps count normalised values in place.
    virtual void mapArray(const ParameterOwner* element, float* values, int count) const;
    // Normalised to real, in place.
    virtual void map(const ParameterOwner* element, float& value) const = 0;
    // Real to normalised, in place.
    virtual void unmap(const ParameterOwner* element, float& value) const = 0;

    float getMinimum() const noexcept { return min; }
    float getMaximum() const noexcept { return max; }

protected:
    float min;
    float max;
};

class LinearParameterMapper : public ParameterMapper
{
public:
    explicit LinearParameterMapper(ParameterRange<float> range) noexcept;

    void mapArray(const ParameterOwner* element, float* values, int count) const override;
    void map(const ParameterOwner* element, float& value) const override;
    void unmap(const ParameterOwner* element, float& value) const override;

protected:
    float mapLinear(float n) const noexcept { return span * n + min; }
    float unmapLinear(float v) const noexcept;

    float span;
};

// Linear, or while the element follows the host tempo one of the 30 tempo-sync lengths.
class SyncLinearParameterMapper : public LinearParameterMapper
{
public:
    explicit SyncLinearParameterMapper(ParameterRange<float> range) noexcept;

    void mapArray(const ParameterOwner* element, float* values, int count) const override;
    void map(const ParameterOwner* element, float& value) const override;
    void unmap(const ParameterOwner* element, float& value) const override;
};

// A power curve over the range; bipolar (min = -max) curves bend each half from the centre.
// Values that would give no finite curve make it linear.
class CurveMapper : public ParameterMapper
{
public:
    // c = 0 is linear, c > 0 starts flat and ends steep, c < 0 starts steep.
    CurveMapper(float curve, ParameterRange<float> range) noexcept;
    // The curve through the point (pn, pv).
    CurveMapper(float pn, float pv, ParameterRange<float> range) noexcept;

    void map(const ParameterOwner* element, float& value) const override;
    void unmap(const ParameterOwner* element, float& value) const override;

    float getExponent() const noexcept { return k; }
    bool isBipolar() const noexcept { return bipolar; }
    bool isLinearFallback() const noexcept { return linear; }

private:
    void setExponent(float exponent) noexcept;

    float k = 1.0f;
    float inverseK = 1.0f;
    bool bipolar = false;
    bool linear = false;
};

// Exponential scale: v = exp(ln(min + o) + n (ln(max + o) - ln(min + o))) - o. A range that
// the offset does not lift above 0, or one without extent, makes it linear.
class LogMapper : public ParameterMapper
{
public:
    LogMapper(ParameterRange<float> range, double offset) noexcept;

    void mapArray(const ParameterOwner* element, float* values, int count) const override;
    void map(const ParameterOwner* element, float& value) const override;
    void unmap(const ParameterOwner* element, float& value) const override;

    bool isLinearFallback() const noexcept { return linear; }

protected:
    float mapLog(float n) const noexcept;
    float unmapLog(float v) const noexcept;

    double logMin = 0.0;
    double logMax = 0.0;
    double logSpan = 0.0;
    double offset = 0.0;
    bool linear = false;
};

// Logarithmic, or while the element follows the host tempo one of the tempo-sync lengths.
class SyncLogMapper : public LogMapper
{
public:
    SyncLogMapper(ParameterRange<float> range, double offset) noexcept;

    void mapArray(const ParameterOwner* element, float* values, int count) const override;
    void map(const ParameterOwner* element, float& value) const override;
    void unmap(const ParameterOwner* element, float& value) const override;
};

// Range (-m, m): the centre maps to 0 and each half follows a log scale over (0, m).
class BipolarLogMapper : public ParameterMapper
{
public:
    BipolarLogMapper(float m, double offset) noexcept;

    void map(const ParameterOwner* element, float& value) const override;
    void unmap(const ParameterOwner* element, float& value) const override;

private:
    LogMapper half;
};

// Filter frequency on a semitone scale from MIDI note 0 (n = 0) up to max (n = 1).
class Zeq3FilterFreqMapper : public ParameterMapper
{
public:
    explicit Zeq3FilterFreqMapper(ParameterRange<float> range) noexcept;

    void mapArray(const ParameterOwner* element, float* values, int count) const override;
    void map(const ParameterOwner* element, float& value) const override;
    void unmap(const ParameterOwner* element, float& value) const override;

    bool isLinearFallback() const noexcept { return linear; }

private:
    float topNote = 0.0f;
    float inverseTopNote = 0.0f;
    bool linear = false;
};

// A bilinear curve through (0, min), (0.5, mid) and (1, max), clamped to the range. A mid at
// the centre (where the curve is a straight line) or at an end of the range makes it linear.
class ConformalMapper : public ParameterMapper
{
public:
    ConformalMapper(ParameterRange<float> range, float mid) noexcept;

    void map(const ParameterOwner* element, float& value) const override;
    void unmap(const ParameterOwner* element, float& value) const override;

    bool isLinearFallback() const noexcept { return linear; }

private:
    float clampToRange(float v) const noexcept;

    float a = 0.0f;
    float b = 0.0f;
    bool linear = false;
};

// Leaves values as they are: for parameters whose modulation works on the real value (gains
// that modulation scales) rather than on a normalised position.
class DummyMapper : public ParameterMapper
{
public:
    explicit DummyMapper(ParameterRange<float> range = {0.0f, 1.0f}) noexcept : ParameterMapper(range) {}

    void mapArray(const ParameterOwner* element, float* values, int count) const override;
    void map(const ParameterOwner* element, float& value) const override;
    void unmap(const ParameterOwner* element, float& value) const override;
};

float frequencyToMidiNote(float frequency, float reference) noexcept;
float midiNoteToFrequency(float note, float reference) noexcept;

} // namespace zeq
