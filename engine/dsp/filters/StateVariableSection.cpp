#include "engine/dsp/filters/StateVariableSection.h"

#include <algorithm>
#include <cmath>

namespace zeq
{

// The bilinear transform backwards: z^-1 = (1 - s) / (1 + s) turns the section into
// (n2 s^2 + n1 s + n0) / (s^2 + g k s + g^2), the state-variable filter's high-pass s^2 / D,
// band-pass g s / D and low-pass g^2 / D mixed by n2, n1 / g and n0 / g^2.
bool StateVariableForm::set(const BiquadCoeffs& c) noexcept
{
    const double d2 = 1.0 - c.a1 + c.a2; // of s^2
    const double d1 = 2.0 * (1.0 - c.a2); // of s
    const double d0 = 1.0 + c.a1 + c.a2; // of 1
    if (!(std::isfinite(c.b0) && std::isfinite(c.b1) && std::isfinite(c.b2) && d2 > 0.0 && d1 > 0.0 && d0 > 0.0 &&
          std::isfinite(d0 / d2)))
        return false;
    StateVariableForm f;
    f.g = std::sqrt(d0 / d2);
    f.k = d1 / (d2 * f.g);
    f.high = (c.b0 - c.b1 + c.b2) / d2;
    f.band = 2.0 * (c.b0 - c.b2) / (d2 * f.g);
    f.low = (c.b0 + c.b1 + c.b2) / (d2 * f.g * f.g);
    if (!(std::isfinite(f.k) && std::isfinite(f.band) && std::isfinite(f.low)))
        return false;
    f.solve();
    *this = f;
    return true;
}

void StateVariableForm::solve() noexcept
{
    c1 = 1.0 / (1.0 + g * (g + k));
    c2 = g * c1;
    c3 = g * c2;
}

void StateVariableForm::approach(const StateVariableForm& to, double fraction) noexcept
{
    g += (to.g - g) * fraction;
    k += (to.k - k) * fraction;
    high += (to.high - high) * fraction;
    band += (to.band - band) * fraction;
    low += (to.low - low) * fraction;
    solve();
}

bool StateVariableForm::near(const StateVariableForm& o, double tolerance) const noexcept
{
    const auto close = [tolerance](double a, double b) { return std::fabs(a - b) <= tolerance * std::max(1.0, std::fabs(b)); };
    return close(g, o.g) && close(k, o.k) && close(high, o.high) && close(band, o.band) && close(low, o.low);
}

// H = b0 + C (zI - A)^-1 B with A = [[p, -q], [q, p]] and C = [1, 0]: matching the numerator
// gives B1 = b1 - b0 a1 and B2 = -(b2 - b0 a2 + p B1) / q.
bool RotatingForm::set(const BiquadCoeffs& c) noexcept
{
    const double radius2 = c.a2;
    const double p0 = -0.5 * c.a1;
    const double q2 = radius2 - p0 * p0;
    if (!(std::isfinite(c.b0) && std::isfinite(c.b1) && std::isfinite(c.b2) && radius2 < 1.0 && q2 > 0.0))
        return false;
    const double q0 = std::sqrt(q2);
    const double b1 = c.b1 - c.b0 * c.a1;
    const double b2 = -(c.b2 - c.b0 * c.a2 + p0 * b1) / q0;
    if (!std::isfinite(b2))
        return false;
    p = p0;
    q = q0;
    in1 = b1;
    in2 = b2;
    direct = c.b0;
    return true;
}

void StateVariableSection::setCoefficients(const BiquadCoeffs& c) noexcept
{
    taps = c;
    target = c;
    gliding = false;
    // Between the two forms the states mean different things: a switch starts them again.
    const bool usable = form.set(c);
    if (direct == usable)
        reset();
    direct = !usable;
}

bool StateVariableSection::setTarget(const BiquadCoeffs& c, double rate, double tolerance) noexcept
{
    StateVariableForm f;
    if (direct || !f.set(c) || form.near(f, tolerance))
    {
        setCoefficients(c);
        return true;
    }
    target = c;
    goal = f;
    glideRate = rate;
    glideTolerance = tolerance;
    gliding = true;
    return false;
}

void StateVariableSection::process(float* buffer, std::uint32_t n) noexcept
{
    if (gliding)
    {
        processGliding(buffer, n);
        return;
    }
    for (std::uint32_t i = 0; i < n; ++i)
        buffer[i] = static_cast<float>(step(static_cast<double>(buffer[i])));
}

void StateVariableSection::processGliding(float* buffer, std::uint32_t n) noexcept
{
    for (std::uint32_t i = 0; i < n; ++i)
    {
        buffer[i] = static_cast<float>(form.step(static_cast<double>(buffer[i]), ic1, ic2));
        form.approach(goal, glideRate);
    }
    // Convergence is tested at block ends only.
    if (form.near(goal, glideTolerance))
        setCoefficients(target);
}

// z^-1 = (1 - s) / (1 + s): (n1 s + n0) / (s + g), the one-pole's high-pass s / (s + g) and
// low-pass g / (s + g) mixed by n1 and n0 / g.
void StateVariableFirstOrder::setCoefficients(double nb0, double nb1, double na1) noexcept
{
    const double d1 = 1.0 - na1;
    const double d0 = 1.0 + na1;
    const bool usable = std::isfinite(nb0) && std::isfinite(nb1) && d1 > 0.0 && d0 > 0.0;
    b0 = nb0;
    b1 = nb1;
    a1 = na1;
    // Between the two forms the state means different things: a switch starts it again.
    if (direct == usable)
        reset();
    direct = !usable;
    if (!usable)
        return;
    const double g = d0 / d1;
    gain = g / (1.0 + g);
    high = (nb0 - nb1) / d1;
    low = (nb0 + nb1) / (d1 * g);
}

void StateVariableFirstOrder::process(float* buffer, std::uint32_t n) noexcept
{
    for (std::uint32_t i = 0; i < n; ++i)
        buffer[i] = static_cast<float>(step(static_cast<double>(buffer[i])));
}

} // namespace zeq
