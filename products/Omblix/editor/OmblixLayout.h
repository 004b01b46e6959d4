#pragma once

#include "products/tapeeditor/TapeLayoutBox.h"

// Where the Omblix window's own controls sit, in the knob panel's coordinates. The editor places them
// here and the asset generator prints their captions, numbers and value fields into the
// background by the same boxes, so that a moved control takes its printing along.
namespace zeq::omblixlayout
{

using Box = TapeLayoutBox;

inline constexpr int panelTop = tapePanelTop;

// The plate of the heads and the feedback path, captioned at its top left.
inline constexpr Box headPlate{404, 55, 334, 266};
inline constexpr const char* headDelayCaption = "HEAD DELAY";
inline constexpr int headDividerDrop = 107; // the divider under the head times

// The snap menu of the synced head times, captioned to its left.
inline constexpr Box snapMenu{523, 25, 63, 26};
inline constexpr const char* snapCaption = "GRID";
inline constexpr int snapCaptionGap = 5;

inline constexpr int headCount = 4;
// A head's row: its time slider and its value field.
constexpr int headRowY(int head) noexcept
{
    return 59 + 25 * head;
}
constexpr Box headSlider(int head) noexcept
{
    return {440, headRowY(head) + 2, 229, 14};
}
constexpr Box headValue(int head) noexcept
{
    return {677, headRowY(head), 45, 18};
}
// The heads' level and pan knobs, head 1 leftmost; the spread knob takes the first pan's place in
// ping-pong mode.
constexpr Box levelKnob(int head) noexcept
{
    return {465 + 50 * head, 222, 28, 28};
}
constexpr Box panKnob(int head) noexcept
{
    return {465 + 50 * head, 277, 28, 28};
}

// The feedback head choice: heads 1 to 4 in two rows of two, then "last" across the block.
inline constexpr Box feedbackHeads{679, 220, 26, 38};
constexpr Box feedbackHeadChoice(int value) noexcept
{
    return value < 4 ? Box{679 + 13 * (value % 2), 220 + 13 * (value / 2), 13, 13} : Box{679, 247, 26, 11};
}
inline constexpr Box feedbackKnob{678, 276, 28, 28};
inline constexpr Box feedbackCompensation{710, 277, 14, 14};

// The multiplier and the ping-pong switch, captioned to their right.
inline constexpr Box multiplierKnob{566, 169, 28, 28};
inline constexpr const char* multiplierCaption = "MULTIPLY";
inline constexpr Box pingPongSwitch{435, 171, 24, 24};
inline constexpr const char* pingPongCaption = "PING-PONG";

} // namespace zeq::omblixlayout
