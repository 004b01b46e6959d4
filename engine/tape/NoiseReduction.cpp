/*
 * Encodes and decodes companded tape signals one sample at a time, from filters, level detectors
 * and static gain curves. The parts work in two phases: a trial computes from the stored history
 * and leaves its result pending, and commit() moves that result into the history. The decoders and
 * the Type B encoder rely on this to run the chain several times on one sample while searching for
 * the value that satisfies it. A sample rate has to be set before any sample is processed, as the
 * coefficients start at 0.
 */
#include "engine/tape/NoiseReduction.h"

#include "utils/vector/DspMath.h"

#include <cmath>

namespace zeq
{

const char* noiseReductionTypeName(int code) noexcept
{
    switch (code)
    {
    case 0:
        return "None";
    case 1:
        return "Basic PreEmphasis";
    case 2:
        return "Type A";
    case 3:
        return "Type B";
    default:
        return "";
    }
}

// Here s is the capacitor's charge, v its change over one sample, and k turns charge into voltage.
// A steady input of 1 settles at level 1. Changing the rate also empties the capacitor.
void RcLevelDetector::setSampleRate(double fs) noexcept
{
    sampleRate = fs;
    const double A = 1.0 / (2.0 * resistance * capacitance) + fs;
    a = 1.0 / (A * resistance);
    b = -1.0 / (capacitance * resistance * A);
    k = 1.0 / capacitance;
    s = 0.0;
    v = 0.0;
}

// The knee has to lie between 0 and 1: it puts lowerKnee below upperKnee, and at 1 their distance
// h is 0 and the divisions fail. A knee of 0.7 places them at 0.49 T and 1.0 T.
void CompanderGainCurve::design(double thresholdDb, double knee) noexcept
{
    const double T = static_cast<double>(dbToGain(static_cast<float>(thresholdDb)));
    lowerKnee = 0.7 * knee * T;
    upperKnee = 0.7 * T / knee;
    ceiling = 0.96 * T;
    topSlope = 0.001;

    // f(L) = L + A u^2 + B u^3 with u = L - K1 meets f(K1) = K1 and f'(K1) = 1; A and B make
    // f(K2) = ceiling and f'(K2) = topSlope.
    const double K1 = lowerKnee;
    const double h = upperKnee - lowerKnee;
    const double delta = ceiling - upperKnee;
    const double sigma = topSlope - 1.0;
    const double A = 3.0 * delta / (h * h) - sigma / h;
    const double B = sigma / (h * h) - 2.0 * delta / (h * h * h);
    // The cubic in u is multiplied out into powers of L, so curve() can evaluate it directly from
    // the level.
    c3 = B;
    c2 = A - 3.0 * B * K1;
    c1 = 1.0 - 2.0 * A * K1 + 3.0 * B * K1 * K1;
    c0 = A * K1 * K1 - B * K1 * K1 * K1;
}

double CompanderGainCurve::curve(double L) const noexcept
{
    if (L < lowerKnee)
        return L;
    if (L <= upperKnee)
        return ((c3 * L + c2) * L + c1) * L + c0;
    return (L - upperKnee) * topSlope + ceiling;
}

// Takes the same detector step as measure(), then scales the level by the square root of 2 before
// the curve. Only the pending v changes, so repeated trials start from the same charge.
double CompanderGainCurve::apply(double x) noexcept
{
    detector.v = std::fabs(x) * detector.a + detector.s * detector.b;
    const double L = (0.5 * detector.v + detector.s) * detector.k * 1.4142135623730951;
    const double f = curve(L);
    // The small term avoids 0/0 in silence. Below the lower knee f equals L, so x passes
    // practically unchanged.
    return f * x / (L + 1e-16);
}

// Both sides of the bilinear transform are left multiplied out, which is why evaluate() divides by
// a0. Gain is 1 at zero frequency and p1 at the top.
void PreEmphasisFilter::computeCoefficients() noexcept
{
    const double pp = p0 * p1;
    b0 = pp + 2.0 * p1 * fs;
    b1 = pp - 2.0 * p1 * fs;
    a0 = 2.0 * fs + pp;
    a1 = pp - 2.0 * fs;
}

void PreEmphasisFilter::setSampleRate(double newFs) noexcept
{
    fs = newFs;
    computeCoefficients();
    clear();
}

void DeEmphasisFilter::setSampleRate(double newFs) noexcept
{
    fs = newFs;
    // These are the pre-emphasis formulas with the a and b pairs exchanged, so equal corner and
    // gain cancel that filter.
    const double qq = q0 * q1;
    b0 = qq + 2.0 * fs;
    b1 = qq - 2.0 * fs;
    a0 = qq + 2.0 * q1 * fs;
    a1 = qq - 2.0 * q1 * fs;
    clear();
}

void BandSection::setSampleRate(double newFs) noexcept
{
    fs = newFs;
    const double fs2 = fs * fs;
    const double w2 = w * w;
    const double D = 4.0 * fs2 + 4.0 * fs * zeta * w + w2;
    // Division by D makes the leading denominator coefficient 1, so evaluate() needs no division.
    // The frequency w is in radians per second.
    a1 = (2.0 * w2 - 8.0 * fs2) / D;
    a2 = (4.0 * fs2 - 4.0 * fs * zeta * w + w2) / D;
    switch (design)
    {
    case Design::LowPass:
        b0 = w2 / D;
        b1 = 2.0 * w2 / D;
        b2 = w2 / D;
        break;
    case Design::Band:
        // A first-order difference in the numerator: b1 = -b0, b2 = 0.
        b0 = 8.0 * fs * zeta * w / D;
        b1 = -8.0 * fs * zeta * w / D;
        b2 = 0.0;
        break;
    case Design::HighPass:
        // Gain is 1 at half the sample rate, as the low-pass has gain 1 at zero frequency.
        b0 = 4.0 * fs2 / D;
        b1 = -8.0 * fs2 / D;
        b2 = 4.0 * fs2 / D;
        break;
    }
    clear();
}

namespace
{
constexpr double typeAGains[3] = {2.52985696, 2.23676129, 1.78603319};
}

// The outer bands sit at 80 Hz (502.65 rad/s) and 9000 Hz (56548.67 rad/s).
NoiseReductionTypeA::NoiseReductionTypeA() noexcept
    : bands{{BandSection::Design::LowPass, 11.79988354, 502.6548245743669},
            {BandSection::Design::Band, 99.99999991, 5331.459525790039},
            {BandSection::Design::HighPass, 0.53139937, 56548.66776461628}},
      curves{{-54.91727803, 0.7}, {-48.69382961, 0.31877737}, {-46.88093855, 0.3}}
{
}

void NoiseReductionTypeA::setSampleRate(double fs) noexcept
{
    for (int i = 0; i < 3; ++i)
    {
        bands[i].setSampleRate(fs);
        curves[i].detector.setSampleRate(fs);
    }
}

void NoiseReductionTypeA::reset() noexcept
{
    for (int i = 0; i < 3; ++i)
    {
        bands[i].clear();
        curves[i].detector.clear();
    }
}

// Adds the three compressed bands to the dry input. A caller that encodes directly has to call
// commit() once per sample, or filters and detectors stay at their old history.
double NoiseReductionTypeA::encode(double x) noexcept
{
    const double y1 = bands[0].evaluate(x * typeAGains[0]);
    const double c1 = curves[0].apply(y1);
    const double y2 = bands[1].evaluate(x * typeAGains[1]);
    const double c2 = curves[1].apply(y2);
    const double y3 = bands[2].evaluate(x * typeAGains[2]);
    const double c3 = curves[2].apply(y3);
    return ((c1 + x) + c2) + c3;
}

void NoiseReductionTypeA::commit() noexcept
{
    for (int i = 0; i < 3; ++i)
    {
        bands[i].commit();
        curves[i].detector.commit();
    }
}

double NoiseReductionTypeA::decode(double y, double& lastDecoded) noexcept
{
    double J = lastDecoded;
    // Any value above the tolerance will do; it lets the first pass run.
    double step = 1.0;
    int iterations = 0;
    while (std::fabs(step) > 1e-6 && iterations < 3)
    {
        const double E0 = encode(J);
        const double r = y - E0;
        const double E1 = encode(J + 1e-6);
        // Newton step with the slope taken by a difference over 1e-6: y - E1 - r equals E0 - E1,
        // so the denominator is the negative slope and subtracting the step moves J toward the
        // solution. The 1e-16 prevents division by zero.
        step = r / ((y - E1 - r) * 1e6 + 1e-16);
        J = J - step;
        ++iterations;
    }
    lastDecoded = J;
    // The states advance with the last trial (at the previous estimate plus 1e-6), as tuned.
    commit();
    return J;
}

NoiseReductionTypeB::NoiseReductionTypeB() noexcept = default;

void NoiseReductionTypeB::setSampleRate(double fs) noexcept
{
    slidingFilter.setSampleRate(fs);
    controlFilter.setSampleRate(fs);
    controlDetector.setSampleRate(fs);
    curve.detector.setSampleRate(fs);
}

void NoiseReductionTypeB::reset() noexcept
{
    slidingFilter.clear();
    controlFilter.clear();
    controlDetector.clear();
    curve.detector.clear();
}

// Measures how far a candidate side-chain value a is from what the sliding filter would produce
// with it; the result is 0 at the solution. When decoding, the filter's input depends on a as
// well, being the input less the compressed side chain.
template <bool Decoding> double NoiseReductionTypeB::residual(double a, double input) noexcept
{
    double u = input;
    if constexpr (Decoding)
        u = input - curve.apply(a);
    const double control = controlFilter.evaluate(a);
    const double L2 = controlDetector.measure(control);
    // The level of the control path sets the corner: a level of 0 gives 1956.73632, and louder
    // material is capped at 70000.
    double wc = (((89683.3046 * L2 - 310543.2) * L2 + 309734.797) * L2 - 22716.5427) * L2 + 1956.73632;
    if (wc > 70000.0)
        wc = 70000.0;
    PreEmphasisFilter& f = slidingFilter;
    f.p0 = wc;
    // Same formulas as computeCoefficients(), redone at each trial because the corner moves with
    // a; a change to one belongs in the other.
    const double A = f.p1 * wc;
    f.b0 = A + 2.0 * f.p1 * f.fs;
    f.b1 = A - 2.0 * f.p1 * f.fs;
    f.a0 = 2.0 * f.fs + A;
    f.a1 = A - 2.0 * f.fs;
    const double z = f.evaluate(u);
    return a - z;
}

// Newton search with a slope from two nearby residuals. Neither call commits, so both see the same
// history and differ only through a.
template <bool Decoding> double NoiseReductionTypeB::solveImpl(double guess, double input) noexcept
{
    double g = guess;
    double step = 1.0;
    int iterations = 0;
    while (std::fabs(step) > 1e-6 && iterations < 2)
    {
        const double r0 = residual<Decoding>(g, input);
        const double r1 = residual<Decoding>(g + 1e-6, input);
        step = r0 / ((r1 - r0) * 1e6 + 1e-16);
        g = g - step;
        ++iterations;
    }
    return g;
}

double NoiseReductionTypeB::solveEncode(double guess, double x) noexcept
{
    return solveImpl<false>(guess, x);
}

double NoiseReductionTypeB::solveDecode(double guess, double y) noexcept
{
    return solveImpl<true>(guess, y);
}

void NoiseReductionTypeB::commit() noexcept
{
    slidingFilter.commit();
    controlFilter.commit();
    controlDetector.commit();
    curve.detector.commit();
}

double NoiseReductionTypeB::encode(double x) noexcept
{
    // The previous sample's solution is the starting guess, which suits a search limited to two
    // steps.
    const double a = solveEncode(lastSolution, x);
    lastSolution = a;
    // The encoding solve never runs the curve, so this call gives its detector the step that
    // commit() then adds.
    const double c = curve.apply(a);
    // Filters and control detector commit their last trial values (at the estimate plus 1e-6).
    commit();
    return x + c;
}

double NoiseReductionTypeB::decode(double y) noexcept
{
    const double a = solveDecode(lastSolution, y);
    lastSolution = a;
    // Replaces the curve detector's trial step with the one for the final a before the commit.
    const double c = curve.apply(a);
    commit();
    return y - c;
}

} // namespace zeq
