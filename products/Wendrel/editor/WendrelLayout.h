#pragma once

#include "products/tapeeditor/TapeLayoutBox.h"

// Where the Wendrel window's own controls sit, with the captions printed for them: the flange
// screen and the phase switch (in the knob panel's coordinates), the mode menu and the mode
// panels (in the window's, which holds them) and the knob row of each panel (in the panel's). The
// editor places the controls here and the asset generator prints the screen, the plate, the
// fields and the captions into the background by the same boxes.
namespace zeq::wendrellayout
{

using Box = TapeLayoutBox;

// The flange screen, captioned above, with each deck's name under its side.
inline constexpr Box flangeScreen{430, 59, 271, 94};
inline constexpr const char* flangeCaption = "FLANGE";
inline constexpr int flangeCaptionRise = 16;
inline constexpr const char* deckCaptions[2] = {"DECK A", "DECK B"};
inline constexpr int deckCaptionInset = 2;

// The plate of the flange modes, its divider under the mode menu.
inline constexpr Box modePlate{396, 183, 341, 137};
inline constexpr int modeDividerDrop = 40;
inline constexpr int modeDividerInset = 8;

// The phase switch of the second deck, captioned to its left.
inline constexpr Box phaseSwitch{556, 197, 18, 18};
inline constexpr const char* phaseCaption = "PHASE";

// In the window: the mode menu, captioned to its left, and the two mode panels.
inline constexpr Box modeMenu{448, 248, 74, 18};
inline constexpr const char* modeCaption = "MODE";
inline constexpr Box manualPanel{403, 262, 329, 97};
inline constexpr Box lfoPanel{416, 262, 300, 97};

// A knob of a mode panel's row, captioned under it, with the field its value shows in.
struct RowKnob
{
    const char* caption;
    int knobX;
    int labelX;
};
inline constexpr int rowKnobY = 25;
inline constexpr int rowKnobSize = 28;
inline constexpr int rowLabelY = 79;
inline constexpr int knobCaptionGap = 4;

// A panel's row: its knobs, the width of their value fields and where the feedback compensation
// switch sits (0: the panel has none).
struct KnobRow
{
    const RowKnob* knobs;
    int count;
    int labelWidth;
    int switchX;
};

inline constexpr RowKnob manualKnobs[] = {
    {"POSITION", 18, 0}, {"DEPTH", 83, 65}, {"FADE", 148, 130}, {"DELAY", 213, 195}, {"FEEDBACK", 278, 260}};
inline constexpr RowKnob lfoMainKnobs[] = {
    {"RATE", 23, 0}, {"DEPTH", 98, 75}, {"DELAY", 172, 149}, {"FEEDBACK", 247, 224}};
inline constexpr RowKnob lfoEditKnobs[] = {
    {"SHAPE", 23, 0}, {"SYMMETRY", 98, 75}, {"PHASE", 172, 149}, {"SWING", 247, 224}};

inline constexpr KnobRow manualRow{manualKnobs, 5, 64, 305};
inline constexpr KnobRow lfoMainRow{lfoMainKnobs, 4, 74, 276};
inline constexpr KnobRow lfoEditRow{lfoEditKnobs, 4, 74, 0};

} // namespace zeq::wendrellayout
