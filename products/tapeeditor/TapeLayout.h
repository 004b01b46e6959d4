#pragma once

#include "products/tapeeditor/TapeLayoutBox.h"

// Where every tape editor's shared controls sit on its knob panel, with the captions printed for
// them: the four large knobs beside the transport deck and the two level meters. The editors place
// them here and the asset generator prints their seats and captions by the same boxes.
namespace zeq::tapelayout
{

using Box = TapeLayoutBox;

// A large knob, captioned above, with the field its value shows in under it.
struct LargeKnob
{
    Box knob;
    Box value;
    const char* caption;
    const char* tooltip;
};
inline constexpr int largeKnobCaptionRise = 22;

// Input and drive on the left, output and the fourth (the product's mix or amount) on the right,
// with the tooltips they show.
enum LargeKnobIndex
{
    inputKnob,
    driveKnob,
    outputKnob,
    fourthKnob,
    largeKnobCount
};
inline constexpr LargeKnob largeKnobs[largeKnobCount] = {
    {{76, 83, 44, 44}, {58, 160, 80, 18}, "INPUT", "Input gain - not compensated on output -  right click to lock"},
    {{76, 228, 44, 44},
     {58, 305, 80, 18},
     "DRIVE",
     "Amount of tape drive - compensated on output  - right click to lock"},
    {{1010, 83, 44, 44}, {992, 160, 80, 18}, "OUTPUT", "Output gain - right click to lock"},
    {{1010, 228, 44, 44}, {992, 305, 80, 18}, "MIX", "Dry/wet mix  - right click to lock"},
};

// The level meters at the window's edges, named under them.
struct Meter
{
    Box bar;
    const char* caption;
};
inline constexpr Meter inputMeter{{16, 52, 5, 264}, "IN"};
inline constexpr Meter outputMeter{{1106, 52, 5, 264}, "OUT"};

} // namespace zeq::tapelayout
