/*
 * Adds a modulation source to a parameter's control-rate values, or scales them by it, in place.
 * Both apply methods shape the source alike, inversion first and then the curve, and weight it by
 * the connection's ratio. While source and ratio are both constant, a constant buffer stays a
 * single value in element 0; otherwise it is expanded, and a varying source is worked through in
 * chunks. The results are not clamped here.
 */
#include "engine/parameters/ParameterModulation.h"

#include <algorithm>

namespace zeq
{

namespace
{

// Varying source terms are prepared in stack chunks: the combiners run on the audio thread
// and take no memory of their own.
constexpr int kChunk = 64;

// Mirrors the term within its own range: 0.2 becomes 0.8 when unipolar and -0.2 when bipolar.
float invertTerm(const ModulationInput& in, float s) noexcept
{
    return in.sourceBipolar() ? -s : 1.0f - s;
}

float constantTerm(const ModulationInput& in) noexcept
{
    // Also reached for a source that is not marked constant but has no buffer, so sourceValue must
    // be valid then too.
    float s = in.sourceValue;
    if (in.invert)
        s = invertTerm(in, s);
    if (in.curve != nullptr)
        in.curve->mapValue(&s, &s, 1, in.sourceBipolar());
    return s;
}

// The source term for slices [start, start + n) into out.
void varyingTerms(const ModulationInput& in, int start, int n, float* out) noexcept
{
    std::copy(in.sourceBuffer + start, in.sourceBuffer + start + n, out);
    if (in.invert)
        for (int i = 0; i < n; ++i)
            out[i] = invertTerm(in, out[i]);
    if (in.curve != nullptr)
        in.curve->mapValue(out, out, n, in.sourceBipolar());
}

bool sourceVaries(const ModulationInput& in) noexcept
{
    return !in.sourceConstant && in.sourceBuffer != nullptr;
}

void expand(float* values, int count, bool* valuesConstant) noexcept
{
    // Needs a count of at least 1. Clearing the flag tells later users of the buffer that the
    // elements past 0 are valid; a null flag means the buffer is already per slice.
    if (valuesConstant != nullptr && *valuesConstant)
    {
        std::fill(values + 1, values + count, values[0]);
        *valuesConstant = false;
    }
}

void setModulated(bool* modulated) noexcept
{
    if (modulated != nullptr)
        *modulated = true;
}

float clampRatio(float r) noexcept
{
    return r < -1.0f ? -1.0f : (r > 1.0f ? 1.0f : r);
}

float multiplicativeFactor(float ratio, float m) noexcept
{
    const float r = clampRatio(ratio);
    // Both signs start from a factor of 1 at r = 0. With m = 0.2, r = 0.5 gives 0.5 + 0.1 = 0.6
    // and r = -0.5 gives 1 - 0.1 = 0.9.
    return r >= 0.0f ? (1.0f - r) + r * m : 1.0f + r * m;
}

float scaleOf(const ModulationInput& in, float s) noexcept
{
    return in.sourceBipolar() ? (s + 1.0f) * 0.5f : s;
}

} // namespace

void AdditiveParameterModulation::apply(const ModulationInput& in, float* values, int count,
                                        bool* valuesConstant, bool* modulated) const
{
    if (count <= 0 || values == nullptr || in.ratio == nullptr)
        return;
    const bool varying = sourceVaries(in);
    float chunk[kChunk];

    if (in.ratioConstant)
    {
        // A zero ratio returns before anything is touched: the buffer stays constant and the
        // parameter is not marked modulated.
        const float r = in.ratio[0];
        if (r == 0.0f)
            return;
        setModulated(modulated);
        if (varying)
        {
            expand(values, count, valuesConstant);
            for (int start = 0; start < count; start += kChunk)
            {
                const int n = std::min(kChunk, count - start);
                varyingTerms(in, start, n, chunk);
                for (int i = 0; i < n; ++i)
                    values[start + i] += chunk[i] * r;
            }
            return;
        }
        const float term = constantTerm(in) * r;
        // Element 0 stands for the whole block here, so the other elements are left alone until
        // expand fills them.
        if (valuesConstant != nullptr && *valuesConstant)
            values[0] += term;
        else
            for (int i = 0; i < count; ++i)
                values[i] += term;
        return;
    }

    // A per-slice ratio marks the parameter modulated even if its slices are all 0, and needs an
    // expanded buffer because the slices can now differ.
    setModulated(modulated);
    expand(values, count, valuesConstant);
    if (!varying)
    {
        const float s = constantTerm(in);
        for (int i = 0; i < count; ++i)
            values[i] += in.ratio[i] * s;
        return;
    }
    for (int start = 0; start < count; start += kChunk)
    {
        const int n = std::min(kChunk, count - start);
        varyingTerms(in, start, n, chunk);
        for (int i = 0; i < n; ++i)
            values[start + i] += chunk[i] * in.ratio[start + i];
    }
}

void MultiplicativeParameterModulation::apply(const ModulationInput& in, float* values, int count,
                                              bool* valuesConstant, bool* modulated) const
{
    if (count <= 0 || values == nullptr || in.ratio == nullptr)
        return;
    if (in.sourceKind != 0 && in.sourceKind != 1)
        return;
    if (in.ratioConstant && in.ratio[0] == 0.0f)
        return;
    const bool varying = sourceVaries(in);

    if (in.ratioConstant && !varying)
    {
        const float m = scaleOf(in, constantTerm(in));
        // The factor would be exactly 1, so the values need no write and only the modulated flag
        // is decided.
        if (clampRatio(in.ratio[0]) == 1.0f && m == 1.0f)
        {
            if (!in.sourceSecondFlag)
                setModulated(modulated);
            return;
        }
        setModulated(modulated);
        const float f = multiplicativeFactor(in.ratio[0], m);
        if (valuesConstant != nullptr && *valuesConstant)
            values[0] *= f;
        else
            for (int i = 0; i < count; ++i)
                values[i] *= f;
        return;
    }

    setModulated(modulated);
    expand(values, count, valuesConstant);
    const float constantM = varying ? 0.0f : scaleOf(in, constantTerm(in));
    float chunk[kChunk];
    for (int start = 0; start < count; start += kChunk)
    {
        const int n = std::min(kChunk, count - start);
        if (varying)
            varyingTerms(in, start, n, chunk);
        for (int i = 0; i < n; ++i)
        {
            const float m = varying ? scaleOf(in, chunk[i]) : constantM;
            // A constant ratio is valid in element 0 only. With r = 0.5 and a bipolar source at 0,
            // m = 0.5 and the factor is 0.75, so a value of 0.8 becomes 0.6.
            const float r = in.ratioConstant ? in.ratio[0] : in.ratio[start + i];
            values[start + i] *= multiplicativeFactor(r, m);
        }
    }
}

} // namespace zeq
