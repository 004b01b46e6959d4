/*
 * Designs a filter by placing the pole pairs of a normalised analog prototype, then turning each
 * pair into one or two digital sections. The low pass, high pass and shelves take one section per
 * pair, while band pass, notch and peak go through palindromicRoots and take two. Odd orders add a
 * last real pole, either as firstOrder or as one more section. The record is cleared first, so a
 * refused request leaves it empty.
 */
#include "engine/dsp/filters/DigitalFilterDesign.h"

#include "utils/vector/DspMath.h"

#include <cmath>
#include <complex>

namespace zeq
{

namespace
{

using cd = std::complex<double>;
constexpr double pi = 3.14159265358979323846;

// The quadratic s^2 + b s + a, with its leading 1 implied.
struct Pair
{
    double b = 0.0; // s coefficient
    double a = 0.0; // constant
};

// The four roots of z^4 + a z^3 + b z^2 + a z + 1, as two conjugate pairs: through w = z + 1/z,
// w^2 + a w + (b - 2) = 0, and z^2 - w z + 1 = 0 for each w.
std::array<cd, 4> palindromicRoots(double a, double b)
{
    const double D = a * a - 4.0 * b + 8.0;
    const cd s = std::sqrt(cd(D, 0.0));
    const cd w1 = (-a - s) / 2.0;
    const cd w2 = (-a + s) / 2.0;
    const cd base(a * a / 2.0 - b - 2.0, 0.0);
    // This is sqrt(w1^2 - 4) written out in a and b, and r is the same for w2; the roots are then
    // w/2 plus or minus half of it.
    const cd q = std::sqrt(base + (a / 2.0) * s);
    const cd r = std::sqrt(base - (a / 2.0) * s);
    // D = 0 (a critically damped prototype pair, Q = 1/2) gives two equal conjugate pairs: they
    // must be paired across, as for D > 0, or each section gets a double pole off the circle.
    if (D >= 0.0)
        return {w1 / 2.0 - q / 2.0, w1 / 2.0 + q / 2.0, w2 / 2.0 - r / 2.0, w2 / 2.0 + r / 2.0};
    // For D < 0, w1 and w2 are conjugates, so a root's partner comes from the other w. monic needs
    // conjugates side by side.
    return {w1 / 2.0 - q / 2.0, w2 / 2.0 - r / 2.0, w1 / 2.0 + q / 2.0, w2 / 2.0 + r / 2.0};
}

// s^2 + d s + e from two roots p, q: d = -(Re p + Re q), e = Re(p q).
Pair monic(cd p, cd q)
{
    // The imaginary parts are dropped because they cancel in a conjugate pair: -1 + 2i and -1 - 2i
    // give d = 2, e = 5.
    return {-(p.real() + q.real()), (p * q).real()};
}

} // namespace

bool DigitalFilterDesign::isSupportedOrder(int order) noexcept
{
    switch (order)
    {
    case 1:
    case 2:
    case 3:
    case 4:
    case 6:
    case 8:
    case 12:
    case 16:
        return true;
    default:
        return false;
    }
}

void DigitalFilterDesign::clear() noexcept
{
    count = 0;
    hasFirstOrder = false;
}

void DigitalFilterDesign::append(const BiquadCoeffs& c) noexcept
{
    // Order 16 has 8 pairs and two sections for each in the band kinds, which fills the array
    // exactly. Anything beyond would be dropped silently.
    if (count < maxSections)
        sections[count++] = c;
}

void DigitalFilterDesign::design(DigitalFilterDesign& record, int type, int order, double fn, double gainDb,
                                 double q, double bandwidth) noexcept
{
    record.clear();
    if (!isSupportedOrder(order) || type < LowPass || type > Peak)
        return;
    const int N = order;
    const int half = N / 2;
    const double w0 = 2.0 * pi * fn;
    // Damping of the prototype. At order 2, Q = 0.7071 gives u = pi/4 and a pair with b = 1.414; Q
    // = 0.25 gives d = 2, t = 3.732 and b = t + 1/t = 4. At d = 1 there is no spread.
    const double d = 0.5 / q;

    // Pole pairs spread around the Butterworth angles: apart by angle for Q above one half,
    // apart by radius below it.
    double u = 0.0, t = 1.0;
    if (d < 1.0)
        u = half > 0 ? std::acos(d) / half : 0.0;
    else if (d > 1.0)
        t = std::pow(d + std::sqrt(d * d - 1.0), 2.0 / N);

    const double G = dbToGain(static_cast<float>(gainDb));
    // A second-order shelf section contributes F^2 = G^(2/N) and a first-order one F, so the
    // product is G: at order 4 with G = 16, F is 2 and two sections of 4 make 16.
    const double E = std::pow(G, 1.0 / (2.0 * N));
    const double F = E * E;
    // Bandwidth relative to the centre, with edges half the octaves either side: 2 octaves give 2
    // - 0.5 = 1.5.
    const double W = std::pow(2.0, bandwidth / 2.0) - std::pow(2.0, -bandwidth / 2.0);

    std::array<Pair, 8> pairs{};
    int pairCount = 0;
    auto spreadRows = [&](int i, double U)
    {
        pairs[static_cast<std::size_t>(i)] = {-2.0 * t * std::cos(U + u), t * t};
        // The constants t^2 and 1/t^2 multiply to 1, so the spread leaves the overall low-pass
        // gain at DC at 1.
        pairs[static_cast<std::size_t>(i + 1)] = {-(2.0 / t) * std::cos(U - u), 1.0 / (t * t)};
    };
    if (N % 4 == 0)
    {
        for (int i = 0; i < half; i += 2)
            spreadRows(i, pi * (1.0 - (i + 1.0) / N));
        pairCount = half;
    }
    else if (N % 4 == 2)
    {
        for (int i = 0; i < half - 1; i += 2)
            spreadRows(i, pi * (1.0 - (i + 2.0) / N));
        // The middle pair has no partner to spread against, so its constant is 1.
        pairs[static_cast<std::size_t>(half - 1)] = {d >= 1.0 ? t + 1.0 / t : -2.0 * std::cos(pi - u), 1.0};
        pairCount = half;
    }
    else if (N == 3)
    {
        // Order 3 finds its pair directly from d, without u or t: d^2 = 0.5 gives b = 1 and a = 1,
        // the Butterworth s^2 + s + 1.
        const double w = d * d;
        const cd s = std::sqrt(cd(w * (w - 2.0), 0.0));
        const cd r1 = std::sqrt(cd(w - 1.0, 0.0) - s);
        const cd r2 = std::sqrt(cd(w - 1.0, 0.0) + s);
        pairs[0] = {r1.real() + r2.real(), (r1 * r2).real()};
        pairCount = 1;
    }

    auto add = [&](double n2, double n1, double n0, double d1, double d0)
    { record.append(BiquadCoeffs::fromAnalogMonic(n2, n1, n0, d1, d0, w0, 1.0)); };

    for (int k = 0; k < pairCount; ++k)
    {
        const double B = pairs[static_cast<std::size_t>(k)].b;
        const double A = pairs[static_cast<std::size_t>(k)].a;
        switch (type)
        {
        case LowPass:
            add(0.0, 0.0, 1.0, B, A);
            break;
        case HighPass:
            add(1.0, 0.0, 0.0, B, A);
            break;
        case LowShelf:
            add(A, B * E, F, B / E, A / F);
            break;
        case HighShelf:
            add(A * F * F, B * F * E, F, B * E, A * F);
            break;
        case BandPass:
        case Notch:
        {
            // Putting (s^2 + 1) / (W s) for s in s^2 + B s + A and clearing fractions gives this
            // palindromic quartic. The band pass keeps W s in each numerator; the notch is the
            // high pass under the same substitution, hence s^2 + 1.
            const std::array<cd, 4> r = palindromicRoots(B * W, 2.0 + A * W * W);
            for (int j = 0; j < 2; ++j)
            {
                const Pair p = monic(r[static_cast<std::size_t>(2 * j)], r[static_cast<std::size_t>(2 * j + 1)]);
                if (type == BandPass)
                    add(0.0, W, 0.0, p.b, p.a);
                else
                    add(1.0, 0.0, 1.0, p.b, p.a);
            }
            break;
        }
        case Peak:
        {
            // The low-shelf section under the same substitution, which moves its DC gain to the
            // centre frequency. Numerator and denominator are factored separately, then matched by
            // index.
            const std::array<cd, 4> z = palindromicRoots((B / A) * W * E, 2.0 + W * W * F / A);
            const std::array<cd, 4> p = palindromicRoots(W * B / E, 2.0 + W * W * A / F);
            for (int j = 0; j < 2; ++j)
            {
                const std::size_t i = static_cast<std::size_t>(2 * j);
                const Pair zn = monic(z[i], z[i + 1]);
                const Pair pd = monic(p[i], p[i + 1]);
                add(1.0, zn.b, zn.a, pd.b, pd.a);
            }
            break;
        }
        default:
            break;
        }
    }

    if (N % 2 == 0)
        return;
    // The bilinear transform's cotangent: at fn = 0.25, k is 1 and the low pass becomes 0.5, 0.5
    // with a1 = 0.
    const double k = 1.0 / std::tan(w0 / 2.0);
    auto firstOrder = [&](double b0, double b1, double a1)
    {
        record.firstOrder = {static_cast<float>(b0), static_cast<float>(b1), static_cast<float>(a1)};
        // At order 1 this is the whole filter: size() stays 0 and empty() is true, so callers must
        // check this flag as well.
        record.hasFirstOrder = true;
    };
    switch (type)
    {
    case LowPass:
    {
        const double g = 1.0 / (k + 1.0);
        firstOrder(g, g, (1.0 - k) * g);
        break;
    }
    case HighPass:
    {
        const double g = 1.0 / (k + 1.0);
        firstOrder(k * g, -k * g, (1.0 - k) * g);
        break;
    }
    case LowShelf:
    {
        const double g = 1.0 / (k + 1.0 / E);
        firstOrder((k + E) * g, (E - k) * g, (1.0 / E - k) * g);
        break;
    }
    case HighShelf:
    {
        const double g = 1.0 / (k + E);
        firstOrder((k * F + E) * g, (E - k * F) * g, (E - k) * g);
        break;
    }
    case BandPass:
        // The substitution turns the single real pole into s^2 + W s + 1, so the band kinds need a
        // full section here rather than firstOrder.
        record.append(BiquadCoeffs::fromAnalog(0.0, W, 0.0, 1.0, W, 1.0, w0, 1.0));
        break;
    case Notch:
        record.append(BiquadCoeffs::fromAnalog(1.0, 0.0, 1.0, 1.0, W, 1.0, w0, 1.0));
        break;
    case Peak:
        record.append(BiquadCoeffs::fromAnalog(1.0, W * E, 1.0, 1.0, W / E, 1.0, w0, 1.0));
        break;
    default:
        break;
    }
}

} // namespace zeq
