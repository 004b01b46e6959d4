/*
 * Sums up to kMaxPartials cosine partials, each running as a two-term recursion that needs no
 * cosine call per sample. setPartial() and glidePartial() write the arrays, restarting a recursion
 * only when its frequency changes. render() hands the arrays to a glide kernel while gains are
 * moving and to a steady kernel afterwards, then advances the stored phases. Those phases do not
 * feed the running recursions; they are the starting points for later restarts, so they have to
 * keep pace with the sound.
 */
#include "engine/dsp/banks/OscillatorBank.h"

#include "engine/dsp/banks/BankLanes.h"

#include <algorithm>
#include <cmath>

namespace zeq
{

namespace
{

constexpr double kTwoPi = 6.283185307179586;

const SimdKernelSet<OscillatorKernel> kSteady{&bankkernels::oscillatorSteadyGeneric, &bankkernels::oscillatorSteadySse,
                                              &bankkernels::oscillatorSteadyAvx};
const SimdKernelSet<OscillatorRestartKernel> kRestart{&bankkernels::oscillatorRestartGeneric,
                                                      &bankkernels::oscillatorRestartSse,
                                                      &bankkernels::oscillatorRestartAvx};
const SimdKernelSet<OscillatorKernel> kGlide{&bankkernels::oscillatorGlideGeneric, &bankkernels::oscillatorGlideSse,
                                             &bankkernels::oscillatorGlideAvx};

// Advances the partial as well as returning its value, so it runs once per partial and frame.
inline float step(const OscillatorLanes& l, std::uint32_t k)
{
    return bankkernels::partialStep<xsimd::generic>(l, k);
}

template <bool Glide> void generic(const OscillatorLanes& l, float* output, std::uint32_t frames)
{
    const std::uint32_t n = l.count;
    // With 6 partials, 0 to 3 go through the loop of four and 4 and 5 through the remainder.
    const std::uint32_t n4 = n - n % 4;
    for (std::uint32_t f = 0; f < frames; ++f)
    {
        float a = 0.0f;
        float b = 0.0f;
        std::uint32_t k = 0;
        for (; k < n4; k += 4)
        {
            const float y0 = step(l, k), y1 = step(l, k + 1), y2 = step(l, k + 2), y3 = step(l, k + 3);
            a += l.gain[k] * y0 + l.gain[k + 1] * y1;
            b += l.gain[k + 2] * y2 + l.gain[k + 3] * y3;
            // A gain moves after it has been used: a glide from 0 to 1 over 4 frames sounds with
            // 0, 0.25, 0.5 and 0.75, and the next frame has 1.
            if (Glide)
                for (std::uint32_t j = k; j < k + 4; ++j)
                    l.gain[j] += l.gainStep[j];
        }
        for (; k < n; ++k)
        {
            a += l.gain[k] * step(l, k);
            if (Glide)
                l.gain[k] += l.gainStep[k];
        }
        output[f] = a + b;
    }
}

template <bool Glide> void sse(const OscillatorLanes& l, float* output, std::uint32_t frames)
{
    for (std::uint32_t f = 0; f < frames; ++f)
        output[f] = bankkernels::oscillatorFrame<xsimd::sse2, Glide>(l);
}

} // namespace

namespace bankkernels
{

void oscillatorSteadyGeneric(const OscillatorLanes& l, float* output, std::uint32_t frames)
{
    generic<false>(l, output, frames);
}

void oscillatorGlideGeneric(const OscillatorLanes& l, float* output, std::uint32_t frames)
{
    generic<true>(l, output, frames);
}

void oscillatorRestartGeneric(const double* phase, const double* frequency, float* current, float* previous,
                              std::uint32_t count)
{
    restartScalar<simd::BaselineArch>(phase, frequency, current, previous, count);
}

void oscillatorRestartSse(const double* phase, const double* frequency, float* current, float* previous,
                          std::uint32_t count)
{
    restartLanes<simd::BaselineArch>(phase, frequency, current, previous, count);
}

void oscillatorSteadySse(const OscillatorLanes& l, float* output, std::uint32_t frames)
{
    sse<false>(l, output, frames);
}

void oscillatorGlideSse(const OscillatorLanes& l, float* output, std::uint32_t frames)
{
    sse<true>(l, output, frames);
}

} // namespace bankkernels

// The kernels are picked once here, so a bank keeps them for its lifetime.
OscillatorBank::OscillatorBank()
    : steadyKernel(kSteady.active()), glideKernel(kGlide.active()), restartKernel(kRestart.active()),
      kernelLevel(activeSimdLevel())
{
    reset();
}

// Frequency and coefficient have to be reset as a pair, since setPartial() skips the restart for
// an unchanged frequency. The partial count and a glide in progress are left alone.
void OscillatorBank::reset()
{
    std::fill(std::begin(frequency), std::end(frequency), 0.0);
    std::fill(std::begin(amplitude), std::end(amplitude), 0.0);
    std::fill(std::begin(phase), std::end(phase), 0.0);
    std::fill(std::begin(current), std::end(current), 0.0f);
    std::fill(std::begin(previous), std::end(previous), 0.0f);
    // 2 cos(0): the coefficient of the frequency 0 every partial now has.
    std::fill(std::begin(coefficient), std::end(coefficient), 2.0f);
    std::fill(std::begin(gain), std::end(gain), 0.0f);
    std::fill(std::begin(gainStep), std::end(gainStep), 0.0f);
}

// Only one of the two loops does anything, depending on whether the count grows or shrinks.
void OscillatorBank::setPartialCount(std::uint32_t n)
{
    n = std::min(n, kMaxPartials);
    for (std::uint32_t k = partialCount; k < n; ++k)
    {
        gain[k] = 0.0f;
        // At minus a quarter turn the cosine is zero and rising. Only the stored phase is set; the
        // recursion takes it up at a restart.
        phase[k] = -0.25 * kTwoPi;
    }
    for (std::uint32_t k = n; k < partialCount; ++k)
        amplitude[k] = 0.0;
    partialCount = n;
}

// Sets up cos(p + w) = 2 cos(w) cos(p) - cos(p - w), with f in cycles per sample. For f = 0.25 and
// phase 0, current is 1 and previous and coefficient are practically 0, so the next outputs are
// about 0 and -1. The first sample rendered is thus one step past startPhase.
void OscillatorBank::restart(std::uint32_t k, double f, double startPhase)
{
    const double w = kTwoPi * f;
    current[k] = std::cos(static_cast<float>(startPhase));
    previous[k] = static_cast<float>(std::cos(startPhase - w));
    coefficient[k] = 2.0f * std::cos(static_cast<float>(w));
}

void OscillatorBank::setPartial(std::uint32_t k, double f, double amp, double startPhase)
{
    if (k >= kMaxPartials)
        return;
    // A frequency that is no number counts as unchanged.
    if (std::isnan(f))
        f = frequency[k];
    // At an unchanged frequency the recursion runs on, and the new phase is only stored until
    // updateCoefficients() applies it.
    if (f != frequency[k])
        restart(k, f, startPhase);
    frequency[k] = f;
    phase[k] = startPhase;
    amplitude[k] = amp;
    gain[k] = static_cast<float>(amp);
    // Ends this partial's share of a running glide, which would otherwise move the gain away from
    // amp.
    gainStep[k] = 0.0f;
}

// Sets a new target and returns the frames left to reach it, 0 when it applies at once. An index
// out of range changes nothing but still gets the bank's remaining frames.
std::int32_t OscillatorBank::glidePartial(std::uint32_t k, double amp, double f)
{
    if (k >= kMaxPartials)
        return glideFrames > 0 ? glideFrames : 0;
    if (std::isnan(f))
        f = frequency[k];
    // Restarting from the tracked phase lets the wave go on from where it is when the pitch
    // changes.
    if (f != frequency[k])
        restart(k, f, phase[k]);
    frequency[k] = f;
    amplitude[k] = amp;
    if (glideFrames > 0)
    {
        // Starts from the gain reached so far, so a new target in mid-glide makes no jump: from
        // 0.2 to 1 over 8 frames the step is 0.1.
        gainStep[k] = static_cast<float>((amp - gain[k]) / glideFrames);
        return glideFrames;
    }
    gain[k] = static_cast<float>(amp);
    gainStep[k] = 0.0f;
    return 0;
}

void OscillatorBank::updateCoefficients()
{
    // Every coefficient already belongs to its partial's frequency (set with it at each change):
    // only the recursions restart from the phases.
    restartKernel(phase, frequency, current, previous, partialCount);
}

// The arrays are passed by pointer but the count by value, so the lanes are built anew for each
// render.
OscillatorLanes OscillatorBank::lanes()
{
    return {current, previous, coefficient, gain, gainStep, partialCount};
}

void OscillatorBank::render(float* output, std::uint32_t frames)
{
    if (frames == 0)
        return;
    const OscillatorLanes l = lanes();
    if (glideFrames > 0)
    {
        // With 10 glide frames left and 64 asked for, 10 go to the glide kernel and 54 to the
        // steady one, which holds the gains reached.
        const std::uint32_t n = std::min(frames, static_cast<std::uint32_t>(glideFrames));
        glideKernel(l, output, n);
        glideFrames -= static_cast<std::int32_t>(n);
        if (frames > n)
            steadyKernel(l, output + n, frames - n);
    }
    else
    {
        steadyKernel(l, output, frames);
    }
    // The recursions carry the signal; the phases follow for later restarts, reduced by every
    // whole turn a render made (a high partial makes hundreds), so that they stay small over any
    // length of note.
    for (std::uint32_t k = 0; k < partialCount; ++k)
    {
        // Computed in double from the frame count, not from the float recursion. A sum of 15 loses
        // two turns and becomes about 2.43; a negative phase stays as it is.
        const double p = phase[k] + kTwoPi * frequency[k] * frames;
        phase[k] = p > kTwoPi ? p - kTwoPi * std::floor(p / kTwoPi) : p;
    }
}

} // namespace zeq
