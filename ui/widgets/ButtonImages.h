#pragma once

#include <juce_graphics/juce_graphics.h>

#include <vector>

namespace zeq
{

// Which picture an image button shows for its state, and where in the picture it is: the
// choices of zeq::Button's image modes, as plain functions.

// The six image slots of a button.
enum class ButtonImage
{
    off,
    offOver,
    onOver,
    on,
    alternateOn,
    alternateOnDown
};

struct ButtonPaintState
{
    bool on = false;      // toggled on
    bool pressed = false; // the mouse is down on it
    bool over = false;    // the mouse is over it
};

// The slot shown in image modes 0 to 4; the strip modes (7 to 9) always show the off slot.
ButtonImage buttonImageFor(int imageMode, ButtonPaintState state) noexcept;

// The frame of a strip of 2, 3 or 4 frames; 0 for other counts.
int buttonStripFrame(int frameCount, ButtonPaintState state) noexcept;

// The rectangle of the picture that is drawn: the full width and, from the frame's offset down,
// at most one frame (imageHeight / frameCount) high. With frame offsets the frame number indexes
// them (a missing entry counts as 0) instead of multiplying the frame height. frameCount is 1
// for single pictures.
juce::Rectangle<int> buttonImageSource(int imageWidth, int imageHeight, int frameCount, int frame,
                                       const std::vector<int>& frameOffsets) noexcept;

// The source fitted into the button, centred and only ever reduced, rounded to whole pixels.
juce::Rectangle<int> buttonImageDestination(juce::Rectangle<int> source,
                                            juce::Rectangle<int> bounds) noexcept;

} // namespace zeq
