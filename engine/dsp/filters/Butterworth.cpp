/*
 * Designs Butterworth filters in two forms and runs the first as a chain of sections. The
 * cascade's design places the poles of any order on the unit circle and transforms them pair by
 * pair; its results go to setCoefficients after setOrder has made the sections, and process then
 * filters in place. The separate second-order design moves two prototype poles to the wanted band,
 * maps them to the z-plane and expands them into one recursion with a gain correction, from which
 * the two tap functions read. Both hold their frequencies within the design limits first.
 */
#include "engine/dsp/filters/Butterworth.h"

#include "engine/dsp/filters/Complex.h"
#include "engine/dsp/filters/DesignLimits.h"

#include <algorithm>
#include <cmath>
#include <complex>

namespace zeq
{

namespace
{

constexpr double kPi = 3.141592653589793;
// A cutoff of exactly 0 would put the poles on the unit circle at DC.
constexpr double lowestCutoff = 1e-6;

using cd = std::complex<double>;

cd toStd(Complex z)
{
    return {z.re, z.im};
}

Complex fromStd(cd z)
{
    return {z.real(), z.imag()};
}

// The product of (z - root) over the roots, coefficient k of z^k at index k, the top one 1.
void expand(const cd* roots, int count, Complex* out)
{
    // Room for 16 roots plus the leading coefficient; out needs count + 1 entries.
    cd c[17] = {};
    c[0] = 1.0;
    for (int r = 0; r < count; ++r)
    {
        // Multiplied in from the highest coefficient down.
        for (int i = r + 1; i > 0; --i)
            c[i] = c[i - 1] - roots[r] * c[i];
        // The constant term comes last because the step for index 1 still needs its old value.
        // Roots 1 and -1 go from {-1, 1} to {-1, 0, 1}.
        c[0] = -roots[r] * c[0];
    }
    for (int i = 0; i <= count; ++i)
        out[i] = fromStd(c[i]);
}

} // namespace

void BiquadCascade::setOrder(int order)
{
    // Order 4 gives 2 sections and order 5 gives 3. Order 0 still gives 1, as -1 / 2 truncates to
    // 0, while negative orders give none.
    const int count = (order - 1) / 2 + 1;
    sections.resize(count > 0 ? static_cast<std::size_t>(count) : 0);
}

void BiquadCascade::reset()
{
    for (StateVariableSection& s : sections)
        s.reset();
}

void BiquadCascade::process(float* buffer, std::uint32_t n)
{
    // In series: each section runs over the whole buffer and the next one reads its output.
    for (StateVariableSection& s : sections)
        s.process(buffer, n);
}

void BiquadCascade::setCoefficients(const std::vector<BiquadCoeffs>& list)
{
    setCoefficients(std::span<const BiquadCoeffs>(list.data(), list.size()));
}

void BiquadCascade::setCoefficients(std::span<const BiquadCoeffs> list)
{
    // Records beyond the last section are ignored, so the number of sections is changed by
    // setOrder alone.
    const std::size_t n = std::min(list.size(), sections.size());
    for (std::size_t i = 0; i < n; ++i)
        sections[i].setCoefficients(list[i]);
}

void BiquadCascade::design(double x, int order, int type, std::vector<BiquadCoeffs>& list, bool clear)
{
    if (clear)
        list.clear();
    // An order below 1 adds nothing, but a requested clear has already taken place.
    if (order < 1)
        return;
    // The old size marks where the new sections start. The span is built only after the resize,
    // which may move the list's storage.
    const std::size_t first = list.size();
    list.resize(first + static_cast<std::size_t>((order - 1) / 2 + 1));
    design(x, order, type, std::span<BiquadCoeffs>(list.data() + first, list.size() - first));
}

std::size_t BiquadCascade::design(double x, int order, int type, std::span<BiquadCoeffs> out)
{
    if (order < 1)
        return 0;
    const double f = clampDesignFrequency(x, lowestCutoff);
    // B picks the numerator, s^2 for the high-pass and 1 for the low-pass; the poles are the same
    // for both.
    const double B = type == 1 ? 1.0 : 0.0;
    const double wd = 2.0 * kPi * f;
    std::size_t written = 0;
    for (int i = 1; i <= order / 2 && written < out.size(); ++i)
    {
        // The angle stays between pi/2 and pi, so the damping -2 cos(theta) is positive and the
        // section stable. Order 4 gives 5pi/8 and 7pi/8, with dampings of about 0.765 and 1.848.
        const double theta = (2.0 * i + order - 1) * kPi / (2.0 * order);
        out[written++] = BiquadCoeffs::fromAnalog(B, 0.0, 1.0 - B, 1.0, -2.0 * std::cos(theta), 1.0, wd, 1.0);
    }
    if (order % 2 != 0 && written < out.size())
    {
        // The real pole s = -1 of an odd order: (B s + 1 - B) / (s + 1), prewarped the same way.
        const double k = 1.0 / std::tan(wd / 2.0);
        const double norm = 1.0 / (k + 1.0);
        BiquadCoeffs c;
        // At a cutoff of 0.25, k is 1: the low-pass gets 0.5, 0.5 and the high-pass 0.5, -0.5,
        // both with a1 = 0.
        c.b0 = (type == 1 ? k : 1.0) * norm;
        c.b1 = (type == 1 ? -k : 1.0) * norm;
        c.b2 = 0.0;
        c.a1 = (1.0 - k) * norm;
        c.a2 = 0.0;
        out[written++] = c;
    }
    return written;
}

ButterworthDesign designButterworth(int type, double f1, double f2)
{
    ButterworthDesign out;
    f1 = clampDesignFrequency(f1, lowestCutoff);
    // Outside the band-pass f2 follows f1, so that w2 and the centre frequency are still defined.
    f2 = type == ButterworthBandPass ? clampDesignFrequency(f2, lowestCutoff) : f1;

    if (type == ButterworthBandPass && !(f2 > f1))
    {
        // No band between the edges: the design passes nothing.
        out.poleCount = 4;
        // The counts match those of a real band while all coefficients stay 0, so the recursion
        // has its usual length and yields silence.
        out.zeroCount = 4;
        out.gainCorrection = 1.0;
        return out;
    }

    cd poles[16];
    cd zeros[16];
    int poleCount = 2;
    int zeroCount = 0;
    // The analog prototype with cutoff 1: a conjugate pair at 135 and 225 degrees.
    poles[0] = std::polar(1.0, 3.0 * kPi / 4.0);
    poles[1] = std::polar(1.0, 5.0 * kPi / 4.0);

    // Prewarped for the bilinear transform below, which uses the constant 2. At f1 = 0.25, w1 is 2
    // and (2 + 2j) / (2 - 2j) = j, which is the angle of a quarter of the sample rate.
    const double w1 = 2.0 * std::tan(kPi * f1);
    const double w2 = 2.0 * std::tan(kPi * f2);
    if (type == ButterworthLowPass)
    {
        for (int i = 0; i < poleCount; ++i)
            poles[i] *= w1;
    }
    else if (type == ButterworthBandPass)
    {
        // Each prototype pole p becomes the two roots of s^2 - bw p s + w0^2, with w0 the
        // geometric mean of the warped edges.
        const double w0 = std::sqrt(w1 * w2);
        const double bw = w2 - w1;
        for (int i = 0; i < 2; ++i)
        {
            const cd h = bw * poles[i] / 2.0;
            const cd ratio = w0 / h;
            const cd t = toStd(complexSqrt(fromStd(1.0 - ratio * ratio)));
            // The second root goes two places on, so the prototype pole at index 1 is still there
            // for the next pass, and poles 0 and 2 end up in different conjugate pairs.
            poles[i] = h * (1.0 + t);
            poles[i + 2] = h * (1.0 - t);
        }
        zeros[0] = zeros[1] = 0.0;
        zeroCount = 2;
        poleCount = 4;
    }
    else
    {
        for (int i = 0; i < poleCount; ++i)
        {
            // The high-pass inverts the prototype about w1, which brings its zeros from infinity
            // to s = 0, that is, to DC.
            poles[i] = w1 / poles[i];
            zeros[zeroCount++] = 0.0;
        }
    }

    // Bilinear transform, then the zeros at Nyquist that the analog filter has at infinity.
    for (int i = 0; i < poleCount; ++i)
        poles[i] = (2.0 + poles[i]) / (2.0 - poles[i]);
    for (int i = 0; i < zeroCount; ++i)
        zeros[i] = (2.0 + zeros[i]) / (2.0 - zeros[i]);
    if (type == ButterworthBandPass)
    {
        // Each section to unit gain at its own poles' frequency, then both alike to unit gain
        // together at the centre: no section gains much more than the band as a whole.
        const auto scale = [](BiquadCoeffs& section, double m)
        {
            // A zero or non-finite gain leaves the section as it is instead of spoiling its
            // coefficients.
            if (m > 0.0 && std::isfinite(m))
            {
                section.b0 /= m;
                section.b2 /= m;
            }
        };
        std::array<BiquadCoeffs, 2>& sections = out.bandSections;
        for (std::size_t k = 0; k < 2; ++k)
        {
            // One pole of each conjugate pair is enough: its real part and squared magnitude give
            // the real denominator.
            const cd p = poles[2 * k];
            sections[k] = {1.0, 0.0, -1.0, -2.0 * p.real(), std::norm(p)};
            scale(sections[k], complexAbs(sections[k].response(std::abs(std::arg(p)) / (2.0 * kPi))));
        }
        const double centre = 0.5 * (f1 + f2);
        // The geometric mean is taken off both sections, so their product is 1 at the centre.
        // Gains of 0.8 and 0.45 give 0.6, leaving 1.333 and 0.75.
        const double both = std::sqrt(complexAbs(sections[0].response(centre)) * complexAbs(sections[1].response(centre)));
        scale(sections[0], both);
        scale(sections[1], both);
    }
    // Afterwards there are as many zeros as poles, so b[poleCount] belongs to the newest input.
    while (zeroCount < poleCount)
        zeros[zeroCount++] = -1.0;

    Complex numerator[17];
    Complex denominator[17];
    expand(zeros, zeroCount, numerator);
    expand(poles, poleCount, denominator);

    const Complex dc = evaluateRational(numerator, zeroCount, denominator, poleCount, {1.0, 0.0});
    const Complex centre =
        evaluateRational(numerator, zeroCount, denominator, poleCount, unitPhasor(kPi * (f1 + f2)));
    const Complex nyquist = evaluateRational(numerator, zeroCount, denominator, poleCount, {-1.0, 0.0});

    const double top = denominator[poleCount].re;
    for (int i = 0; i <= zeroCount; ++i)
        out.b[static_cast<std::size_t>(i)] = numerator[i].re / top;
    // Stored negated because the recursion adds its feedback; the leading term is the output
    // itself and is left out.
    for (int i = 0; i < poleCount; ++i)
        out.a[static_cast<std::size_t>(i)] = -denominator[i].re / top;
    out.poleCount = poleCount;
    out.zeroCount = zeroCount;

    const Complex* g = nullptr;
    if (type == ButterworthLowPass)
        g = &dc;
    else if (type == ButterworthBandPass)
        g = &centre;
    else if (type == ButterworthHighPass)
        g = &nyquist;
    if (g != nullptr)
    {
        // Squared because the recursion is run twice: a gain of 4 at the reference frequency
        // becomes 16, corrected by 1/16.
        const double m = complexAbs(*g);
        out.gainCorrection = 1.0 / (m * m);
    }
    return out;
}

// Turns the oldest-first order round and undoes the feedback signs. It reads indices 0 to 2, hence
// a two-pole design, and does not include gainCorrection.
BiquadTaps butterworthSectionTaps(const ButterworthDesign& d)
{
    BiquadTaps t;
    t.b0 = d.b[2];
    t.b1 = d.b[1];
    t.b2 = d.b[0];
    t.a0 = 1.0;
    t.a1 = -d.a[1];
    t.a2 = -d.a[0];
    return t;
}

// The same reversal for four poles, again without gainCorrection.
std::array<double, 10> butterworthOrder4Taps(const ButterworthDesign& d)
{
    return {d.b[4], d.b[3], d.b[2], d.b[1], d.b[0], 1.0, -d.a[3], -d.a[2], -d.a[1], -d.a[0]};
}

} // namespace zeq
