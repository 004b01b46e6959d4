#pragma once

#include "engine/dsp/filters/Biquad.h"
#include "engine/dsp/filters/FirstOrder.h"

#include <cstdint>

namespace zeq
{

// The two-integrator state-variable form, with trapezoidal integration, of a second-order section
// given by its direct-form coefficients: the same transfer function (up to rounding), another
// state. A direct form keeps past inputs and outputs, which new coefficients read as a start far
// off their own course: a jump of the cut-off across the range rings at tens of times the input.
// The integrators' states carry over a change of coefficients and stay of the size of the signal.
struct StateVariableForm
{
    // g = tan(pi f / rate) of the poles, damping k, the mix of the high-, band- and low-pass
    // outputs, and the integrator gains solved from g and k.
    double g = 0.0, k = 0.0, high = 1.0, band = 0.0, low = 0.0;
    double c1 = 0.0, c2 = 0.0, c3 = 0.0;

    // The form of the section; false (the form unchanged) for one with a pole on or outside the
    // unit circle, or not finite.
    bool set(const BiquadCoeffs& coeffs) noexcept;
    // c1..c3 for g and k.
    void solve() noexcept;
    // Moves g, k and the mix a fraction of the way to another form's.
    void approach(const StateVariableForm& to, double fraction) noexcept;
    // Within a relative tolerance of another form.
    bool near(const StateVariableForm& other, double tolerance) const noexcept;

    // One sample through the integrator states s1 (band) and s2 (low).
    template <typename T> double step(double x, T& s1, T& s2) const noexcept
    {
        const double v3 = x - s2;
        const double v1 = c1 * s1 + c2 * v3;
        const double v2 = s2 + c2 * s1 + c3 * v3;
        s1 = static_cast<T>(2.0 * v1 - s1);
        s2 = static_cast<T>(2.0 * v2 - s2);
        return high * (x - k * v1 - v2) + band * v1 + low * v2;
    }
};

// A section with complex poles R e^(+-jw) in coupled (rotating) form: the state turns by w and
// shrinks by R every sample, the output is its first component plus b0 times the input. The
// state is the output and its quadrature, of the size of the ring itself, so a resonance moved at
// once rings on at the level it had. (In state-variable form a low resonance reads its low-pass
// state through a mix of 1 / g^2, and the state a high setting left there rings out hundreds of
// times louder.)
struct RotatingForm
{
    double p = 0.0, q = 0.0; // R cos w, R sin w
    double in1 = 0.0, in2 = 0.0, direct = 0.0;

    // False (unchanged) unless the poles are complex and inside the unit circle.
    bool set(const BiquadCoeffs& coeffs) noexcept;

    double step(double x, double& s1, double& s2) const noexcept
    {
        const double y = s1 + direct * x;
        const double n1 = p * s1 - q * s2 + in1 * x;
        s2 = q * s1 + p * s2 + in2 * x;
        s1 = n1;
        return y;
    }
};

// A second-order section run in state-variable form, in double precision.
class StateVariableSection
{
public:
    StateVariableSection() = default;
    explicit StateVariableSection(const BiquadCoeffs& coeffs) noexcept { setCoefficients(coeffs); }

    void reset() noexcept { ic1 = ic2 = 0.0; }
    // Keeps the states. A section that has no state-variable form runs in transposed direct form
    // II from cleared states until a usable one comes. Ends a glide.
    void setCoefficients(const BiquadCoeffs& coeffs) noexcept;
    // Glides towards the coefficients: every sample the cut-off, damping and output mix of the
    // state-variable form move a fraction `rate` of their remaining distance (each step a stable
    // section), and the glide ends at the first block end within `tolerance` (relative) of the
    // target. Taken at once (true) when already that close, or when either end has no such form.
    bool setTarget(const BiquadCoeffs& coeffs, double rate, double tolerance) noexcept;
    bool isGliding() const noexcept { return gliding; }
    const BiquadCoeffs& getTarget() const noexcept { return target; }
    double step(double x) noexcept
    {
        if (direct)
        {
            const double y = taps.b0 * x + ic1;
            ic1 = taps.b1 * x + ic2 - taps.a1 * y;
            ic2 = taps.b2 * x - taps.a2 * y;
            return y;
        }
        return form.step(x, ic1, ic2);
    }
    void process(float* buffer, std::uint32_t n) noexcept;

    const BiquadCoeffs& getCoefficients() const noexcept { return taps; }
    bool runsInDirectForm() const noexcept { return direct; }

private:
    void processGliding(float* buffer, std::uint32_t n) noexcept;

    BiquadCoeffs taps{};
    BiquadCoeffs target{};
    StateVariableForm form{}, goal{};
    double ic1 = 0.0, ic2 = 0.0;
    double glideRate = 1.0, glideTolerance = 0.0;
    bool direct = false;
    bool gliding = false;
};

// The first-order sibling: (b0 + b1 z^-1) / (1 + a1 z^-1) as a trapezoidal one-pole.
class StateVariableFirstOrder
{
public:
    void reset() noexcept { s = 0.0; }
    // As the section: a pole on or outside the unit circle runs in direct form from a cleared state.
    void setCoefficients(double b0, double b1, double a1) noexcept;
    void setCoefficients(const OnePoleCoeffs& c) noexcept { setCoefficients(c.b0, c.b1, c.a1); }
    double step(double x) noexcept
    {
        if (direct)
        {
            const double y = b0 * x + s;
            s = b1 * x - a1 * y;
            return y;
        }
        const double v = (x - s) * gain;
        const double lp = v + s;
        s = lp + v;
        return high * (x - lp) + low * lp;
    }
    void process(float* buffer, std::uint32_t n) noexcept;

private:
    double b0 = 1.0, b1 = 0.0, a1 = 0.0;
    double gain = 0.0, high = 1.0, low = 0.0;
    double s = 0.0;
    bool direct = false;
};

} // namespace zeq
