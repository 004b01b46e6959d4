#pragma once

// The host-facing parameter order of Yelmor, written out independently of the product's own
// table: hosts identify parameters by this position, so it must never change.
namespace yelmortest
{
inline constexpr const char* exportedNames[] = {
    "ApplyRecordHead",
    "MagneticHardness",
    "Hysteresis",
    "DegradeDepth",
    "DegradeRate",
    "NoiseGain",
    "ApplyNoiseGate",
    "ApplyPlayheadFilter",
    "Spacing",
    "Thickness",
    "Azimuth",
    "TrackWidthRatio",
    "Speed",
    "ApplyTransport",
    "LowLatencyMode",
    "WowMod",
    "WowRate",
    "FlutterMod",
    "FlutterRate",
    "NoiseSync",
    "NoiseMod",
    "NoiseRate",
    "Drive",
    "InputGain",
    "OutputGain",
    "Mix",
    "NoiseReductionEncoder",
    "NoiseReductionDecoder",
    "NRLink",
    "Voices",
    "Feedback",
    "ApplyFeedbackCompensation",
    "Delay",
    "Spread",
    "ApplyCompander",
    "OutputPad",
};
inline constexpr int exportedCount = 36;
static_assert(sizeof(exportedNames) / sizeof(exportedNames[0]) == exportedCount);

// Host indices the tests use.
inline constexpr int lowLatencyIndex = 14;
inline constexpr int wowModIndex = 15;
inline constexpr int mixIndex = 25;
inline constexpr int voicesIndex = 29;
inline constexpr int outputPadIndex = 35;
} // namespace yelmortest
