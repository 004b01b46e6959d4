/*
 * Smears a signal by running it in place through a chain of equal all-pass sections, each fed with
 * the output of the one before. All sections share one coefficient pair, and reset clears their
 * output histories while leaving the coefficients.
 */
#include "engine/effects/delay/TavrickDispersion.h"

namespace zeq
{

std::pair<double, double> TavrickDispersion::coefficients(double centre, double spreadMs, double sampleRate) noexcept
{
    // The spread in samples shared among 32 sections, plus 2: 20 ms at 48000 Hz is 960 samples, so
    // 30 + 2 = 32.
    const double width = spreadMs * sampleRate * 3.125e-05 + 2.0;
    return twoPoleResonatorCoefficients(centre, width);
}

void TavrickDispersion::setCoefficients(double a, double b) noexcept
{
    count = sectionCount;
    for (AllpassFilter2& s : sections)
        s.setCoefficients(static_cast<float>(a), static_cast<float>(b));
}

void TavrickDispersion::process(float* buffer, std::uint32_t n) noexcept
{
    count = sectionCount;
    for (AllpassFilter2& s : sections)
        s.processBlock(buffer, n);
}

void TavrickDispersion::reset() noexcept
{
    for (AllpassFilter2& s : sections)
    {
        s.y1 = 0.0f;
        s.y2 = 0.0f;
    }
}

} // namespace zeq
