#pragma once

#include <juce_graphics/juce_graphics.h>

#include <optional>

namespace zeq
{

// The geometry of a film-strip knob: a picture of N frames stacked vertically (orientation 1)
// or side by side (0), one frame per step of the knob's travel.

struct KnobStripLayout
{
    int frameCount = 0;
    int orientation = 1;
    // The knob's own size in logical pixels.
    int width = 0;
    int height = 0;
};

// The layout of a strip whose logical size is width x height. With a frame count the knob is
// one frame big (the whole picture for other orientations); without one the frames are taken
// as squares of the shorter side. The orientation defaults to 1 when height >= width.
KnobStripLayout knobStripLayout(int width, int height, std::optional<int> frameCount,
                                std::optional<int> orientation) noexcept;

// The frame shown at proportion p (0..1) of the travel: (int)(N x p), within 0..N-1.
int knobStripFrame(int frameCount, double proportion) noexcept;

// The frame's rectangle in the picture's pixels; empty for orientations other than 0 and 1.
juce::Rectangle<int> knobStripSource(int imageWidth, int imageHeight, int frameCount, int orientation,
                                     int frame) noexcept;

// Where a frame of frameWidth x frameHeight goes on a knob of sliderWidth x sliderHeight:
// centred when smaller, else from the corner, never larger than the knob (a high-resolution
// frame is drawn scaled down into it).
juce::Rectangle<int> knobStripDestination(int frameWidth, int frameHeight, int sliderWidth,
                                          int sliderHeight) noexcept;

} // namespace zeq
