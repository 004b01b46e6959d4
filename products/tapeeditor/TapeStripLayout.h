#pragma once

#include "products/tapeeditor/TapeLayoutBox.h"

// Where the lower tape strip's controls sit on every tape editor's knob panel, with the captions
// and group frames printed for them. The strip and its sections place their controls by these
// boxes and the asset generator prints the frames, screens, fields and captions by the same ones.
namespace zeq::tapestrip
{

using Box = TapeLayoutBox;

// A small knob of a section, in the section's coordinates, captioned under it.
struct Knob
{
    int x;
    int y;
    const char* caption;
};
inline constexpr int knobSize = 26;
inline constexpr int knobCaptionDrop = 3; // from the knob's bottom to its caption's top

// A section's group: its frame, the title switch standing in a gap of the frame's top edge, and
// that gap (the title switch, with a low-latency switch and its caption after it when there is
// one).
struct Group
{
    Box frame;
    Box titleSwitch;
    float gapFrom;
    float gapTo;
    float gapToWithLowLatency;
};

// Tape: the record stage's knobs and noise gate, its two displays and the switches between them.
inline constexpr Group tapeGroup{{9, 390, 285, 193}, {18, 381, 138, 18}, 15.0f, 156.0f, 156.0f};
// The gate switch stands above the noise knob's top edge, clear of it.
inline constexpr Box tapeSection{28, 503, 268, 58};
inline constexpr Knob tapeKnobs[] = {
    {0, 26, "HARDNESS"}, {65, 26, "HYSTERESIS"}, {126, 26, "DEGRADE"}, {173, 26, "RATE"}, {220, 26, "NOISE"}};
inline constexpr Box noiseGateSwitch{244, 0, 24, 24};
inline constexpr const char* noiseGateCaption = "GATE";
inline constexpr int switchCaptionRise = 12; // from a switch's top to the caption above it
inline constexpr Box recordDisplay{63, 424, 201, 59};
inline constexpr Box waveformViewSwitch{22, 429, 24, 24};
inline constexpr Box responseViewSwitch{22, 454, 24, 24};

// Noise reduction: the encoder and decoder menus and the link between them.
inline constexpr Group companderGroup{{298, 390, 170, 193}, {299, 381, 116, 18}, 296.0f, 415.0f, 415.0f};
inline constexpr Box companderSection{314, 441, 150, 117};
inline constexpr Box encoderMenu{15, 1, 119, 24};
inline constexpr Box decoderMenu{15, 92, 119, 24};
inline constexpr Box linkSwitch{54, 41, 41, 41};

// Playback: the head knobs and the head's response display.
inline constexpr Group playbackGroup{{472, 390, 298, 193}, {473, 381, 154, 18}, 470.0f, 627.0f, 627.0f};
inline constexpr Box playbackSection{503, 529, 247, 26};
inline constexpr Knob playbackKnobs[] = {
    {0, 0, "SPEED"}, {56, 0, "SPACING"}, {111, 0, "THICKNESS"}, {166, 0, "AZIMUTH"}, {221, 0, "WIDTH"}};
inline constexpr Box playHeadDisplay{514, 424, 225, 59};

// Transport: the depth and rate pairs of wow, flutter and random modulation (a product whose wow
// is its own leaves out the first), the unsync switch, the trace and the low-latency switch.
inline constexpr Group transportGroup{{774, 390, 351, 193}, {777, 381, 120, 18}, 774.5f, 899.0f, 1012.0f};
inline constexpr Box transportSection{807, 498, 314, 57};
struct KnobPair
{
    int depthX;
    int rateX;
    const char* caption;
};
inline constexpr int pairKnobY = 31;
inline constexpr KnobPair wowPair{0, 47, "WOW"};
inline constexpr KnobPair flutterPair{112, 159, "FLUTTER"};
inline constexpr KnobPair randomPair{225, 272, "RANDOM"};
inline constexpr const char* depthCaption = "DEPTH";
inline constexpr const char* rateCaption = "RATE";
inline constexpr Box unsyncSwitch{290, 0, 24, 24};
inline constexpr const char* unsyncCaption = "UNSYNC";
inline constexpr Box traceDisplay{818, 424, 275, 59};
inline constexpr Box lowLatencySwitch{899, 377, 24, 24}; // clear of the title switch's right edge
inline constexpr const char* lowLatencyCaption = "LOW LATENCY";

// The band over the strip, which stays in the folded window: the makeup knob, as large as the
// strip's knobs and captioned left of it, then the tape preset bar (its menu button at the left
// edge) and the field printed under the preset's name.
inline constexpr Box makeupKnob{777, 341, knobSize, knobSize};
inline constexpr const char* makeupCaption = "MAKEUP";
inline constexpr int makeupCaptionGap = 5; // from the caption's right end to the knob
inline constexpr Box tapePresetBar{807, 341, 254, 26};
inline constexpr Box tapePresetField{843, 341, 221, 26};

} // namespace zeq::tapestrip
