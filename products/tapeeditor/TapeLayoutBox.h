#pragma once

#include <juce_graphics/juce_graphics.h>

// A box of a tape editor's layout table, in the coordinates its editor places the control in. The
// editor places a control by its box and the asset generator prints the control's caption, field
// or plate into the background by the same box, so that a moved control takes its printing along.
namespace zeq
{

struct TapeLayoutBox
{
    int x, y, w, h;

    constexpr int centreX() const noexcept { return x + w / 2; }
    constexpr int centreY() const noexcept { return y + h / 2; }
    constexpr int right() const noexcept { return x + w; }
    constexpr int bottom() const noexcept { return y + h; }
};

inline juce::Rectangle<int> boundsOf(TapeLayoutBox box)
{
    return {box.x, box.y, box.w, box.h};
}

// The background starts at the window's top; the knob panel starts under the tool bar.
inline constexpr int tapePanelTop = 45;

} // namespace zeq
