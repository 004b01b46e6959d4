/*
 * Converts parameter values between a normalised position 0..1 and a real range, with one scale
 * per class: linear, power, logarithmic, semitone, bilinear or none. The constructors reduce the
 * range to a few constants, or choose a straight line where the formula has no usable ones; map,
 * unmap and mapArray then only read them. The sync variants ask isSyncedToHost on each call and,
 * while it holds, use a rounded index into the tempo-sync lengths instead. A value must therefore
 * be unmapped under the sync state it was mapped under.
 */
#include "engine/parameters/ParameterMapper.h"

#include "engine/parameters/ParameterOwner.h"
#include "engine/parameters/TempoSync.h"

#include <cmath>

namespace zeq
{

namespace
{

constexpr float kOneTwentyNinth = 0.03448276f;

// The tempo-sync index of a normalised value.
float syncLengthOf(float n) noexcept
{
    // Adding 0.5 before the floor rounds to the nearest index: n = 0.5 gives 14.5 + 0.5 = 15. The
    // bounds are tested on the float because converting one too large for int is undefined;
    // negative positions and NaN fail both tests and keep index 0.
    const float x = std::floor(29.0f * n + 0.5f);
    int index = 0;
    if (x >= 29.0f)
        index = 29;
    else if (x > 0.0f)
        index = static_cast<int>(x);
    return syncNoteMultiplier(index);
}

float syncPositionOf(float beats) noexcept
{
    // Index 15 gives about 0.517, and 29 x 0.517 + 0.5 floors to 15 again, so the position maps
    // back to its own index despite float rounding.
    return static_cast<float>(beatsToSyncIndex(beats)) * kOneTwentyNinth;
}

// A power of a negative base has no real value: read it as 0 rather than produce NaN.
float powOrZero(float base, float exponent) noexcept
{
    return base > 0.0f ? std::pow(base, exponent) : 0.0f;
}

} // namespace

void ParameterMapper::mapArray(const ParameterOwner* element, float* values, int count) const
{
    for (int i = 0; i < count; ++i)
        map(element, values[i]);
}

// ---------------------------------------------------------------------------------------------

LinearParameterMapper::LinearParameterMapper(ParameterRange<float> range) noexcept
    : ParameterMapper(range), span(range.maximum - range.minimum)
{
}

float LinearParameterMapper::unmapLinear(float v) const noexcept
{
    const float extent = max - min;
    // A range without extent has one value; its position is the start.
    return extent != 0.0f ? (v - min) / extent : 0.0f;
}

void LinearParameterMapper::mapArray(const ParameterOwner*, float* values, int count) const
{
    // Local copies spare the loop from reloading the members: a write through a float pointer
    // could otherwise alias them.
    const float s = span, m = min;
    for (int i = 0; i < count; ++i)
        values[i] = s * values[i] + m;
}

void LinearParameterMapper::map(const ParameterOwner*, float& value) const
{
    value = mapLinear(value);
}

void LinearParameterMapper::unmap(const ParameterOwner*, float& value) const
{
    value = unmapLinear(value);
}

SyncLinearParameterMapper::SyncLinearParameterMapper(ParameterRange<float> range) noexcept
    : LinearParameterMapper(range)
{
}

void SyncLinearParameterMapper::mapArray(const ParameterOwner* element, float* values, int count) const
{
    // The sync state is read once, so the whole array uses one scale even if the parameter changes
    // meanwhile.
    if (!isSyncedToHost(element))
    {
        LinearParameterMapper::mapArray(element, values, count);
        return;
    }
    for (int i = 0; i < count; ++i)
        values[i] = syncLengthOf(values[i]);
}

void SyncLinearParameterMapper::map(const ParameterOwner* element, float& value) const
{
    value = isSyncedToHost(element) ? syncLengthOf(value) : mapLinear(value);
}

void SyncLinearParameterMapper::unmap(const ParameterOwner* element, float& value) const
{
    value = isSyncedToHost(element) ? syncPositionOf(value) : unmapLinear(value);
}

// ---------------------------------------------------------------------------------------------

CurveMapper::CurveMapper(float curve, ParameterRange<float> range) noexcept : ParameterMapper(range)
{
    // -1.442695 is -1/ln 2, so k = -log2((1 - curve) / 2), and a one-sided curve reaches (1 -
    // curve) / 2 of its range at n = 0.5. A curve of 0.5 gives k = 2. At -1 or below k is not
    // positive, and setExponent goes linear.
    setExponent(std::log((1.0f - curve) * 0.5f) * -1.442695f);
}

CurveMapper::CurveMapper(float pn, float pv, ParameterRange<float> range) noexcept : ParameterMapper(range)
{
    // Solves pn^k = (pv - min) / (max - min) for k: in 0..100 the point (0.5, 25) gives ln 0.25 /
    // ln 0.5 = 2.
    setExponent(std::log((pv - min) / (max - min)) / std::log(pn));
}

// Keeps k and inverseK a reciprocal pair, which unmap needs to undo map. Expects linear to be
// false still, as it is only ever set here.
void CurveMapper::setExponent(float exponent) noexcept
{
    bipolar = min == -max && max != 0.0f;
    // A curve needs a finite positive exponent and a range with extent; anything else (a
    // curve of 1 or more, a point at n = 1 or outside the range) would give inf or NaN.
    if (!std::isfinite(exponent) || exponent <= 0.0f || !(max != min) || !std::isfinite(1.0f / exponent))
    {
        linear = true;
        bipolar = false;
        k = inverseK = 1.0f;
        return;
    }
    k = exponent;
    inverseK = 1.0f / exponent;
}

void CurveMapper::map(const ParameterOwner*, float& value) const
{
    if (linear)
    {
        value = (max - min) * value + min;
        return;
    }
    if (bipolar)
    {
        // a is the signed distance from the centre; the power bends its size and the chosen end
        // supplies the sign. In -10..10 with k = 2, n = 0.25 gives a = -0.5 and 0.25 x -10 = -2.5.
        const float a = 2.0f * value - 1.0f;
        value = std::pow(std::fabs(a), k) * (a >= 0.0f ? max : min);
        return;
    }
    value = powOrZero(value, k) * (max - min) + min;
}

void CurveMapper::unmap(const ParameterOwner*, float& value) const
{
    if (linear)
    {
        value = max != min ? (value - min) / (max - min) : 0.0f;
        return;
    }
    if (bipolar)
    {
        const float t = value >= 0.0f ? powOrZero(value / max, inverseK) : -powOrZero(value / min, inverseK);
        value = (t + 1.0f) * 0.5f;
        return;
    }
    value = powOrZero((value - min) / (max - min), inverseK);
}

// ---------------------------------------------------------------------------------------------

LogMapper::LogMapper(ParameterRange<float> range, double o) noexcept : ParameterMapper(range), offset(o)
{
    // Double keeps a small offset from being lost beside a large range end. If either sum is not
    // positive, logSpan keeps its initial 0 and the test below selects the linear fallback, as it
    // does for equal ends.
    const double low = static_cast<double>(min) + o;
    const double high = static_cast<double>(max) + o;
    if (low > 0.0 && high > 0.0 && std::isfinite(low) && std::isfinite(high))
    {
        logMin = std::log(low);
        logMax = std::log(high);
        logSpan = logMax - logMin;
    }
    linear = !(logSpan != 0.0) || !std::isfinite(logSpan);
}

float LogMapper::mapLog(float n) const noexcept
{
    if (linear)
        return (max - min) * n + min;
    // Equal steps of n multiply value + offset by equal factors: 20..20000 with offset 0 gives
    // sqrt(20 x 20000), about 632, at n = 0.5.
    return static_cast<float>(std::exp(static_cast<double>(n) * logSpan + logMin)) -
           static_cast<float>(offset);
}

float LogMapper::unmapLog(float v) const noexcept
{
    if (linear)
        return max != min ? (v - min) / (max - min) : 0.0f;
    const double shifted = static_cast<double>(v) + offset;
    // Nothing below the offset has a logarithm; read it as the start of the scale.
    if (!(shifted > 0.0))
        return 0.0f;
    // Not clamped: with 20..20000 and offset 0, a value of 2 gives ln 0.1 / ln 1000, or -1/3.
    return static_cast<float>((std::log(shifted) - logMin) / logSpan);
}

void LogMapper::mapArray(const ParameterOwner*, float* values, int count) const
{
    for (int i = 0; i < count; ++i)
        values[i] = mapLog(values[i]);
}

void LogMapper::map(const ParameterOwner*, float& value) const
{
    value = mapLog(value);
}

void LogMapper::unmap(const ParameterOwner*, float& value) const
{
    value = unmapLog(value);
}

SyncLogMapper::SyncLogMapper(ParameterRange<float> range, double o) noexcept : LogMapper(range, o) {}

void SyncLogMapper::mapArray(const ParameterOwner* element, float* values, int count) const
{
    const bool synced = isSyncedToHost(element);
    for (int i = 0; i < count; ++i)
        values[i] = synced ? syncLengthOf(values[i]) : mapLog(values[i]);
}

void SyncLogMapper::map(const ParameterOwner* element, float& value) const
{
    value = isSyncedToHost(element) ? syncLengthOf(value) : mapLog(value);
}

void SyncLogMapper::unmap(const ParameterOwner* element, float& value) const
{
    value = isSyncedToHost(element) ? syncPositionOf(value) : unmapLog(value);
}

// ---------------------------------------------------------------------------------------------

BipolarLogMapper::BipolarLogMapper(float m, double o) noexcept : ParameterMapper({-m, m}), half({0.0f, m}, o)
{
}

void BipolarLogMapper::map(const ParameterOwner* element, float& value) const
{
    // Only the distance from the centre goes through half, and the sign is put back afterwards, so
    // the sides mirror each other. With m = 10 and offset 1, n = 0.75 gives sqrt(11) - 1, about
    // 2.32, and n = 0.25 gives -2.32.
    float a = (value - 0.5f) + (value - 0.5f);
    if (a >= 0.0f)
    {
        half.map(element, a);
        value = a;
    }
    else
    {
        a = -a;
        half.map(element, a);
        value = -a;
    }
}

void BipolarLogMapper::unmap(const ParameterOwner* element, float& value) const
{
    float t = value >= 0.0f ? value : -value;
    half.unmap(element, t);
    if (value < 0.0f)
        t = -t;
    value = (t + 1.0f) * 0.5f;
}

// ---------------------------------------------------------------------------------------------

float frequencyToMidiNote(float frequency, float reference) noexcept
{
    // 1.442695 is 1/ln 2, and reference is the frequency of note 69: with 440, a frequency of 880
    // gives 81. A frequency of 0 gives minus infinity, so callers test for it before or after the
    // call.
    return std::log(frequency / reference) * 12.0f * 1.442695f + 69.0f;
}

float midiNoteToFrequency(float note, float reference) noexcept
{
    return std::exp((note - 69.0f) * 0.083333336f * 0.6931472f) * reference;
}

Zeq3FilterFreqMapper::Zeq3FilterFreqMapper(ParameterRange<float> range) noexcept : ParameterMapper(range)
{
    // Only max shapes the note scale: 28160 is six octaves above 440, so topNote = 69 + 72 = 141.
    // Position 0 is note 0, about 8.18 Hz, whatever min is.
    topNote = frequencyToMidiNote(max, 440.0f);
    // The scale runs from MIDI note 0 up to the top note; a top at or below note 0 has none.
    linear = !std::isfinite(topNote) || !(topNote > 0.0f);
    inverseTopNote = linear ? 0.0f : 1.0f / topNote;
}

void Zeq3FilterFreqMapper::mapArray(const ParameterOwner* element, float* values, int count) const
{
    for (int i = 0; i < count; ++i)
        map(element, values[i]);
}

void Zeq3FilterFreqMapper::map(const ParameterOwner*, float& value) const
{
    if (linear)
        value = (max - min) * value + min;
    else
        value = midiNoteToFrequency(topNote * value, 440.0f);
}

void Zeq3FilterFreqMapper::unmap(const ParameterOwner*, float& value) const
{
    if (linear)
        value = max != min ? (value - min) / (max - min) : 0.0f;
    else if (!(value > 0.0f))
        value = 0.0f; // no frequency at or below 0 Hz: the bottom of the scale
    else
        value = frequencyToMidiNote(value, 440.0f) * inverseTopNote;
}

// ---------------------------------------------------------------------------------------------

ConformalMapper::ConformalMapper(ParameterRange<float> range, float mid) noexcept : ParameterMapper(range)
{
    // d is twice the distance from mid to the centre of the range; at 0 it would divide a and b by
    // zero. For 0..100 with mid 25, d = 50, a = 1.5 and b = 50.
    const float d = max + min - 2.0f * mid;
    const bool inside = (min < mid && mid < max) || (max < mid && mid < min);
    if (inside && d != 0.0f)
    {
        a = (max - mid) / d;
        b = (max - min) * (mid - min) / d;
    }
    // map divides by a and has its pole at n = a. A mid inside the range puts a outside 0..1, away
    // from the positions that map lets through.
    linear = !inside || d == 0.0f || !std::isfinite(a) || !std::isfinite(b) || a == 0.0f || b == 0.0f;
}

float ConformalMapper::clampToRange(float v) const noexcept
{
    // The range may run downwards, so its ends are ordered before comparing.
    const float low = min < max ? min : max;
    const float high = min < max ? max : min;
    if (std::isnan(v))
        return min;
    if (v < low)
        return low;
    if (v > high)
        return high;
    return v;
}

void ConformalMapper::map(const ParameterOwner*, float& value) const
{
    // Positions beyond the ends hold the ends: past n = 1 the bilinear formula would run
    // through its pole and come back at the wrong end of the range.
    float n = value;
    if (n > 1.0f)
        n = 1.0f;
    else if (n < 0.0f)
        n = 0.0f;
    float v;
    if (linear)
    {
        v = (max - min) * n + min;
    }
    else
    {
        // For 0..100 with mid 25, n = 0.5 gives t = 1/3 and a value of 25. A NaN position passes
        // the limits above, and clampToRange turns it into min.
        const float t = n / a;
        v = t * b / (1.0f - t) + min;
    }
    value = clampToRange(v);
}

void ConformalMapper::unmap(const ParameterOwner*, float& value) const
{
    float n;
    if (linear)
    {
        n = max != min ? (value - min) / (max - min) : 0.0f;
    }
    else
    {
        // Values beyond the ends hold the ends, for the same reason as in map.
        const float d = clampToRange(value) - min;
        // The map formula solved for n: 25 gives 25 x 1.5 / 75 = 0.5.
        n = d * a / (d + b);
    }
    // The negated test also sends NaN to 0. The linear branch does not limit its input, so its
    // out-of-range values are held here.
    if (!(n >= 0.0f))
        n = 0.0f;
    else if (n > 1.0f)
        n = 1.0f;
    value = n;
}

// No range end is applied in either direction: 5 stays 5 in a range of 0..1.
void DummyMapper::mapArray(const ParameterOwner*, float*, int) const {}

void DummyMapper::map(const ParameterOwner*, float&) const {}

void DummyMapper::unmap(const ParameterOwner*, float&) const {}

} // namespace zeq
