/*
 * Turns one control from -1 to 1 into a filter: a low pass below zero, a high pass above it.
 * ZeqFilterHelper keeps a separate section for each side and recomputes it directly in its
 * setters. ZeqFilterHelper2 uses one section per channel; its setters only store wanted values,
 * which process takes over once per call, with a fade through the dry signal when the filter type
 * changes.
 */
#include "engine/dsp/filters/BipolarFilter.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace zeq
{

namespace
{

constexpr double kPi = 3.141592653589793;
// The cutoff curve is scaled by this fixed rate whatever the sample rate.
constexpr float kCutoffScale = 22050.0f;
// Below 44.1 kHz the scaled cutoff can pass Nyquist; it is held at the fraction of the rate that
// the largest cutoff reaches at 44.1 kHz, which keeps the sections stable.
constexpr double kHighestFraction = 0.4995;

float clampControl(float x)
{
    if (std::isnan(x))
        return 0.0f;
    return std::clamp(x, -1.0f, 1.0f);
}

} // namespace

const float* bipolarCutoffTable()
{
    // A function-local static is initialised once, also when two threads construct at once.
    struct Table
    {
        float values[801];
        Table()
        {
            for (int i = 0; i < 400; ++i)
            {
                const double r = i / 400.0;
                values[i] = static_cast<float>(0.005 + 0.995 * r * r);
            }
            for (int i = 400; i <= 800; ++i)
            {
                const double r = (i - 400) / 400.0;
                values[i] = static_cast<float>(0.3 * r * r * r * r);
            }
        }
    };
    static const Table table;
    return table.values;
}

float bipolarCutoffAt(float x)
{
    const float c = clampControl(x);
    // Maps -1 .. 1 onto entries 0 .. 800, with 0 at entry 400. A control of -0.5 reads entry 200,
    // which is 0.25375; 0.5 reads entry 600, which is 0.01875.
    return bipolarCutoffTable()[400 + static_cast<int>(std::trunc(400.0f * c))];
}

template <int Kind> void BiQuadHelper<Kind>::updateCoefficients()
{
    if (sampleRate == 0.0f)
        return;
    const double hz = std::min(static_cast<double>(cutoff), kHighestFraction * sampleRate);
    const double omega = 2.0 * kPi * hz / sampleRate;
    w = static_cast<float>(omega);
    const double s = std::sin(omega);
    const double c = std::cos(omega);
    // This is sin / (2Q) with Q at half the divisor: a resonance of 1 gives a Q of 6.5 for Kind 1
    // and 12.5 for Kind 0.
    const double alpha = s / (1.0 + (Kind == 1 ? 12.0 : 24.0) * resonance);
    const double a0 = 1.0 + alpha;
    if (Kind == 1)
    {
        b0 = static_cast<float>((1.0 - c) / (2.0 * a0));
        b1 = static_cast<float>((1.0 - c) / a0);
    }
    else
    {
        b0 = static_cast<float>((1.0 + c) / (2.0 * a0));
        b1 = static_cast<float>(-(1.0 + c) / a0);
    }
    b2 = b0;
    a1 = static_cast<float>(-2.0 * c / a0);
    a2 = static_cast<float>((1.0 - alpha) / a0);
    form.set(BiquadCoeffs{b0, b1, b2, a1, a2});
}

template <int Kind> void BiQuadHelper<Kind>::clearStates()
{
    std::memset(states, 0, sizeof(states));
}

template struct BiQuadHelper<0>;
template struct BiQuadHelper<1>;

ZeqFilterHelper::ZeqFilterHelper(int channels)
{
    const int n = std::clamp(channels, 0, BiQuadHelper<1>::kMaxChannels);
    lowPass.channels = n;
    highPass.channels = n;
    // Builds the table now, so that a later setCutoff does not pay for its first use.
    bipolarCutoffTable();
}

void ZeqFilterHelper::setCutoff(float x)
{
    x = clampControl(x);
    const float hz = std::clamp(bipolarCutoffAt(x), 0.001f, 0.999f) * kCutoffScale;
    if (x > 0.0f)
    {
        // control still holds the old value here. States are cleared only on entering this side,
        // so a sweep within it keeps its history. Going from -0.2 to 0.5 clears the high pass and
        // sets it to 0.01875 * 22050, about 413 Hz.
        if (!(control > 0.0f))
            highPass.clearStates();
        highPass.cutoff = hz;
        highPass.updateCoefficients();
    }
    else if (x < 0.0f)
    {
        if (!(control < 0.0f))
            lowPass.clearStates();
        lowPass.cutoff = hz;
        lowPass.updateCoefficients();
    }
    control = x;
}

void ZeqFilterHelper::requestCutoff(float x) noexcept
{
    requested = clampControl(x);
}

void ZeqFilterHelper::setResonance(float r)
{
    resonance = r;
    if (control > 0.0f)
    {
        highPass.resonance = r;
        highPass.updateCoefficients();
    }
    else if (control < 0.0f)
    {
        lowPass.resonance = r;
        lowPass.updateCoefficients();
    }
}

void ZeqFilterHelper::setSampleRate(float rate)
{
    lowPass.sampleRate = rate;
    highPass.sampleRate = rate;
    // setCutoff writes at least 0.001 * 22050 = 22.05 Hz, so a cutoff of 0 does not come from it
    // and such a section is left uncomputed.
    if (lowPass.cutoff != 0.0f)
        lowPass.updateCoefficients();
    if (highPass.cutoff != 0.0f)
        highPass.updateCoefficients();
}

void ZeqFilterHelper::reset()
{
    lowPass.clearStates();
    highPass.clearStates();
}

ZeqFilterHelper2::ZeqFilterHelper2()
{
    bipolarCutoffTable();
}

void ZeqFilterHelper2::prepare(int channelCount, float rate)
{
    channels = std::clamp(channelCount, 0, kMaxChannels);
    sampleRate = rate;
    // With no fade running, these two make the next process call compute its coefficients directly
    // instead of fading to them.
    dirty = true;
    firstBlock = true;
    reset();
}

void ZeqFilterHelper2::reset()
{
    for (int i = 0; i < channels; ++i)
        sections[i].reset();
}

void ZeqFilterHelper2::setMappingMode(int mode)
{
    wantedMode = mode;
}

void ZeqFilterHelper2::setCutoff(float x)
{
    wantedControl = clampControl(x);
}

void ZeqFilterHelper2::setResonance(float r)
{
    wantedResonance = r;
}

namespace
{
void mapSettings(double x, int mappingMode, double resonance, double& frequency, double& q)
{
    if (mappingMode == 2)
    {
        const double t = bipolarCutoffAt(static_cast<float>(x));
        // A control just below 0, such as -0.001, truncates to entry 400, whose value is 0. The
        // special case opens the low pass to about 22028 Hz there; the clamp alone would close it
        // to 22 Hz.
        const double factor = (x < 0.0 && !(t > 0.0)) ? 0.999 : std::clamp(t, 0.001, 0.999);
        frequency = factor * kCutoffScale;
        q = 24.0 * resonance + 1.0;
    }
    else if (mappingMode == 1)
    {
        const double g = x >= 0.0 ? 0.995 * x * x + 0.005 : 0.3 * std::pow(x + 1.0, 4.0);
        frequency = std::clamp(g, 0.001, 0.999) * kCutoffScale;
        q = 24.0 * resonance + 1.0;
    }
    else
    {
        // Each side sweeps the whole range: -1 and 0 give 20 Hz, 0.5 gives about 664 Hz, 1 gives
        // 22050 Hz, and just below 0 comes close to 22050 Hz. A resonance of 0 to 1 gives a q of
        // 0.717 to 12.
        const double y = x >= 0.0 ? x : x + 1.0;
        frequency = 20.0 * std::pow(1102.5, y);
        q = 11.283 * resonance + 0.717;
    }
}
} // namespace

void ZeqFilterHelper2::mapControl(double& frequency, double& q) const
{
    mapSettings(wantedControl.load(), wantedMode, wantedResonance.load(), frequency, q);
}

void ZeqFilterHelper2::takeSettings() noexcept
{
    const int mode = wantedMode;
    const float x = wantedControl;
    const float r = wantedResonance;
    if (mode == mappingMode && x == control && r == resonance)
        return;
    mappingMode = mode;
    control = x;
    resonance = r;
    dirty = true;
}

void ZeqFilterHelper2::recompute()
{
    if (channels == 0 || sampleRate == 0.0f || !dirty)
        return;
    double frequency = 0.0, q = 1.0;
    mapSettings(control, mappingMode, resonance, frequency, q);
    const double f = std::min(frequency / sampleRate, kHighestFraction);
    BiquadCoeffs coeffs;
    if (control > 0.001f)
        coeffs = BiquadCoeffs::makeHighPass(f, q);
    else if (control < -0.001f)
        coeffs = BiquadCoeffs::makeLowPass(f, q);
    for (int i = 0; i < channels; ++i)
        sections[i].setCoefficients(coeffs);
    // Records the control the sections now run with; process compares it with the next one to
    // choose between a direct change and a fade.
    lastControl = control;
    dirty = false;
}

void ZeqFilterHelper2::filterChunk(float* const* buffers, int count, std::uint32_t offset, std::uint32_t n)
{
    for (int c = 0; c < count; ++c)
        sections[c].process(buffers[c] + offset, n);
}

void ZeqFilterHelper2::process(float* const* buffers, std::uint32_t count, int available)
{
    const int active = std::min(channels, available);
    if (active <= 0)
        return;
    takeSettings();
    std::uint32_t position = 0;
    while (position < count)
    {
        if (dirty && fadeState == 0 && sampleRate != 0.0f)
        {
            // A move within one side, such as 0.5 to 0.7, changes the coefficients directly.
            // Leaving a side (0.5 to -0.3) or leaving the centre (0 to 0.5) starts a fade first.
            // While a fade runs this block is skipped and dirty stays set.
            const float p = lastControl;
            const float x = control;
            if (firstBlock)
                recompute();
            else if ((p > 0.001f && x <= 0.001f) || (p < -0.001f && x >= -0.001f))
            {
                fadeState = 1;
                fadeLeft = kFadeLength;
            }
            else if (std::fabs(p) > 0.001f)
                recompute();
            else if (std::fabs(x) > 0.001f)
            {
                fadeState = 1;
                fadeLeft = kFadeLength;
            }
            else
                recompute();
        }

        if (fadeState == 0)
        {
            filterChunk(buffers, active, position, count - position);
            position = count;
            firstBlock = false;
            break;
        }

        // Stops at the end of the fade, so n never exceeds kFadeLength and the copy fits into dry.
        const std::uint32_t n = std::min(count - position, static_cast<std::uint32_t>(fadeLeft));
        const int left = fadeLeft;
        float dry[kFadeLength];
        for (int c = 0; c < active; ++c)
        {
            float* buffer = buffers[c] + position;
            std::memcpy(dry, buffer, n * sizeof(float));
            sections[c].process(buffer, n);
            for (std::uint32_t j = 0; j < n; ++j)
            {
                // e is the progress through the fade and carries on across calls, because fadeLeft
                // is kept: with a quarter already done it starts at 0.25. State 1 moves from
                // filtered to dry, state 2 from dry to filtered.
                const float e = static_cast<float>(static_cast<int>(j) - left + kFadeLength) / kFadeLength;
                buffer[j] = fadeState == 1 ? (1.0f - e) * buffer[j] + e * dry[j]
                                           : (1.0f - e) * dry[j] + e * buffer[j];
            }
        }
        fadeLeft -= static_cast<int>(n);
        position += n;
        if (fadeLeft == 0)
        {
            if (fadeState == 1)
            {
                // The output has reached the dry signal, so the histories can be cleared and the
                // coefficients swapped without a jump. recompute uses the newest control taken
                // over, even if it changed during the fade-out.
                reset();
                recompute();
                fadeState = 2;
                fadeLeft = kFadeLength;
            }
            else
                fadeState = 0;
        }
        firstBlock = false;
    }
}

} // namespace zeq
