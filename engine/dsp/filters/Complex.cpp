/*
 * Small complex arithmetic on value pairs, without state or allocation. Both polynomials of
 * evaluateRational run through the same Horner loop before a plain division, while scaledDivide
 * stands apart and turns a result that is not finite into a NaN pair.
 */
#include "engine/dsp/filters/Complex.h"

#include <cmath>
#include <limits>

namespace zeq
{

double complexAbs(Complex z)
{
    return std::sqrt(z.re * z.re + z.im * z.im);
}

double complexArg(Complex z)
{
    return std::atan2(z.im, z.re);
}

// Principal root, with a real part of at least 0, from the half-angle formulas: 3 - 4i has m = 5,
// a = 4, b = 1 and gives 2 - 1i.
Complex complexSqrt(Complex z)
{
    const double m = complexAbs(z);
    const double a = (m + z.re) * 0.5;
    const double b = (m - z.re) * 0.5;
    // Rounding or underflow can leave m below |z.re|, so a negative half counts as 0 instead of
    // reaching sqrt.
    Complex r{a < 0.0 ? 0.0 : std::sqrt(a), b < 0.0 ? 0.0 : std::sqrt(b)};
    if (z.im < 0.0 || std::isnan(z.im))
        r.im = -r.im;
    return r;
}

Complex complexExp(Complex z)
{
    const double m = std::exp(z.re);
    return {m * std::cos(z.im), m * std::sin(z.im)};
}

Complex unitPhasor(double x)
{
    return {std::cos(x), std::sin(x)};
}

namespace
{

Complex multiply(Complex a, Complex b)
{
    return {a.re * b.re - a.im * b.im, a.re * b.im + a.im * b.re};
}

} // namespace

Complex evaluatePolynomial(const Complex* coefficients, int degree, Complex z)
{
    if (degree < 0)
        return {};
    Complex sum = coefficients[degree];
    for (int k = degree - 1; k >= 0; --k)
    {
        sum = multiply(sum, z);
        sum.re += coefficients[k].re;
        sum.im += coefficients[k].im;
    }
    return sum;
}

Complex evaluateRational(const Complex* numerator, int numeratorDegree, const Complex* denominator,
                         int denominatorDegree, Complex z)
{
    const Complex p = evaluatePolynomial(numerator, numeratorDegree, z);
    const Complex q = evaluatePolynomial(denominator, denominatorDegree, z);
    const double d = q.re * q.re + q.im * q.im;
    return {(p.re * q.re + p.im * q.im) / d, (p.im * q.re - p.re * q.im) / d};
}

Complex scaledDivide(Complex n, Complex d)
{
    Complex r;
    if (std::fabs(d.re) >= std::fabs(d.im))
    {
        // Dividing by the larger part keeps |ratio| at most 1 and squares nothing: 1 / (3 + 4i)
        // takes the other branch, with ratio 0.75 and den 6.25, giving 0.12 - 0.16i.
        const double ratio = d.im / d.re;
        const double den = d.re + d.im * ratio;
        r = {(n.re + n.im * ratio) / den, (n.im - n.re * ratio) / den};
    }
    else
    {
        const double ratio = d.re / d.im;
        const double den = d.re * ratio + d.im;
        r = {(n.re * ratio + n.im) / den, (n.im * ratio - n.re) / den};
    }
    if (!std::isfinite(r.re) || !std::isfinite(r.im))
    {
        const double nan = std::numeric_limits<double>::quiet_NaN();
        return {nan, nan};
    }
    return r;
}

} // namespace zeq
