/*
 * Fills a mono buffer with one kind of noise or chaotic signal: render() picks the routine by
 * type, and an unmatched type gets band-filtered white noise. Setters store the controls and turn
 * them into steps and filter inputs, while reset() seeds the running state that routines carry
 * from block to block. Randomness comes from draw(), signed and at most 0.5 in size, and from
 * nextFloat(), which runs from 0 to 1. Several types share countdown, last and the map values, so
 * a change of type needs a reset(). Type, sample rate and value must be set before reset(), which
 * reads them.
 */
#include "engine/oscillators/synthesis/NoiseGenerator.h"

#include <algorithm>
#include <cmath>

namespace zeq
{

namespace
{

// Must match the 16.0f in both step divisors of setSampleRate(); changing only one would change
// the speed of the chaotic types.
constexpr int eulerSteps = 16;

// Each rejection loop below redraws until its sum stays inside its bounds; with white values
// of at most 0.5 a few draws always do, and this many keep a stuck generator from hanging.
constexpr int maxRedraws = 64;

// The Lorenz system's 16 Euler steps per value stay bounded up to a step of about 0.02 and
// diverge from about 0.03 on; its frequency is held so that the step stays below that (the
// whole keyboard at any usual rate plays unchanged).
constexpr float lorenzFrequencyLimit = 0.3f; // x fs

// A chaotic state that left its attractor (it cannot at the held steps) starts over.
constexpr float chaosBound = 1.0e4f;

// Written as a negated "all inside" test because comparisons with NaN are false: a NaN coordinate
// therefore counts as outside and triggers the restart.
bool outside(float x, float y, float z) noexcept
{
    return !(std::fabs(x) < chaosBound && std::fabs(y) < chaosBound && std::fabs(z) < chaosBound);
}

} // namespace

// Band-pass whose gain at the centre equals q, so narrower bands peak higher. Setters only store
// frequency, sampleRate and q; the section keeps its old coefficients until this runs. With the
// frequency at a quarter of the rate and q = 1, alpha is 0.5, h is 2/3, and b0 and a2 are both
// 1/3.
void NoiseGenerator::BandFilter::design()
{
    const double rateHz = sampleRate > 0.0f ? static_cast<double>(sampleRate) : 44100.0;
    const double w = 6.283185307179586 * std::min(static_cast<double>(frequency) / rateHz, 0.5);
    const double s = std::sin(w);
    const double alpha = s * 0.5 / q;
    const double h = 1.0 / (1.0 + alpha);
    // Rounds each coefficient to float precision although the section takes doubles.
    const auto single = [](double v)
    {
        return static_cast<double>(static_cast<float>(v));
    };
    BiquadCoeffs c;
    c.b0 = single(s * 0.5 * h);
    c.b1 = 0.0;
    c.b2 = single(-s * 0.5 * h);
    c.a1 = single(-2.0 * std::cos(w) * h);
    c.a2 = single((1.0 - alpha) * h);
    section.setCoefficients(c);
}

// Both words must not be zero, since draw() would then return 0 forever.
void NoiseGenerator::reset(std::int32_t firstWord, std::int32_t secondWord, float a, float b, float c,
                           std::uint32_t seed)
{
    last = 0.0f;
    w0 = firstWord;
    w1 = secondWord;
    brownSum = 0.0f;
    for (float& row : pinkRows)
        row = 0.0f;
    pinkSum = 0.0f;
    pinkCount = 1;
    updateRates();
    held = 0.0f;
    // Zero makes the first rendered sample an event for the types that count down.
    countdown = 0.0f;
    // The start depends on type. The logistic map starts near 0.5 because 0 and 1 would both lead
    // to a constant 0.
    mapValue = type == Crackle ? 0.3f : type == Logistic ? 0.5f + 0.05f * a : 0.0f;
    mapPrevious = 0.3f * a;
    lorenzX = a;
    lorenzY = b;
    lorenzZ = c;
    rosslerX = a;
    rosslerY = b;
    rosslerZ = c;
    random.seed(seed);
}

// Leaves period and rate alone; updateRates() or reset() must follow for them to use the new rate.
void NoiseGenerator::setSampleRate(float fs)
{
    sampleRate = fs;
    band.sampleRate = fs;
    lorenzStepDivisor = 16.0f * fs;
    rosslerStepDivisor = 16.0f * fs;
    // The limit only lowers the stored frequency, so after a rise in sample rate setFrequency()
    // has to supply the wanted one again.
    lorenzFreq = std::min(lorenzFreq, lorenzFrequencyLimit * fs);
    lorenzStep = lorenzFreq / lorenzStepDivisor;
    rosslerStep = rosslerFreq * 2.91f / rosslerStepDivisor;
}

void NoiseGenerator::setValue(float v)
{
    value = v;
}

void NoiseGenerator::setFrequency(float f)
{
    band.frequency = f;
    lorenzFreq = std::min(f, lorenzFrequencyLimit * sampleRate);
    lorenzStep = lorenzFreq / lorenzStepDivisor;
    // Caps the Rossler step at 0.184375 * 2.91 / 16, about 0.0335.
    const float g = std::min(sampleRate * 0.184375f, f);
    rosslerFreq = g;
    rosslerStep = g * 2.91f / rosslerStepDivisor;
}

void NoiseGenerator::updateRates()
{
    const float fs = sampleRate > 0.0f ? sampleRate : 44100.0f;
    // Maps value 0..1 exponentially to 20..20000 redraws a second, in whole samples: at 44100 Hz,
    // 0 gives 2205 samples and 1 gives 2.
    period = std::max(1.0f, std::floor(fs / std::exp(value * 6.9077549f + 2.9957323f) + 0.5f));
    // Mean events per sample, from 1 a second at value 0 to about 20000 at value 1.
    rate = std::exp(value * 9.9034872f) / fs;
}

void NoiseGenerator::updateBandwidth()
{
    // Converts a bandwidth in octaves to q: value 0 is one octave (q about 1.41), value 1 is 1/64
    // octave (about 92). The value must stay below about 1.016, where the divisor reaches zero.
    band.q = 0.5 / std::sinh((1.0 - static_cast<double>(value) * 0.984375) * 0.6931471805599453 / 2.0);
}

float NoiseGenerator::draw() noexcept
{
    const auto x = static_cast<float>(static_cast<double>(w1) * (1.0 / 4294967296.0));
    // Unsigned arithmetic lets the words wrap without signed overflow. The new w0 feeds w1, so the
    // order matters.
    w0 = static_cast<std::int32_t>(static_cast<std::uint32_t>(w0) ^ static_cast<std::uint32_t>(w1));
    w1 = static_cast<std::int32_t>(static_cast<std::uint32_t>(w0) + static_cast<std::uint32_t>(w1));
    return x;
}

float NoiseGenerator::nextFloat() noexcept
{
    // Separate statements fix which draw supplies the upper 15 bits of the 30-bit fraction.
    const auto high = static_cast<std::uint32_t>(random.next());
    const auto low = static_cast<std::uint32_t>(random.next());
    return static_cast<float>(static_cast<double>((high << 15) | low) * (1.0 / 1073741824.0));
}

float NoiseGenerator::pink() noexcept
{
    // The lowest set bit of the counter, capped at 4, picks the one row to replace: count 12
    // (binary 1100) picks row 2. Low rows change often and high rows rarely, which gives the
    // falling spectrum.
    std::uint32_t j = 0;
    while (j < 4 && (pinkCount & (1u << j)) == 0)
        ++j;
    const float old = pinkRows[j];
    float s = pinkSum;
    for (int tries = 0; tries < maxRedraws; ++tries)
    {
        const float x = draw();
        pinkRows[j] = x;
        // Swapping the old row for the new one keeps the sum current without adding up all rows.
        s = pinkSum + (x - old);
        if (s >= -8.0f && s <= 8.0f)
            break;
    }
    pinkSum = std::clamp(s, -8.0f, 8.0f);
    ++pinkCount;
    return (draw() + pinkSum) * 0.25f;
}

// ----- the types ---------------------------------------------------------------------------------------

void NoiseGenerator::renderBand(float* out, std::uint32_t frames)
{
    for (std::uint32_t i = 0; i < frames; ++i)
        out[i] = draw();
    band.section.process(out, frames);
}

void NoiseGenerator::renderSampleAndHold(float* out, std::uint32_t frames)
{
    for (std::uint32_t i = 0; i < frames; ++i)
    {
        if (countdown <= 0.0f)
        {
            // Adding instead of assigning keeps the remainder from the last count.
            countdown += period;
            held = draw();
        }
        out[i] = held;
        countdown -= 1.0f;
    }
}

void NoiseGenerator::renderStatic(float* out, std::uint32_t frames, bool exponential)
{
    for (std::uint32_t i = 0; i < frames; ++i)
    {
        if (countdown <= 0.0f)
        {
            float u = nextFloat();
            float interval;
            if (exponential)
            {
                // A draw of exactly 0 would wait forever: it is held at half the smallest step.
                u = std::max(u, 0.5f / 1073741824.0f);
                // Both formulas average 1 / rate samples. Here gaps are exponentially distributed,
                // at most about 21.5 / rate; the other branch spreads them evenly up to 2 / rate.
                interval = -std::log(u) / rate;
            }
            else
                interval = 2.0f * u / rate;
            // Fractions carry over, so timing doesn't drift: a countdown of -0.3 plus an interval
            // of 2.5 puts the next impulse three samples later.
            countdown += std::max(interval, 1.0f);
            out[i] = draw();
        }
        else
            out[i] = 0.0f;
        countdown -= 1.0f;
    }
}

void NoiseGenerator::renderViolet(float* out, std::uint32_t frames)
{
    for (std::uint32_t i = 0; i < frames; ++i)
    {
        const float x = draw();
        // Differencing white noise tilts it towards high frequencies and can reach 1 in size,
        // twice a single draw.
        out[i] = x - last;
        last = x;
    }
}

void NoiseGenerator::renderBlue(float* out, std::uint32_t frames)
{
    for (std::uint32_t i = 0; i < frames; ++i)
    {
        const float p = pink();
        out[i] = p - last;
        last = p;
    }
}

void NoiseGenerator::renderWhite(float* out, std::uint32_t frames)
{
    for (std::uint32_t i = 0; i < frames; ++i)
        out[i] = draw();
}

void NoiseGenerator::renderPink(float* out, std::uint32_t frames)
{
    for (std::uint32_t i = 0; i < frames; ++i)
        out[i] = pink();
}

void NoiseGenerator::renderBrown(float* out, std::uint32_t frames)
{
    for (std::uint32_t i = 0; i < frames; ++i)
    {
        float s = brownSum;
        for (int tries = 0; tries < maxRedraws; ++tries)
        {
            // A step past the bounds is drawn again: from 15.9, a draw of 0.3 is refused. The
            // clamp covers running out of tries.
            s = brownSum + draw();
            if (s >= -16.0f && s <= 16.0f)
                break;
        }
        brownSum = std::clamp(s, -16.0f, 16.0f);
        out[i] = brownSum * 0.0625f;
    }
}

void NoiseGenerator::renderLorenz(float* out, std::uint32_t frames)
{
    const float dt = lorenzStep;
    for (std::uint32_t i = 0; i < frames; ++i)
    {
        float x = lorenzX, y = lorenzY, z = lorenzZ;
        float dx = 0.0f, dy = 0.0f, dz = 0.0f;
        for (int k = 0; k < eulerSteps; ++k)
        {
            // All three slopes are taken from the old point before any coordinate moves.
            dx = sigma * (y - x);
            dy = x * (rho - z) - y;
            dz = x * y - beta * z;
            x += dt * dx;
            y += dt * dy;
            z += dt * dz;
        }
        if (outside(x, y, z))
        {
            // Restarts away from the origin, where every Lorenz slope is zero and the output would
            // stay silent.
            x = y = z = 1.0f;
            dx = dy = dz = 0.0f;
        }
        lorenzX = x;
        lorenzY = y;
        lorenzZ = z;
        lorenzDerivatives[0] = dx;
        lorenzDerivatives[1] = dy;
        lorenzDerivatives[2] = dz;
        out[i] = lorenzX * 0.05107f;
    }
}

void NoiseGenerator::renderRossler(float* out, std::uint32_t frames)
{
    const float dt = rosslerStep;
    for (std::uint32_t i = 0; i < frames; ++i)
    {
        float x = rosslerX, y = rosslerY, z = rosslerZ;
        float dx = 0.0f, dy = 0.0f, dz = 0.0f;
        for (int k = 0; k < eulerSteps; ++k)
        {
            dx = -(y + z);
            dy = x + rosslerA * y;
            dz = rosslerB + z * (x - rosslerC);
            x += dt * dx;
            y += dt * dy;
            z += dt * dz;
        }
        // Checked once per output value, after all substeps, so a runaway state is never stored or
        // heard.
        if (outside(x, y, z))
        {
            x = y = z = 1.0f;
            dx = dy = dz = 0.0f;
        }
        rosslerX = x;
        rosslerY = y;
        rosslerZ = z;
        rosslerDerivatives[0] = dx;
        rosslerDerivatives[1] = dy;
        rosslerDerivatives[2] = dz;
        out[i] = rosslerX * 0.05757f;
    }
}

void NoiseGenerator::renderCrackle(float* out, std::uint32_t frames)
{
    const float p = 2.0f * (1.0f - 0.75f * value);
    for (std::uint32_t i = 0; i < frames; ++i)
    {
        // The factor p runs from 2 at value 0 down to 0.5 at value 1. With p = 2, a current value
        // of 0.3 and a previous one of 0, y is 0.55 and the output 0.05.
        const float y = std::fabs(p * mapValue - mapPrevious - 0.05f);
        out[i] = y - 0.5f;
        mapPrevious = mapValue;
        mapValue = y;
    }
}

void NoiseGenerator::renderLogistic(float* out, std::uint32_t frames)
{
    const float r = 3.0f + value;
    // One step of the map per period of the note; a note of no frequency steps once a second.
    const float interval = band.frequency > 0.0f ? sampleRate / band.frequency : sampleRate;
    for (std::uint32_t i = 0; i < frames; ++i)
    {
        if (countdown <= 0.0f)
        {
            countdown += interval;
            // For r up to 4, a value within 0..1 stays there; r = 3 takes 0.5 to 0.75. The output
            // is therefore not centred on zero.
            mapValue = r * mapValue * (1.0f - mapValue);
        }
        out[i] = mapValue;
        countdown -= 1.0f;
    }
}

void NoiseGenerator::renderDust(float* out, std::uint32_t frames)
{
    // The floor prevents a division by zero below and leaves about one impulse in 10000 samples at
    // value 0.
    const float m = std::max(value * value, 0.0001f);
    for (std::uint32_t i = 0; i < frames; ++i)
    {
        const float u = nextFloat();
        // One draw decides both whether an impulse falls and its height: with m = 0.25, u = 0.0625
        // gives -0.5.
        out[i] = u < m ? 2.0f * u / m - 1.0f : 0.0f;
    }
}

void NoiseGenerator::renderVelvet(float* out, std::uint32_t frames)
{
    const float d = value * value;
    for (std::uint32_t i = 0; i < frames; ++i)
    {
        const float u = nextFloat();
        // The same draw also picks the sign: with d = 0.25, 0.2 gives 1 and 0.1 gives -1. At value
        // 0 nothing passes, so the output is silent.
        out[i] = u < d ? (u >= d * 0.5f ? 1.0f : -1.0f) : 0.0f;
    }
}

void NoiseGenerator::render(float* out, std::uint32_t frames)
{
    switch (type)
    {
    case SampleAndHold:
        renderSampleAndHold(out, frames);
        break;
    case StaticI:
        renderStatic(out, frames, false);
        break;
    case StaticII:
        renderStatic(out, frames, true);
        break;
    case Violet:
        renderViolet(out, frames);
        break;
    case Blue:
        renderBlue(out, frames);
        break;
    case White:
        renderWhite(out, frames);
        break;
    case Pink:
        renderPink(out, frames);
        break;
    case Brown:
        renderBrown(out, frames);
        break;
    case Lorenz:
        renderLorenz(out, frames);
        break;
    case Rossler:
        renderRossler(out, frames);
        break;
    case Crackle:
        renderCrackle(out, frames);
        break;
    case Logistic:
        renderLogistic(out, frames);
        break;
    case Dust:
        renderDust(out, frames);
        break;
    case Velvet:
        renderVelvet(out, frames);
        break;
    default:
        renderBand(out, frames);
        break;
    }
}

} // namespace zeq
