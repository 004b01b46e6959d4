/*
 * Bends spans of oscillator phases in place, with one function per mode in each of two tables. A
 * mode is a small functor: its constructor turns an amount into coefficients and its call operator
 * maps one phase, and two templates wrap it into the constant and per-frame loops. Both tables and
 * the identity list are indexed by mode number, so their order must follow the enum.
 */
#include "engine/oscillators/wavetable/PhaseDistortion.h"

#include <algorithm>
#include <cmath>

namespace zeq
{

namespace
{

// Each mode is a small record: what it derives from an amount once, and the bend of one phase
// with it. The constant form derives once per call, the per-frame form once per frame.
struct Pwm
{
    static constexpr float identity = 0.5f;
    float a;
    explicit Pwm(float amount) : a(amount) {}
    float operator()(float p) const
    {
        // Maps [0, a) onto [0, 0.5) and the rest onto [0.5, 1): with a = 0.25, phase 0.125 gives
        // 0.25 and 0.625 gives 0.75. At a = 0 or 1 one quotient divides by zero, but the
        // comparison does not pick it for phases in [0, 1).
        const float first = p / (2.0f * a);
        const float second = (p + 1.0f - 2.0f * a) / (2.0f - 2.0f * a);
        return p < a ? first : second;
    }
};

float powerBend(float p, float c)
{
    // At c = 1 this is the phase itself; a larger c lifts the curve: c = 2 takes 0.5 to about
    // 0.866.
    return std::pow(1.0f - std::pow(1.0f - p, c), 1.0f / c);
}

struct Pwm2Plus
{
    static constexpr float identity = 0.0f;
    float c;
    explicit Pwm2Plus(float amount) : c(std::pow(4.0f, amount)) {}
    float operator()(float p) const { return powerBend(p, c); }
};

struct Pwm2
{
    static constexpr float identity = 0.5f;
    float c;
    explicit Pwm2(float amount) : c(std::pow(4.0f, 2.0f * amount - 1.0f)) {}
    float operator()(float p) const
    {
        // Below c = 1 the curve is powerBend at 1 / c turned about the centre: amount 0.75 (c = 2)
        // takes 0.5 to 0.866, amount 0.25 (c = 0.5) takes it to 0.134.
        return c >= 1.0f ? powerBend(p, c) : 1.0f - std::pow(1.0f - std::pow(p, 1.0f / c), c);
    }
};

// Piecewise linear over the quarters: lower goes to 0.25, upper to 0.75.
struct Bend : PhaseBendSegments
{
    float operator()(float p) const { return bendPhase(*this, p); }
};

// The slope of a piece that is never reached (its width 0) is not computed.
float slope(float rise, float run)
{
    return run > 0.0f ? rise / run : 0.0f;
}

struct BendPlus : Bend
{
    static constexpr float identity = 0.0f;
    explicit BendPlus(float amount)
    {
        // Amount 0.5 gives x = 0.75: lower 0.375, upper 0.625, outer 2/3, middle 2. At amount 1
        // the middle piece has no width and the phase jumps from 0.25 to 0.75.
        const float x = (amount + 1.0f) * 0.5f;
        lower = x * 0.5f;
        upper = 1.0f - x * 0.5f;
        outer = 1.0f / (2.0f * x);
        middle = slope(0.5f, 1.0f - x);
    }
};

struct BendMinus : Bend
{
    static constexpr float identity = 0.0f;
    explicit BendMinus(float amount)
    {
        // The middle piece widens as x falls; at amount 1 it covers the whole cycle at slope 0.5,
        // from 0.25 to 0.75.
        const float x = 1.0f - amount;
        lower = x * 0.25f;
        upper = 1.0f - x * 0.25f;
        outer = slope(1.0f, x);
        middle = 0.5f / (1.0f - x * 0.5f);
    }
};

struct BendPlusMinus : Bend
{
    static constexpr float identity = 0.5f;
    explicit BendPlusMinus(float amount)
    {
        // Amounts below 0.5 widen the middle piece as BendMinus does, those above narrow it as
        // BendPlus does.
        lower = amount * 0.5f;
        upper = 1.0f - amount * 0.5f;
        outer = slope(1.0f, 2.0f * amount);
        middle = slope(0.5f, 1.0f - amount);
    }
};

struct Formant
{
    static constexpr float identity = 0.0f;
    float k;
    explicit Formant(float amount) : k(7.0f * amount + 1.0f) {}
    // Amount 0.5 gives k = 4.5, so phase 0.5 becomes 2.25 and wraps to 0.25.
    float operator()(float p) const { return std::fmod(k * p, 1.0f); }
};

struct SymForm
{
    static constexpr float identity = -1.0f; // none: always applied
    float k;
    explicit SymForm(float amount) : k(7.0f * amount + 1.0f) {}
    // Symmetric about one half: at amount 0, phases 0.25 and 0.75 both give 0.5.
    float operator()(float p) const { return std::fmod(std::fabs(2.0f * p - 1.0f) * k, 1.0f); }
};

struct Fuzzy
{
    static constexpr float identity = 0.0f;
    float m;
    // The lower limit on m keeps p / m finite at amount 0. The result is p plus its remainder
    // within steps of m: m = 0.25 takes 0.3 to 0.35.
    explicit Fuzzy(float amount) : m(std::max(amount, 0.001f)) {}
    float operator()(float p) const { return std::fmod(2.0f * p - m * std::floor(p / m), 1.0f); }
};

struct ResoForm
{
    static constexpr float identity = 0.0f;
    float r;
    explicit ResoForm(float amount) : r(4.0f * amount + 0.5f) {}
    float operator()(float p) const
    {
        // The halves meet at r before wrapping, and the second runs from r to 1.
        return p < 0.5f ? std::fmod(2.0f * r * p, 1.0f) : std::fmod((1.0f - r) * 2.0f * (p - 0.5f) + r, 1.0f);
    }
};

template <class Mode> void constantForm(float* phases, float amount, std::uint32_t n)
{
    // Skipping also matters for the result: Fuzzy at amount 0 would still shift phases by up to
    // 0.001. The per-frame form has no such test.
    if (amount == Mode::identity)
        return;
    const Mode bend(amount);
    for (std::uint32_t k = 0; k < n; ++k)
        phases[k] = bend(phases[k]);
}

template <class Mode> void perFrameForm(float* phases, const float* amounts, std::uint32_t n)
{
    for (std::uint32_t k = 0; k < n; ++k)
        phases[k] = Mode(amounts[k])(phases[k]);
}

} // namespace

const std::array<PhaseDistortConstantFn, phaseDistortionModeCount> phaseDistortConstant = {
    &constantForm<Pwm>,     &constantForm<Pwm2Plus>, &constantForm<Pwm2>,    &constantForm<BendPlus>,
    &constantForm<BendMinus>, &constantForm<BendPlusMinus>, &constantForm<Formant>, &constantForm<SymForm>,
    &constantForm<Fuzzy>,   &constantForm<ResoForm>};

const std::array<PhaseDistortPerFrameFn, phaseDistortionModeCount> phaseDistortPerFrame = {
    &perFrameForm<Pwm>,     &perFrameForm<Pwm2Plus>, &perFrameForm<Pwm2>,    &perFrameForm<BendPlus>,
    &perFrameForm<BendMinus>, &perFrameForm<BendPlusMinus>, &perFrameForm<Formant>, &perFrameForm<SymForm>,
    &perFrameForm<Fuzzy>,   &perFrameForm<ResoForm>};

bool phaseDistortionIsIdentity(int mode, float amount) noexcept
{
    static constexpr std::array<float, phaseDistortionModeCount> identities = {
        Pwm::identity,     Pwm2Plus::identity, Pwm2::identity,    BendPlus::identity, BendMinus::identity,
        BendPlusMinus::identity, Formant::identity, SymForm::identity, Fuzzy::identity, ResoForm::identity};
    // The range test must come before the index.
    return mode >= 0 && mode < phaseDistortionModeCount && amount == identities[static_cast<std::size_t>(mode)];
}

bool phaseBendSegments(int mode, float amount, PhaseBendSegments& out) noexcept
{
    switch (mode)
    {
    case PhaseDistortionBendPlus:
        // The assignment keeps just the PhaseBendSegments base, which is all that bendPhase needs.
        out = BendPlus(amount);
        return true;
    case PhaseDistortionBendMinus:
        out = BendMinus(amount);
        return true;
    case PhaseDistortionBendPlusMinus:
        out = BendPlusMinus(amount);
        return true;
    default:
        return false;
    }
}

} // namespace zeq
