/*
 * Turns a band's frequency, shape and amplitude into biquad coefficients and filters buffers with
 * them. Each design divides by a0, so process needs no further normalisation. A design must have
 * run since the last change of settings or rate, because process looks at nothing but the
 * coefficients and histories.
 */
#include "engine/effects/eq/EqBand.h"

#include <cmath>

namespace zeq
{

namespace
{
constexpr float twoPi = 6.2831855f;
} // namespace

float EqBand::amplitude(float db) noexcept
{
    // A is the square root of the linear gain, since the designs reach A * A at the peak or on the
    // shelf. For 12 dB, A = 10^0.3, about 2, and the gain about 4.
    return std::pow(10.0f, db * 0.025f);
}

float EqBand::peakQ(float s) noexcept
{
    // Follows from alpha = sin(w0) / (2Q): shape 0 gives Q 0.5, shape 1 gives 4.5.
    return (1.0f + 8.0f * s) / 2.0f;
}

void EqBand::makeLowShelf() noexcept
{
    if (sampleRate == 0.0f)
        return;
    w0 = frequency * twoPi / sampleRate;
    const float c = std::cos(w0);
    const float s = 2.0f * std::sqrt(A) * std::sin(w0) / (1.0f + 8.0f * shape);
    const float a0 = (A + 1.0f) + (A - 1.0f) * c + s;
    b0 = A * ((A + 1.0f) - (A - 1.0f) * c + s) / a0;
    b1 = 2.0f * A * ((A - 1.0f) - (A + 1.0f) * c) / a0;
    b2 = A * ((A + 1.0f) - (A - 1.0f) * c - s) / a0;
    a1 = -2.0f * ((A - 1.0f) + (A + 1.0f) * c) / a0;
    a2 = ((A + 1.0f) + (A - 1.0f) * c - s) / a0;
}

void EqBand::makeHighShelf() noexcept
{
    if (sampleRate == 0.0f)
        return;
    w0 = frequency * twoPi / sampleRate;
    const float c = std::cos(w0);
    const float s = 2.0f * std::sqrt(A) * std::sin(w0) / (1.0f + 8.0f * shape);
    const float a0 = (A + 1.0f) - (A - 1.0f) * c + s;
    b0 = A * ((A + 1.0f) + (A - 1.0f) * c + s) / a0;
    b1 = -2.0f * A * ((A - 1.0f) + (A + 1.0f) * c) / a0;
    b2 = A * ((A + 1.0f) + (A - 1.0f) * c - s) / a0;
    a1 = 2.0f * ((A - 1.0f) - (A + 1.0f) * c) / a0;
    a2 = ((A + 1.0f) - (A - 1.0f) * c - s) / a0;
}

void EqBand::makePeak() noexcept
{
    if (sampleRate == 0.0f)
        return;
    w0 = frequency * twoPi / sampleRate;
    const float c = std::cos(w0);
    const float alpha = std::sin(w0) / (1.0f + 8.0f * shape);
    const float a0 = 1.0f + alpha / A;
    b0 = (1.0f + alpha * A) / a0;
    b1 = -2.0f * c / a0;
    b2 = (1.0f - alpha * A) / a0;
    a1 = -2.0f * c / a0;
    a2 = (1.0f - alpha / A) / a0;
}

void EqBand::process(int channel, float* buffer, std::uint32_t frames) noexcept
{
    // Locals spare reloading members that writes to the float buffer might alias; the histories
    // must be stored back after the loop so the next block continues seamlessly.
    float xm1 = x1[channel], xm2 = x2[channel], ym1 = y1[channel], ym2 = y2[channel];
    const float c0 = b0, c1 = b1, c2 = b2, d1 = a1, d2 = a2;
    for (std::uint32_t i = 0; i < frames; ++i)
    {
        const float x = buffer[i];
        // Feed-forward and feedback terms paired per delay: a neutral band (b1 = a1, b2 = a2)
        // cancels exactly and passes the input unchanged.
        const float y = c0 * x + (c1 * xm1 - d1 * ym1) + (c2 * xm2 - d2 * ym2);
        xm2 = xm1;
        xm1 = x;
        ym2 = ym1;
        ym1 = y;
        buffer[i] = y;
    }
    x1[channel] = xm1;
    x2[channel] = xm2;
    y1[channel] = ym1;
    y2[channel] = ym2;
}

} // namespace zeq
