#pragma once

#include <array>
#include <cstdint>

namespace zeq
{

// The ten ways the wavetable oscillator bends a phase ramp (phases in [0, 1), amounts in [0, 1])
// before it reads the table: pulse widths, bends, formants and folds out of one frame. Each mode
// in two forms, in place: one amount for the whole span, or one amount per frame.
enum PhaseDistortionMode : int
{
    PhaseDistortionPwm = 0,
    PhaseDistortionPwm2Plus,
    PhaseDistortionPwm2,
    PhaseDistortionBendPlus,
    PhaseDistortionBendMinus,
    PhaseDistortionBendPlusMinus,
    PhaseDistortionFormant,
    PhaseDistortionSymForm,
    PhaseDistortionFuzzy,
    PhaseDistortionResoForm,
    phaseDistortionModeCount
};

using PhaseDistortConstantFn = void (*)(float* phases, float amount, std::uint32_t n);
using PhaseDistortPerFrameFn = void (*)(float* phases, const float* amounts, std::uint32_t n);

// By mode. The constant form leaves the phases untouched at the mode's identity amount.
extern const std::array<PhaseDistortConstantFn, phaseDistortionModeCount> phaseDistortConstant;
extern const std::array<PhaseDistortPerFrameFn, phaseDistortionModeCount> phaseDistortPerFrame;

// Whether the constant form of a mode leaves the phases untouched at this amount.
bool phaseDistortionIsIdentity(int mode, float amount) noexcept;

// The three bends (Bend+, Bend-, Bend+-) are piecewise linear over the cycle: below lower the
// phase is scaled by outer (towards 0.25), up to upper it turns about one half at the middle
// slope, above it rises at outer again from 0.75.
struct PhaseBendSegments
{
    float lower = 0.0f;
    float upper = 1.0f;
    float outer = 1.0f;
    float middle = 1.0f;
};

// The segments of a bend mode at an amount; false (out untouched) for the other modes.
bool phaseBendSegments(int mode, float amount, PhaseBendSegments& out) noexcept;

// One phase through the segments: all three pieces, then the one the phase falls in. No branch,
// so that loops over it run several lanes at a time (the voice's vector kernels choose the same
// way, to the same bits).
inline float bendPhase(const PhaseBendSegments& s, float p) noexcept
{
    const float low = p * s.outer;
    const float mid = s.middle * (p - 0.5f) + 0.5f;
    const float high = (p - s.upper) * s.outer + 0.75f;
    const float rest = p < s.upper ? mid : high;
    return p < s.lower ? low : rest;
}

} // namespace zeq
