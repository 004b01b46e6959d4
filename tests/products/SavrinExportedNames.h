/*
 * Holds the expected order and wording of the parameters a host sees, for tests to compare with
 * the plugin. SavrinPluginTest checks row i against host index i, so a row's position counts as
 * much as its text. Tests also address parameters by bare number, Mix as 25 and ApplySpeaker as
 * 35, and those numbers are positions in this table.
 */
#pragma once

// The 40 parameters a host sees of the Savrin product, by position: registry name and the
// name shown to the host.
namespace savrintest
{
// The two names can differ entirely: "Hysteresis" is shown as "Magnetic Resistance".
struct ExportedName
{
    const char* parameter;
    const char* shown;
};

// A 41st row would not compile, but a missing one would: it leaves null pointers in the last
// entry, and the rows after the gap move up one index.
inline constexpr ExportedName exportedNames[40] = {
    {"ApplyRecordHead", "Apply Tape Simulation"},
    {"MagneticHardness", "Magnetic Hardness"},
    {"Hysteresis", "Magnetic Resistance"},
    {"DegradeDepth", "Demagnetization Depth"},
    {"DegradeRate", "Demagnetization Rate"},
    {"NoiseGain", "Noise Gain"},
    {"ApplyNoiseGate", "Apply Noise Gate"},
    {"ApplyPlayheadFilter", "Apply Playback Filter"},
    {"Spacing", "Spacing"},
    {"Thickness", "Thickness"},
    {"Azimuth", "Azimuth"},
    {"TrackWidthRatio", "Width"},
    {"Speed", "Tape Speed"},
    {"ApplyTransport", "Apply Transport Modulations"},
    {"ApplyLowLatency", "Low Latency Mode"},
    {"WowMod", "Wow Depth"},
    {"WowRate", "Wow Rate"},
    {"FlutterMod", "Flutter Depth"},
    {"FlutterRate", "Flutter Rate"},
    {"NoiseSync", "Random Channel Unsync"},
    {"NoiseMod", "Random Depth"},
    {"NoiseRate", "Random Rate"},
    {"Drive", "Drive"},
    {"InputGain", "Input Gain"},
    {"OutputGain", "Output Gain"},
    {"Mix", "Mix"},
    {"ApplyCompander", "Apply Compander"},
    {"NoiseReductionEncoder", "Noise Reduction Encoder"},
    {"NoiseReductionDecoder", "Noise Reduction Decoder"},
    {"NRLink", "Link NR Encoder and Decoder"},
    {"ApplyTexture", "Apply Texture"},
    {"SampleMode", "Texture Processing Mode"},
    {"ApplyGate", "Apply Noise Gate on Texture"},
    {"Cutoff", "Texture Tone"},
    {"SampleGain", "Texture Gain"},
    {"ApplySpeaker", "Apply Speaker"},
    {"SpeakerGain", "Speaker Gain"},
    {"SpeakerMix", "Speaker Mix"},
    {"OutputPad", "Output Pad"},
    {"Amount", "Amount"},
};
} // namespace savrintest
