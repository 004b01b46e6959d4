/*
 * Runs six feedback delay loops over one channel's block and mixes them with the dry signal.
 * process moves each enabled band's period once per block, then works in chunks: it reads the
 * lines, couples the bands, adds the input, filters, writes the result back and mixes. The chunk
 * length comes from the periods, because a line must already hold what a chunk reads. The lines
 * have to be prepared and the periods set before process runs.
 */
#include "engine/dsp/banks/HarmonicResonatorBank.h"

#include "utils/platform/Random.h"
#include "utils/vector/Vector.h"

#include <algorithm>
#include <cmath>

namespace zeq
{

namespace
{

constexpr double pi = 3.14159265358979323846;

// The longest chunk a band of this period allows: floor(period) - 1, so that every sample a
// chunk reads (with its interpolation neighbour) was written by an earlier chunk. A period
// below 2 samples (an unset one among them) still reads at least one sample back, so it
// allows one frame.
std::uint32_t chunkCandidate(float period)
{
    // The negated test sends NaN here as well.
    if (!(period >= 2.0f))
        return 1;
    // Caught before the cast below, which is undefined for values beyond the integer's range.
    if (period >= 1.0e9f)
        return 1000000000u;
    // A period of 100.7 gives 99, and 2.0 gives 1, so the result is at least 1.
    return static_cast<std::uint32_t>(std::floor(period)) - 1u;
}

} // namespace

void HarmonicResonatorBank::copySettings(const HarmonicResonatorBank& other)
{
    // The filters and modulation are copied whole, including histories, periods and jitter. The
    // delay lines are left to the caller.
    for (int j = 0; j < bandCount; ++j)
    {
        enable[j] = other.enable[j];
        coupling[j] = other.coupling[j];
        feedback[j] = other.feedback[j];
        inputScale[j] = other.inputScale[j];
        wetGain[j] = other.wetGain[j];
        modulation[j] = other.modulation[j];
        tone[j] = other.tone[j];
        dcBlocker[j] = other.dcBlocker[j];
    }
    dryGain = other.dryGain;
    couplingMode = other.couplingMode;
}

void HarmonicResonatorBank::resetAfterResize(float sampleRate)
{
    for (DelayLine& line : lines)
        line.clear();
    resetFilters(sampleRate);
}

void HarmonicResonatorBank::restart(float sampleRate) noexcept
{
    for (DelayLine& line : lines)
    {
        line.restart();
        line.setInterpolation(DelayLine::Linear);
    }
    resetFilters(sampleRate);
}

void HarmonicResonatorBank::resetFilters(float sampleRate) noexcept
{
    // A rate that is zero, negative or NaN falls back to 44100.
    const double rate = sampleRate > 0.0f ? static_cast<double>(sampleRate) : 44100.0;
    for (int j = 0; j < bandCount; ++j)
    {
        // A period of 0 marks the band as unset, so the next setPeriod jumps to its target. The
        // jitter walk and its depth are kept.
        modulation[j].periodRamp.reset(0.0f);
        modulation[j].period = 0.0f;
        dcBlocker[j].setCoefficients(OnePoleSection::makeHighPass(1.0 / rate));
        tone[j].reset();
        dcBlocker[j].reset();
    }
}

void HarmonicResonatorBank::restartFrom(const HarmonicResonatorBank& other, float sampleRate)
{
    // The copy comes first because it brings over the other bank's periods and filter histories,
    // which restart then resets.
    copySettings(other);
    restart(sampleRate);
}

void HarmonicResonatorBank::setPeriod(int band, float period, std::int32_t glideFrames)
{
    if (band < 0 || band >= bandCount)
        return;
    BandModulation& m = modulation[band];
    if (m.period == 0.0f)
    {
        m.periodRamp.reset(period);
        // process uses this as the delay at the start of its next block.
        m.period = period;
    }
    else
        m.periodRamp.setTarget(period, glideFrames);
}

std::uint32_t HarmonicResonatorBank::chunkLength(const float* oldPeriods, const float* newPeriods,
                                                 const std::uint8_t* enabled)
{
    std::uint32_t d = 1000000000u;
    bool any = false;
    for (int j = 0; j < bandCount; ++j)
    {
        if (!enabled[j])
            continue;
        any = true;
        // Both ends of the block count, since the delay moves between them: periods of 50.5 and
        // 40.2 allow 49 and 39, so 39 is used.
        d = std::min({d, chunkCandidate(oldPeriods[j]), chunkCandidate(newPeriods[j])});
    }
    if (!any)
        return maxChunk;
    return std::clamp(d, 1u, maxChunk);
}

void HarmonicResonatorBank::process(float* io, float* const* bandBuffers, float* scratch, std::uint32_t n)
{
    if (n == 0)
        return;
    float oldPeriod[bandCount] = {};
    float newPeriod[bandCount] = {};
    for (int j = 0; j < bandCount; ++j)
    {
        if (!enable[j])
            continue;
        BandModulation& m = modulation[j];
        oldPeriod[j] = m.period;
        // The count is capped so that the cast to a signed value cannot turn negative.
        const float p = m.periodRamp.advance(static_cast<std::int32_t>(std::min<std::uint32_t>(n, 0x7fffffffu)));
        // One step of the walk per enabled band and block, so shorter blocks make it move faster.
        // A draw of 0 moves it by -0.1, one of 32767 by about +0.1.
        float x = m.jitter + static_cast<float>(zeq::rand()) * 6.10370216e-06f - 0.1f;
        x = std::clamp(x, -1.0f, 1.0f);
        m.jitter = x;
        // With x = 0.5, a depth of 0.02 and p = 100 the period is 101.
        m.period = (x * m.jitterDepth + 1.0f) * p;
        newPeriod[j] = m.period;
    }
    const std::uint32_t d = chunkLength(oldPeriod, newPeriod, enable);
    const float frames = static_cast<float>(n);

    for (std::uint32_t e = 0; e < n;)
    {
        const std::uint32_t len = std::min(n - e, d);
        // Read the delayed loop signal, the delay moving linearly over the block.
        for (int j = 0; j < bandCount; ++j)
        {
            if (!enable[j])
                continue;
            const float d0 = oldPeriod[j];
            const float d1 = newPeriod[j];
            // Interpolated over the whole block so that chunks join without a jump. Going from 100
            // to 104 over 396 frames, the first chunk of 99 reads delays from 100 to 101.
            const float a = std::max(1.0f, d0 + (d1 - d0) * static_cast<float>(e) / frames);
            const float b = std::max(1.0f, d0 + (d1 - d0) * static_cast<float>(e + len) / frames);
            lines[j].read(bandBuffers[j] + e, a, b, len);
            vecScale(len, bandBuffers[j] + e, feedback[j]);
        }

        if (couplingMode == Reflect)
            reflect(bandBuffers, scratch, e, len);
        else if (couplingMode == RotCirc)
            rotateCircular(bandBuffers, e, len);

        for (int j = 0; j < bandCount; ++j)
        {
            if (!enable[j])
                continue;
            float* band = bandBuffers[j] + e;
            // Added after the coupling, so new input reaches the other bands only once it has gone
            // round a loop.
            vecAddScaled(band, io + e, inputScale[j], len);
            tone[j].process(band, len);
            dcBlocker[j].process(band, len);
            // The filtered signal is both what goes back into the loop and what the mix below
            // uses.
            lines[j].write(band, len);
            lines[j].advance(len);
        }

        // Scaled only now, because every band above takes its input from the unscaled io.
        vecScale(len, io + e, dryGain);
        for (int j = 0; j < bandCount; ++j)
            if (enable[j])
                vecAddScaled(io + e, bandBuffers[j] + e, wetGain[j], len);
        e += len;
    }
}

void HarmonicResonatorBank::reflect(float* const* bandBuffers, float* scratch, std::uint32_t start,
                                    std::uint32_t len) const
{
    float s = 0.0f;
    for (int j = 0; j < bandCount; ++j)
        if (enable[j])
            s += coupling[j] * coupling[j];
    // Without any coupling the division by s below would be by zero.
    if (!(s > 0.0f))
        return;
    float* m = scratch + start;
    vecClear(len, m);
    for (int j = 0; j < bandCount; ++j)
        if (enable[j])
            vecAddScaled(m, bandBuffers[j] + start, coupling[j] / s, len);
    // A separate loop, since m needs every band's unchanged samples. Two bands with couplings of 1
    // holding 1 and 0 give m = 0.5 and become 0 and -1.
    for (int j = 0; j < bandCount; ++j)
        if (enable[j])
            vecAddScaled(bandBuffers[j] + start, m, -2.0f * coupling[j], len);
}

void HarmonicResonatorBank::rotateCircular(float* const* bandBuffers, std::uint32_t start, std::uint32_t len) const
{
    for (int i = 0; i < bandCount; ++i)
    {
        if (!enable[i])
            continue;
        // Finds the next enabled band around the ring: with 0, 2 and 5 enabled the pairs are 0-2,
        // 2-5 and 5-0. A lone band finds no partner and is left alone.
        int k = -1;
        for (int step = 1; step < bandCount; ++step)
        {
            const int candidate = (i + step) % bandCount;
            if (enable[candidate])
            {
                k = candidate;
                break;
            }
        }
        if (k < 0)
            continue;
        // A coupling of 1 is half a turn; 0.5 is a quarter turn, which makes xi -b and xk a.
        const float theta = static_cast<float>(pi * static_cast<double>(coupling[i]));
        const float c = std::cos(theta);
        const float s = std::sin(theta);
        float* xi = bandBuffers[i] + start;
        float* xk = bandBuffers[k] + start;
        for (std::uint32_t t = 0; t < len; ++t)
        {
            // Both samples are read before either is written. Each pair works on the results of
            // the pairs before it, so the band order affects the output.
            const float a = xi[t];
            const float b = xk[t];
            xi[t] = a * c - b * s;
            xk[t] = a * s + b * c;
        }
    }
}

} // namespace zeq
