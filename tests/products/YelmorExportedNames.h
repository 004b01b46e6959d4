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
// What hosts show for them: the descriptions' display names.
inline constexpr const char* shownNames[] = {
    "Apply Tape Simulation",
    "Magnetic Hardness",
    "Magnetic Resistance",
    "Demagnetization Depth",
    "Demagnetization Rate",
    "Noise Gain",
    "Apply Noise Gate",
    "Apply Playback Filter",
    "Spacing",
    "Thickness",
    "Azimuth",
    "Width",
    "Tape Speed",
    "Apply Transport Modulations",
    "Low Latency Mode",
    "Wow Depth",
    "Wow Rate",
    "Flutter Depth",
    "Flutter Rate",
    "Random Channel Unsync",
    "Random Depth",
    "Random Rate",
    "Drive",
    "Input Gain",
    "Output Gain",
    "Mix",
    "Noise Reduction Encoder",
    "Noise Reduction Decoder",
    "Link NR Encoder and Decoder",
    "Voices",
    "Feedback",
    "Compensate Feedback",
    "Delay",
    "Stereo Spread",
    "Apply Compander",
    "Output Pad",
};
inline constexpr int exportedCount = 36;
static_assert(sizeof(shownNames) / sizeof(shownNames[0]) == exportedCount);
static_assert(sizeof(exportedNames) / sizeof(exportedNames[0]) == exportedCount);

// Host indices the tests use.
inline constexpr int lowLatencyIndex = 14;
inline constexpr int wowModIndex = 15;
inline constexpr int mixIndex = 25;
inline constexpr int voicesIndex = 29;
inline constexpr int outputPadIndex = 35;
} // namespace yelmortest
