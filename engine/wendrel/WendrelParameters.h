#pragma once

#include "utils/text/String.h"

#include <array>
#include <cstddef>

namespace zeq
{

class ParameterOwner;

// The flanger's own parameters in registration order; the registry hands out consecutive ids
// in this order. Every name is also the XML attribute the element saves the value under.
enum class WendrelParam : int
{
    Fade,
    MaxRelativeDelay,
    RelativeDelay,
    Delay,
    PhaseInvert,
    MagneticHardness,
    Hysteresis,
    NoiseGain,
    Spacing,
    Thickness,
    Azimuth,
    TrackWidthRatio,
    Speed,
    WowMod,
    WowRate,
    FlutterMod,
    FlutterRate,
    NoiseMod,
    NoiseRate,
    Feedback,
    InputGain,
    OutputGain,
    ApplyPlayheadFilter,
    NoiseReductionEncoder,
    NoiseReductionDecoder,
    FlangeMode,
    LFOFreq,
    LFOPhase,
    LFOShape,
    LFOSymmetry,
    LFOSwing,
    ApplyRecordHead,
    ApplyTransport,
    Drive,
    NoiseSync,
    Mix,
    NRLink,
    DegradeDepth,
    DegradeRate,
    ApplyNoiseGate,
    ApplyCompander,
    ApplyFeedbackCompensation,
    ApplyLowLatency,
    OutputPad,
};

inline constexpr std::size_t wendrelParameterCount = 44;

// Registry name (and XML attribute) of a parameter.
const char* wendrelParameterName(WendrelParam parameter) noexcept;

// Registers the parameter tables, the flanger's 44 descriptions among them, once per process
// (later calls do nothing); the ids are kept.
void registerWendrelParameters();

// Registry id of a parameter; 0 before registration.
unsigned wendrelParameterId(WendrelParam parameter) noexcept;

// The parameter a local index 0..43 stands for (not the registration order).
WendrelParam wendrelParameterAtLocalIndex(std::size_t k) noexcept;

// Local-index translation: an index in [first, first + 44) becomes the id of the parameter at
// position index - first of the local table; anything else is returned unchanged.
unsigned wendrelLocalIndexToId(unsigned index, unsigned first) noexcept;

// Value texts of the two int parameter families; an empty String outside their range.
String noiseReductionTypeText(int value);
String flangeModeText(int value);

// "50.00% (≈ 98 cents)": the wow depth and the pitch deviation it causes at the wow rate and
// base delay (seconds) given.
String wendrelWowDepthText(float depth, float wowRate, float baseDelay);

// The same for an element: its current "WowRate" and the base delay of its render state.
String wendrelWowDepthText(const ParameterOwner* element, float depth);

} // namespace zeq
