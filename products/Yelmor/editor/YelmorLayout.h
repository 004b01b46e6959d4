#pragma once

#include "products/tapeeditor/TapeLayoutBox.h"

// Where the Yelmor window's own controls sit, in the knob panel's coordinates, with the captions
// printed for them: the editor places the voices screen and the chorus knobs here, and the asset
// generator prints the screen's frame, the plate and the captions into the background by the
// same boxes.
namespace zeq::yelmorlayout
{

using Box = TapeLayoutBox;

// The voices picture, captioned above.
inline constexpr Box voicesScreen{415, 76, 300, 102};
inline constexpr const char* voicesCaption = "VOICES";
inline constexpr int voicesCaptionRise = 17; // from the caption's top to the screen's

// The plate of the chorus knobs.
inline constexpr Box chorusPlate{380, 191, 394, 130};
inline constexpr const char* chorusCaption = "CHORUS";
inline constexpr int chorusCaptionY = 199;

// One knob of the chorus row: its caption under it and the field its value shows in.
struct ChorusKnob
{
    const char* caption;
    Box knob;
    Box value;
};
inline constexpr int chorusKnobCount = 6;
inline constexpr ChorusKnob chorusKnobs[chorusKnobCount] = {
    {"VOICES", {393, 242, 28, 28}, {376, 296, 62, 18}}, {"RATE", {456, 242, 28, 28}, {439, 296, 62, 18}},
    {"DEPTH", {519, 242, 28, 28}, {490, 296, 86, 18}},  {"SPREAD", {582, 242, 28, 28}, {565, 296, 62, 18}},
    {"DELAY", {645, 242, 28, 28}, {628, 296, 62, 18}},  {"FEEDBACK", {708, 242, 28, 28}, {691, 296, 62, 18}},
};
// Which knob of the row is which.
enum ChorusKnobIndex
{
    voicesKnob,
    rateKnob,
    depthKnob,
    spreadKnob,
    delayKnob,
    feedbackKnob
};
// A knob's caption stands this far under the knob.
inline constexpr int knobCaptionGap = 4;

inline constexpr Box feedbackCompensation{742, 217, 24, 24};

} // namespace zeq::yelmorlayout
