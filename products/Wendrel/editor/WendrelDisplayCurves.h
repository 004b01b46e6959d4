#pragma once

#include <juce_graphics/juce_graphics.h>

#include <array>

namespace zeq
{

// What Wendrel's own displays draw: the two tape decks of the flange display and the LFO
// waveform of the LFO shape display and its preset menu. Points lie every quarter pixel.
namespace wendrel_display
{

// The first deck's shift for a flange depth ("MaxRelativeDelay", seconds) across width pixels.
float flangeShift(float depth, int width) noexcept;
// The second deck's: (position + 1) x the first's, position in -1 ... 1.
float secondDeckShift(float position, float firstShift) noexcept;
// A deck's sine at x: two periods across the width, shifted right by shift, upside down when
// negated, 2.5 pixels off the top and bottom.
float deckY(double x, float shift, bool negated, int width, int height) noexcept;
juce::Path deckCurve(float shift, bool negated, int width, int height);

struct LfoShape
{
    float shape = 0.0f;    // "LFOShape"
    float symmetry = 0.0f; // "LFOSymmetry"
    float phase = 0.0f;    // "LFOPhase": the waveform's offset
    float swing = 0.0f;    // "LFOSwing": the waveform's skew
};

// What scales the display's picture to full height: the wave's value a quarter period in; 1
// when that is 0 or not a number (a shape the wave cannot be scaled by).
float lfoNormaliser(float shape) noexcept;
// The display's waveform at x: two periods across the width, scaled to full height.
float lfoDisplayY(float x, const LfoShape& s, float normaliser, int width, int height) noexcept;
juce::Path lfoDisplayCurve(const LfoShape& s, int width, int height);

// A shape preset of the LFO shape menu: the three parameters it sets, in this order.
struct LfoPreset
{
    const char* name;
    float phase;
    float shape;
    float symmetry;
};
// "Triangle", "Sine", "Square", "Ramp Down", "Ramp"; item id = position + 1.
const std::array<LfoPreset, 5>& lfoPresets() noexcept;

// A preset item's picture at x: one period, unscaled, 12 pixels in from the left and right and
// 10 from the top and bottom; the shape held to at most 0.99, the symmetry to -0.99 ... 0.99.
float lfoPresetY(float x, float phase, float shape, float symmetry, int width, int height) noexcept;
juce::Path lfoPresetCurve(float phase, float shape, float symmetry, int width, int height);

} // namespace wendrel_display
} // namespace zeq
