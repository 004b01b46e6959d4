#pragma once

namespace zeq
{

// A (real, imaginary) pair of doubles, as the filter designs pass complex values.
struct Complex
{
    double re = 0.0;
    double im = 0.0;
};

double complexAbs(Complex z);
double complexArg(Complex z);
Complex complexSqrt(Complex z);
Complex complexExp(Complex z);
Complex unitPhasor(double x);

// Sum of c[k] z^k for k = 0..degree (Horner from the highest coefficient); 0 for a negative degree.
Complex evaluatePolynomial(const Complex* coefficients, int degree, Complex z);

// P(z) / Q(z) by plain complex division.
Complex evaluateRational(const Complex* numerator, int numeratorDegree, const Complex* denominator,
                         int denominatorDegree, Complex z);

// n / d dividing by the larger of d's parts first; (NaN, NaN) when the result is not finite.
Complex scaledDivide(Complex n, Complex d);

} // namespace zeq
