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

} // namespace zeq
