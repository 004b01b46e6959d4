/*
 * Shapes a signal the way a tape playback head does, by running it through four filters in series.
 * TapePlaybackHead passes the sample rate and speed to all four, since each filter keeps its own
 * copy, and every parameter setter recomputes coefficients at once from the stored values. The
 * rate starts at 0, so setSampleRate has to run before the coefficients mean anything. Spacing and
 * track width share the fifth-order section, thickness is a first-order filter, and azimuth
 * averages over a ring of past samples. tapeHeadResponseDb works from closed formulas and never
 * touches the filters.
 */
#include "engine/tape/TapePlaybackHead.h"

#include "utils/vector/DspMath.h"

#include <cmath>

namespace zeq
{

namespace
{
// Coefficients of (1 - z^-1)^k (1 + z^-1)^(5 - k), k = 0..5.
constexpr double bilinearBasis[6][6] = {
    {1, 5, 10, 10, 5, 1},  {1, 3, 2, -2, -3, -1}, {1, 1, -2, -2, 1, 1},
    {1, -1, -2, 2, 1, -1}, {1, -3, 2, 2, -3, 1},  {1, -5, 10, -10, 5, -1},
};
} // namespace

// Replacing s by 2 fs (1 - z^-1) / (1 + z^-1) and multiplying through by (1 + z^-1)^5 turns the
// term of power k into row k of bilinearBasis, so each polynomial becomes a weighted sum of rows.
// The history in x1 and y1 is left alone, which lets coefficients change while audio runs.
void FifthOrderSection::setFromScaledAnalog(const double numerator[6], const double denominator[6]) noexcept
{
    double num[6] = {};
    double den[6] = {};
    for (int k = 0; k < 6; ++k)
        for (int j = 0; j < 6; ++j)
        {
            num[j] += numerator[k] * bilinearBasis[k][j];
            den[j] += denominator[k] * bilinearBasis[k][j];
        }
    // Column 0 of the basis is all ones, so a0 is the sum of the six denominator values; it must
    // not be 0.
    const double a0 = den[0];
    for (int j = 0; j < 6; ++j)
        b[j] = num[j] / a0;
    for (int j = 1; j < 6; ++j)
        a[j - 1] = den[j] / a0;
}

void SpacingLossFilter::setSampleRate(double fs) noexcept
{
    sampleRate = fs;
    section.clear();
    computeCoefficients();
}

void SpacingLossFilter::setSpeed(double v) noexcept
{
    speed = v;
    computeCoefficients();
}

void SpacingLossFilter::setSpacing(double value) noexcept
{
    spacing = value;
    computeCoefficients();
}

void SpacingLossFilter::computeCoefficients() noexcept
{
    const double bw = speed / spacing;
    const double fs = sampleRate;
    const double fs2 = fs * fs;
    const double fs3 = fs2 * fs;
    const double fs4 = fs3 * fs;
    const double fs5 = fs4 * fs;
    const double b2 = bw * bw;
    const double b3 = b2 * bw;
    const double b4 = b3 * bw;
    const double b5 = b4 * bw;
    // 32 fs^5 is (2 fs)^5, the scaled form of a plain s^5. With only a constant term in the
    // numerator, the gain at 0 Hz is 32.166 / 31.914, about 1.008.
    const double den[6] = {31.9140096763945 * b5,       243.102241453489 * fs * b4,
                           481.742972937271 * fs2 * b3, 423.373060472482 * fs3 * b2,
                           181.261898561829 * fs4 * bw, 32.0 * fs5};
    const double num[6] = {32.1662982638662 * b5, 0, 0, 0, 0, 0};
    section.setFromScaledAnalog(num, den);
}

void TrackWidthFilter::setSampleRate(double fs) noexcept
{
    sampleRate = fs;
    section.clear();
    computeCoefficients();
}

void TrackWidthFilter::setSpeed(double v) noexcept
{
    speed = v;
    computeCoefficients();
}

void TrackWidthFilter::setWidth(double value) noexcept
{
    width = value;
    computeCoefficients();
}

void TrackWidthFilter::setWidthRatio(double value) noexcept
{
    widthRatio = value;
    computeCoefficients();
}

void TrackWidthFilter::computeCoefficients() noexcept
{
    const double excess = widthRatio - 1.0;
    // The finite check also catches an excess or width so small that the quotient overflows, which
    // would put NaN into the section.
    if (excess == 0.0 || !std::isfinite(speed / (excess * width)))
    {
        // A head exactly as wide as the track adds nothing (the limit of the formula).
        for (double& v : section.b)
            v = 0.0;
        for (double& v : section.a)
            v = 0.0;
        section.b[0] = 1.0;
        return;
    }
    const double c = speed / (excess * width);
    const double fs = sampleRate;
    const double fs2 = fs * fs;
    const double fs3 = fs2 * fs;
    const double fs4 = fs3 * fs;
    const double fs5 = fs4 * fs;
    const double c2 = c * c;
    const double c3 = c2 * c;
    const double c4 = c3 * c;
    const double c5 = c4 * c;
    const double den[6] = {88.2679631465173 * c5,       1424.90719118367 * fs * c4,
                           4418.21832342369 * fs2 * c3, 3725.3818246161 * fs3 * c2,
                           802.199190767735 * fs4 * c,  32.0 * fs5};
    const double added[6] = {87.2832402693088 * c5,      1173.38133048427 * fs * c4,
                             2309.2404553055 * fs2 * c3, 815.668158774195 * fs3 * c2,
                             51.9558774860686 * fs4 * c, 0.0};
    // Adding to the denominator makes the response 1 + excess * added / den. A ratio of 1.82 gives
    // 1 + 0.82 * 87.283 / 88.268, about 1.81, at 0 Hz; added[5] is 0, so the gain falls back to 1
    // at half the sample rate.
    double num[6];
    for (int k = 0; k < 6; ++k)
        num[k] = den[k] + excess * added[k];
    section.setFromScaledAnalog(num, den);
}

void ThicknessLossFilter::setSampleRate(double fs) noexcept
{
    sampleRate = fs;
    reset();
    computeCoefficients();
}

void ThicknessLossFilter::setSpeed(double v) noexcept
{
    speed = v;
    computeCoefficients();
}

void ThicknessLossFilter::setThickness(double value) noexcept
{
    thickness = value;
    computeCoefficients();
}

void ThicknessLossFilter::computeCoefficients() noexcept
{
    // Bilinear transform of r / (s + c). With speed 0.38, thickness 5e-6 and 48 kHz, r is 76000,
    // b0 about 0.417 and a1 about -0.053, a gain of 0.88 at 0 Hz.
    const double r = speed / thickness;
    const double c = 1.13639266981092 * r;
    const double twoFs = 2.0 * sampleRate;
    b0 = r / (twoFs + c);
    b1 = b0;
    a1 = (c - twoFs) / (twoFs + c);
}

void AzimuthLossFilter::setSampleRate(double fs) noexcept
{
    sampleRate = fs;
    clearSmallStates();
    computeCoefficients();
}

void AzimuthLossFilter::setSpeed(double v) noexcept
{
    speed = v;
    computeCoefficients();
}

void AzimuthLossFilter::setAzimuth(double value) noexcept
{
    azimuth = value;
    computeCoefficients();
}

void AzimuthLossFilter::reset() noexcept
{
    clearSmallStates();
    for (double& v : ring)
        v = 0.0;
    writeCounter = 0;
}

void AzimuthLossFilter::computeCoefficients() noexcept
{
    // An average over L samples responds as sin(pi f L / fs) / (pi f L / fs). The factor 1/pi
    // turns that argument into f * azimuth / speed, the phi of tapeHeadResponseDb.
    double L = (azimuth / speed) * sampleRate * 0.3183098861837907;
    // Written as a negation so that NaN also ends up as 1.
    if (!(L >= 1.0))
        L = 1.0;
    // Longer averages would wrap the ring (rates above 192 kHz at the slowest speed).
    if (L > maxLength)
        L = maxLength;
    length = L;
    // L = 4.25 gives 0.235, -0.176 and -0.059: the new sample enters, and the samples 4 and 5 back
    // leave in shares of 0.75 and 0.25. The three sum to 0, so the running sum neither gains nor
    // loses on a steady input.
    const double f = L - std::floor(L);
    c0 = 1.0 / L;
    c1 = (f - 1.0) / L;
    c2 = -f / L;
    // Slightly under 1, so rounding errors and leftovers from a change of length fade over some
    // 10000 samples instead of staying in the sum.
    a1 = -0.9999;
    a2 = 0.0;
}

double AzimuthLossFilter::process(double x) noexcept
{
    const auto whole = static_cast<std::uint64_t>(length);
    // Both reads come before the write: at length 611 the older one falls on the very slot that x
    // is about to overwrite. Adding 611 or 612 keeps the index from going below 0 while the
    // counter is still small.
    delayedMore = ring[(writeCounter - whole + 611) % ringSize];
    delayed = ring[(writeCounter - whole + 612) % ringSize];
    ring[writeCounter % ringSize] = x;
    ++writeCounter;
    input = x;
    const double y = c0 * x + c1 * delayed + c2 * delayedMore - a1 * y1 - a2 * y2;
    y2 = y1;
    y1 = y;
    return y;
}

void TapePlaybackHead::setSampleRate(double fs) noexcept
{
    spacingSection.setSampleRate(fs);
    thicknessSection.setSampleRate(fs);
    azimuthSection.setSampleRate(fs);
    trackWidthSection.setSampleRate(fs);
    // The azimuth filter's setSampleRate leaves its ring filled; this reset empties it.
    reset();
}

void TapePlaybackHead::reset() noexcept
{
    spacingSection.reset();
    thicknessSection.reset();
    azimuthSection.reset();
    trackWidthSection.reset();
}

// getSpeed reads the spacing filter's copy alone, so the four speeds must be changed together.
void TapePlaybackHead::setSpeed(double v) noexcept
{
    spacingSection.setSpeed(v);
    thicknessSection.setSpeed(v);
    azimuthSection.setSpeed(v);
    trackWidthSection.setSpeed(v);
}

// process skips the filters while disabled, so their history goes stale; clearing it keeps old
// signal from sounding on return.
void TapePlaybackHead::setEnabled(bool on) noexcept
{
    enabled = on;
    reset();
}

float tapeHeadResponseDb(float frequency, float speed, float spacing, float thickness, float azimuth,
                         float widthRatio) noexcept
{
    const float k =
        static_cast<float>(6.283185307179586 * static_cast<double>(frequency) / static_cast<double>(speed));
    const float S = std::exp(-k * spacing);
    const float kt = k * thickness;
    const float T = (1.0f - std::exp(-kt)) / kt;
    const double phi = static_cast<double>(k) * static_cast<double>(azimuth) * 0.15915494309189535;
    const float A = static_cast<float>(std::sin(phi) / phi);
    // As k nears 0 this tends to widthRatio. The width is fixed at 0.0005 here, the default of
    // TrackWidthFilter.
    const float W = 1.0f + (1.0f - std::exp(-0.0005f * (widthRatio - 1.0f) * k)) * (1999.9998779296875f / k);
    return gainToDb(std::fabs(W * A * T * S));
}

} // namespace zeq
