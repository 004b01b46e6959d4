/*
 * Converts gains, runs ramp segments, mixes channels with an in-place Hadamard transform and
 * estimates slopes for closed curves. A segment must be prepared first, which turns its shape into
 * the recurrence next = current * ratio + step; rendering and seeking then advance the same
 * current value and remaining count. Either can switch the segment to a constant state at its end
 * value, after which blocks are plain fills.
 */
#include "utils/vector/DspMath.h"

#include "utils/vector/Vector.h"

#include <algorithm>
#include <cmath>

namespace zeq
{

float gainToDb(float gain)
{
    // Written as a negation so that NaN takes the floor too, along with zero and negative gains;
    // 20 * log10(1e-20) is -400, so the floor joins the curve without a jump.
    if (!(gain >= 1e-20f))
        return -400.0f;
    return std::log(gain) * 8.685889f;
}

float dbToGain(float db)
{
    return std::exp(db * 0.115129255f);
}

// ---- CurveSegment ----------------------------------------------------------------------------

namespace
{

std::uint32_t subtractClamped(std::uint32_t a, std::uint32_t b)
{
    return a > b ? a - b : 0;
}

} // namespace

void CurveSegment::becomeConstant()
{
    current = end;
    step = 0.0;
    ratio = 1.0;
    constant = 1;
}

void CurveSegment::prepare()
{
    if (start == end)
    {
        constant = 1;
        ratio = 1.0;
        step = 0.0;
        return;
    }
    constant = 0;
    if (length == 0)
    {
        // Nothing to ramp over: the segment is at its end at once.
        becomeConstant();
        return;
    }
    // Must come before the range tests: comparisons with NaN are false, so it would slip past
    // them.
    if (std::isnan(skew))
        skew = 0.5; // no shape given: a straight line
    // At 0 or 1 the midpoint would fall on an end of the ramp, giving a division by zero or a
    // ratio of 0.
    if (skew < 0.0001)
        skew = 0.0001;
    else if (skew > 0.9999)
        skew = 0.9999;
    else if (skew == 0.5)
    {
        step = (end - start) / length;
        return;
    }
    // skew is the share of the way covered at half length. From 0 to 1 over 2 samples with skew
    // 0.25, mid is 0.25, ratio 3 and step 0.25, so the values run 0, 0.25, 1. A skew of 0.5 would
    // give ratio 1 and divide by zero below, so it has already returned.
    const double mid = start + (end - start) * skew;
    ratio = std::pow((mid - end) / (start - mid), 2.0 / length);
    // An interval of 0 is taken as 1 (one value per sample), here as in render.
    intervalRatio = std::pow(ratio, static_cast<double>(std::max<std::uint32_t>(interval, 1)));
    const double whole = std::pow(ratio, static_cast<double>(length));
    step = (end - start * whole) * (ratio - 1.0) / (whole - 1.0);
    // Sums the steps of one interval: with ratio 3, step 0.25 and interval 2, the interval ratio
    // is 9 and the addend 1, so a single jump takes 0 to 1.
    intervalAddend = (1.0 - intervalRatio) / (1.0 - ratio) * step;
}

void CurveSegment::advanceCurved(std::uint32_t samples)
{
    const std::uint32_t span = std::max<std::uint32_t>(interval, 1);
    for (std::uint32_t k = samples / span; k > 0; --k)
        current = current * intervalRatio + intervalAddend;
    advancePartial(samples % span);
}

void CurveSegment::advancePartial(std::uint32_t samples)
{
    if (samples == 0)
        return;
    // Closed form of the recurrence; it divides by 1 - ratio, so it is for curved segments only.
    const double rp = std::pow(ratio, static_cast<double>(samples));
    current = (1.0 - rp) / (1.0 - ratio) * step + rp * current;
}

bool CurveSegment::render(float* out, std::uint32_t count)
{
    const std::uint32_t span = std::max<std::uint32_t>(interval, 1);
    // Rounds up, so a part interval still gets a value: 10 samples at interval 4 give 3.
    const std::uint32_t values = (count + span - 1) / span;
    const bool endsHere = count == remaining;

    if (constant)
    {
        current = end;
        vecFill(values, out, static_cast<float>(end));
    }
    else if (isLinear())
    {
        const auto valueStep = static_cast<float>(step * span);
        if (remaining < count)
        {
            const std::uint32_t k = (remaining + span - 1) / span;
            vecRamp(out, static_cast<float>(current), valueStep, k);
            current = end;
            vecFill(values - k, out + k, static_cast<float>(end));
            constant = 1;
        }
        else
        {
            vecRamp(out, static_cast<float>(current), valueStep, values);
            current += count * step;
        }
    }
    else if (remaining < count)
    {
        std::uint32_t written = 0;
        for (std::uint32_t k = remaining / span; k > 0; --k)
        {
            out[written++] = static_cast<float>(current);
            current = current * intervalRatio + intervalAddend;
        }
        if (remaining % span != 0)
            out[written++] = static_cast<float>(current);
        becomeConstant();
        vecFill(values - written, out + written, static_cast<float>(end));
    }
    else
    {
        std::uint32_t written = 0;
        for (std::uint32_t k = count / span; k > 0; --k)
        {
            out[written++] = static_cast<float>(current);
            current = current * intervalRatio + intervalAddend;
        }
        // The value belongs to the start of the part interval; current then moves by just the
        // samples used, so that the next block begins at the right point.
        if (count % span != 0)
        {
            out[written++] = static_cast<float>(current);
            advancePartial(count % span);
        }
        if (std::fabs(current - end) < 1e-6)
            becomeConstant();
    }
    // Saturates: a segment rendered past its end has nothing left, not four billion samples.
    remaining = subtractClamped(remaining, count);
    return endsHere;
}

void CurveSegment::seek(int samples)
{
    if (constant)
    {
        current = end;
        return;
    }
    if (samples <= 0)
        return;
    const auto n = static_cast<std::uint32_t>(samples);
    if (remaining < n)
    {
        // Past the end, curved or straight: the segment holds its end value.
        remaining = 0;
        becomeConstant();
        return;
    }
    remaining -= n;
    if (isLinear())
    {
        current += n * step;
        return;
    }
    advanceCurved(n);
    if (std::fabs(current - end) < 1e-6)
        becomeConstant();
}

// ---- Hadamard --------------------------------------------------------------------------------

namespace
{

// Needs 2^order separate buffers and an order below 32. Each half is transformed first, then the
// halves are paired: 1, 2, 3, 4 become 3, -1, 7, -1 and then 10, -2, -4, 0.
void hadamardUnnormalised(float** channels, std::uint32_t frames, std::uint32_t order)
{
    if (order == 0)
        return;
    const std::uint32_t half = 1u << (order - 1);
    if (order > 1)
    {
        hadamardUnnormalised(channels, frames, order - 1);
        hadamardUnnormalised(channels + half, frames, order - 1);
    }
    for (std::uint32_t i = 0; i < half; ++i)
    {
        float* a = channels[i];
        float* b = channels[i + half];
        for (std::uint32_t n = 0; n < frames; ++n)
        {
            const float x = a[n];
            const float y = b[n];
            a[n] = x + y;
            b[n] = x - y;
        }
    }
}

} // namespace

void hadamardTransform(float** channels, std::uint32_t frames, std::uint32_t order, bool normalise)
{
    hadamardUnnormalised(channels, frames, order);
    if (!normalise)
        return;
    const std::uint32_t count = 1u << order;
    // Keeps the total energy: for order 2 the scale is 0.5, and 10, -2, -4, 0 become 5, -1, -2, 0,
    // whose squares add up to 30, as those of 1, 2, 3, 4 do.
    const float scale = 1.0f / std::sqrt(static_cast<float>(count));
    for (std::uint32_t c = 0; c < count; ++c)
        vecScale(frames, channels[c], scale);
}

// ---- circularDerivative ----------------------------------------------------------------------

void circularDerivative(const float* values, float* slopes, std::uint32_t count)
{
    if (count == 0)
        return;
    // The two arrays must not overlap, since values are still read after earlier slopes are
    // written.
    for (std::uint32_t i = 0; i < count; ++i)
    {
        const std::uint32_t next = (i + 1) % count;
        const std::uint32_t prev = (i + count - 1) % count;
        slopes[i] = (values[next] - values[prev]) * 0.5f;
    }
    // Limits each slope to between 0 and 3 times the rise of both neighbouring intervals, which
    // keeps a cubic Hermite curve through the points monotone between them. For values 0, 1, 10
    // the slopes -4.5, 5, -0.5 become 0, 3, 0.
    for (std::uint32_t i = 0; i < count; ++i)
    {
        const std::uint32_t j = (i + 1) % count;
        const float delta = values[j] - values[i];
        if (std::fabs(delta) < 1e-10f)
        {
            slopes[i] = 0.0f;
            slopes[j] = 0.0f;
            continue;
        }
        for (std::uint32_t k : {i, j})
        {
            const float r = slopes[k] / delta;
            float candidate = slopes[k];
            if (r < 0.0f)
                candidate = 0.0f;
            else if (r > 3.0f)
                candidate = 3.0f * delta;
            // Slopes may only shrink here, so a limit set by one interval is not undone by the
            // next.
            if (std::fabs(candidate) < std::fabs(slopes[k]))
                slopes[k] = candidate;
        }
    }
}

} // namespace zeq
