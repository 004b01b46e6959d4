/*
 * Derives one voice's partial frequencies and amplitudes through a chain of tables. update runs
 * the steps whose bits are set in dirty: base frequencies first, which the voice frequencies and
 * filter gains build on, and the product of all gains last. Changing a parameter alone recomputes
 * nothing; its bit has to be marked before update.
 */
#include "engine/oscillators/additive/PartialModel.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace zeq
{

namespace
{

constexpr double kHalfPi = 1.5707963267948966;
// ln 2 / 1200 in single precision: one cent as a relative step.
constexpr float kCent = 0.000577622675f;

} // namespace

float PartialModel::quantizedDissonance(float d) noexcept
{
    // nearbyint rounds ties to even in the default rounding mode.
    const float quarter = std::nearbyint(d * 4.0f) / 4.0f;
    const float sixth = std::nearbyint(d * 6.0f) / 6.0f;
    // 0.3 lies 0.05 from 0.25 and about 0.033 from 1/3, so it becomes 1/3.
    return std::fabs(quarter - d) < std::fabs(sixth - d) ? quarter : sixth;
}

void PartialModel::update() noexcept
{
    // Has to run first: it may mark Everything, and the tests below then see the added bits.
    if (dirty & BaseFrequencies)
        computeBaseFrequencies();
    if (dirty & VoiceFrequencies)
        computeVoiceFrequencies();
    if (dirty & SlopeGains)
        computeSlope();
    if (dirty & EvenOddGains)
        computeEvenOdd();
    if (dirty & CombGains)
        computeComb();
    if (dirty & ShiftGains)
        computeShift();
    if (dirty & FilterGains)
        computeFilter();
    if (dirty & Amplitudes)
        computeAmplitudes();
    dirty = 0;
}

void PartialModel::computeBaseFrequencies() noexcept
{
    const float d = quantizeDissonance ? quantizedDissonance(dissonance) : dissonance;
    const int oldCount = count;
    const int limit = std::clamp(maxHarmonics, 0, static_cast<int>(kPartials));
    const float shift = freqShift / sampleRate;
    count = 0;
    // A frequency of 0.5 is half the sample rate. With f0 = 0.125, dissonance 1 and no stretch or
    // shift, the partials are 0.125, 0.25 and 0.375; the next reaches 0.5, so count is 3.
    for (int i = 0; i < limit; ++i)
    {
        const float k = static_cast<float>(i);
        float m = f0;
        if (dissonance > 0.0f)
            m = f0 * (1.0f + k * d);
        if (stretch > 0.0f)
            m = m * std::sqrt(1.0f + (stretch * 0.001f) * k * k);
        if (freqShift > 0.0f)
            m = m + shift;
        // Also stops on a value that is no number.
        if (!(m < 0.5f))
            break;
        baseFreq[i] = m;
        count = i + 1;
    }
    // Partials that were never computed have no gains yet.
    if (count > oldCount)
        dirty |= Everything;
}

void PartialModel::computeVoiceFrequencies() noexcept
{
    const int voices = std::clamp(voiceCount, 1, static_cast<int>(kVoices));
    const float beat = beating / sampleRate;
    for (int v = 0; v < voices; ++v)
    {
        float s = 0.0f;
        float b = 0.0f;
        // Neighbouring voices lie one beat apart, besides the detuning: 4 Hz of beating puts two
        // voices at -2 and +2 Hz, three at -4, 0 and +4 Hz.
        if (voices == 2)
        {
            s = v == 0 ? -1.0f : 1.0f;
            b = s * beat * 0.5f;
        }
        else if (voices == 3)
        {
            s = static_cast<float>(v - 1);
            b = s * beat;
        }
        const float ratio = 1.0f + s * detune * kCent;
        for (int i = 0; i < count; ++i)
            voiceFreq[v][i] = voices == 1 ? baseFreq[i] : baseFreq[i] * ratio + b;
    }
}

void PartialModel::computeSlope() noexcept
{
    // All kPartials entries are filled, not just the first count, so the table stays valid when
    // count grows. Slope 0 gives partial n the gain 1/n.
    for (unsigned i = 0; i < kPartials; ++i)
        slopeGain[i] = slope == 1.0f ? 1.0f : std::pow(static_cast<float>(i + 1), slope - 1.0f);
}

void PartialModel::computeEvenOdd() noexcept
{
    for (unsigned i = 0; i < kPartials; ++i)
    {
        const bool odd = ((i + 1) & 1u) != 0;
        // An evenOdd of 0.3 leaves odd partials at 1 and lowers even ones to 0.7; -0.3 does the
        // reverse.
        evenOddGain[i] = std::min(odd ? 1.0f + evenOdd : 1.0f - evenOdd, 1.0f);
    }
}

void PartialModel::computeComb() noexcept
{
    for (unsigned i = 0; i < kPartials; ++i)
    {
        // At combFreq 1 a depth of 1 gives |cos(n * pi / 2)|, which removes odd partials; a depth
        // of -1 gives the sine and removes even ones.
        const double x = static_cast<double>(i + 1) * kHalfPi * combFreq;
        const double g = combDepth >= 0.0f ? 1.0 - combDepth + combDepth * std::cos(x)
                                           : 1.0 + combDepth - combDepth * std::sin(x);
        combGain[i] = static_cast<float>(std::fabs(g));
    }
}

void PartialModel::computeShift() noexcept
{
    std::fill(std::begin(shiftGain), std::end(shiftGain), 0.0f);
    const double r = std::exp2(static_cast<double>(harmShift) / 12.0);
    for (unsigned k = 1; k <= kPartials; ++k)
    {
        // Partial k lands at zero-based position p and is split between the two slots around it. A
        // harmShift of 7 gives r of about 1.498, so partial 1 adds 0.502 to slot 0 and 0.498 to
        // slot 1. A downward shift puts several partials on one slot, whose gain can then exceed
        // 1.
        const double p = k * r - 1.0;
        const double j = std::floor(p);
        // Comparing as doubles keeps a huge shift from overflowing an index.
        if (!(j >= 0.0 && j + 1.0 <= 255.0))
            continue;
        const auto at = static_cast<unsigned>(j);
        const auto w = static_cast<float>(p - j);
        shiftGain[at] += 1.0f - w;
        shiftGain[at + 1] += w;
    }
}

void PartialModel::computeFilter() noexcept
{
    // Doubles: a steep high-pass far above its cutoff would overflow single precision.
    const double c = static_cast<double>(cutoff) / sampleRate;
    const double n = filterOrder;
    const double e = std::sqrt(std::max(n / 2.0, 0.1));
    // Makes q the gain of types 3 to 5 at the cutoff: with g = 1, resonance is 2 + r = q^(-2/e),
    // and its inverse to the power e / 2 is q.
    const double r = std::pow(static_cast<double>(q), -2.0 / e) - 2.0;
    for (int i = 0; i < count; ++i)
    {
        const double g = baseFreq[i] / c;
        const double g2n = std::pow(g, 2.0 * n);
        const double g2e = std::pow(g, 2.0 * e);
        const double g4e = g2e * g2e;
        const double resonance = 1.0 + r * g2e + g4e;
        double gain = 0.0;
        switch (filterType)
        {
        case 0:
            gain = 1.0 / std::sqrt(g2n + 1.0);
            break;
        case 1:
            gain = std::pow(g, n / 2.0) / std::sqrt(g2n + 1.0);
            break;
        case 2:
            gain = std::pow(g, n) / std::sqrt(g2n + 1.0);
            break;
        case 3:
            gain = std::pow(1.0 / resonance, e / 2.0);
            break;
        case 4:
            gain = std::pow(g2e / resonance, e / 2.0);
            break;
        case 5:
            gain = std::pow(g4e / resonance, e / 2.0);
            break;
        default:
            gain = 0.0;
            break;
        }
        // Overflowing powers can give infinity over infinity, which is no number and would spread
        // into the amplitude product.
        filterGain[i] = std::isfinite(gain) ? static_cast<float>(gain) : 0.0f;
    }
}

void PartialModel::computeAmplitudes() noexcept
{
    for (int i = 0; i < count; ++i)
        amplitude[i] = filterGain[i] * combGain[i] * shiftGain[i] * evenOddGain[i] * slopeGain[i];
    // Overrides the product, whatever the gains are. Entries at or past count keep the values of
    // earlier updates.
    if (safeBass && count > 0)
        amplitude[0] = 1.0f;
}

} // namespace zeq
