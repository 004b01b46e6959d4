#pragma once

#include "products/tapeeditor/TapeLayoutBox.h"

// Where the Savrin window's own controls sit, with the captions printed for them: the texture and
// speaker stages (their plates, panels, switches, file menus and knobs) and the small mix knob.
// Stages and the mix knob are in the knob panel's coordinates, a stage's file menu and knobs in
// its panel's. The editor places the controls here and the asset generator prints the plates,
// fields and captions into the background by the same boxes.
namespace zeq::savrinlayout
{

using Box = TapeLayoutBox;

// A knob of a stage and its caption, printed under it.
struct StageKnob
{
    const char* caption;
    Box knob;
};
inline constexpr int knobCaptionGap = 2;

struct Stage
{
    const char* caption; // printed at the plate's top left
    Box plate;
    Box panel;
    Box toggle; // the stage's switch
    StageKnob knobs[2];
};
// The plate's caption stands this far into the plate.
inline constexpr int plateCaptionX = 8;
inline constexpr int plateCaptionY = 3;

inline constexpr Stage texture{"TEXTURE",
                               {416, 53, 138, 268},
                               {422, 73, 121, 232},
                               {527, 70, 21, 23},
                               {{"AMOUNT", {22, 204, 28, 28}}, {"CUTOFF", {70, 204, 28, 28}}}};
inline constexpr Stage speaker{"SPEAKER",
                               {582, 53, 138, 268},
                               {588, 73, 190, 232},
                               {692, 70, 21, 23},
                               {{"GAIN", {21, 204, 28, 28}}, {"MIX", {71, 204, 28, 28}}}};

// Each stage's file menu, in its panel, shown in a field a little larger than itself.
inline constexpr Box fileMenu{0, 124, 126, 24};

// The fourth large knob is the overall amount.
inline constexpr const char* fourthKnobCaption = "AMOUNT";

// The small dry/wet knob, captioned above.
inline constexpr Box mixKnob{1066, 191, 24, 24};
inline constexpr const char* mixCaption = "MIX";
inline constexpr int mixCaptionRise = 15;

} // namespace zeq::savrinlayout
